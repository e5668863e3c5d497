#pragma once

// What each platform's folder provides to the portable library. Only platform-neutral
// types appear here.

#include "SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace Vcl {
enum class TPixelFormat;
enum class TWindowState;
class TForm;
}

namespace Vcl::Platform {

// ---- System services -------------------------------------------------------------------
// The running executable's full path; nothing, with errorCode set, when the system cannot
// tell it.
std::optional<String> ExecutablePath(int& errorCode);
bool IsDirectory(const String& path);

// Creates one folder level; errorCode holds the system's error unless it was created.
TCreateResult MakeDirectory(const String& path, int& errorCode);
TSystemTime LocalTime();
std::optional<String> LocaleValue(TLocaleItem item);
String FullPathName(const String& path);
String ErrorText(int errorCode);

// ---- Files -----------------------------------------------------------------------------
// An open file, written from the start. Closed when destroyed.
class TFile {
public:
    virtual ~TFile() = default;
    // Writes all of the bytes or fails; on failure errorCode holds the system's error.
    virtual bool WriteAll(const void* data, size_t size, int& errorCode) = 0;
    virtual void Close() = 0;
};

// Creates the file, or truncates one that exists, for exclusive reading and writing.
// Returns nothing and sets errorCode when it cannot.
std::unique_ptr<TFile> CreateFileForWriting(const String& path, int& errorCode);
bool RemoveFile(const String& path);

// A file written under no name yet, in the folder that is to hold it: unnamed where the
// file system allows (Linux O_TMPFILE), else a hidden temporary that its writer holds for
// as long as it lives. Destroyed unnamed, it goes, and so it does when the process is
// ended, at once or by the next run.
class TPendingFile : public TFile {
public:
    // Forces the bytes written to the disk.
    virtual bool Flush(int& errorCode) = 0;
    // Gives the file the name in one step, only when nothing has that name: AlreadyExists
    // when something has. Once named, the file stays when this object goes.
    virtual TCreateResult Name(const String& path, int& errorCode) = 0;
};

// Starts a pending file in the folder, first removing the temporaries that earlier
// writers of this kind left behind when they were ended; a temporary whose writer still
// runs, and every other file, stays.
std::unique_ptr<TPendingFile> CreatePendingFile(const String& folder, int& errorCode);

// ---- Failures on stderr and the end of a run that cannot go on --------------------------
// Writes a failure to stderr as one line, "<caption>: <text>", or the text alone where
// there is no caption, and flushes it: whoever started the program learns of the failure
// even where no box shows it. The one place such a line is written.
void WriteFailure(const String& text, const std::optional<String>& caption = std::nullopt);

// What the application has the user told when the process must end from inside a library
// (a lost display, a display that stopped answering): no box can be shown then.
using TAbandonReport = void (*)(const String& text);
// Readies the process for a run: the report above, and a run stopped by a signal (a
// logout, Ctrl+C) ends with its pending file removed.
void PrepareRun(TAbandonReport report);
// Tells the text through the report, removes whatever pending file is unnamed and ends the
// process at once with exit code 1. Safe to call from any thread.
[[noreturn]] void AbandonRun(const String& text);

// ---- Bitmap storage --------------------------------------------------------------------
// Pixel memory of a bitmap, rows from top to bottom, each row Stride bytes apart.
class TBitmapStorage {
public:
    virtual ~TBitmapStorage() = default;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    uint8_t* Bits = nullptr;
    // The drawing context with this storage selected; made on first use. Raises
    // EInvalidOperation when none can be made.
    virtual void* CanvasHandle() = 0;
    // Storage may put off its white until the screen has had the chance to cover it whole:
    // this fills it now if it has not been covered, and is called before Bits is read or
    // written otherwise.
    virtual void Settle() {}
};

// The pixel format of the screen, the one a screen-compatible bitmap takes. Connects to no
// display: where none is in use yet, the format every screen can be read into.
TPixelFormat ScreenPixelFormat();
// Storage of the given size and format, filled with white (once settled). Raises EOutOfResources with the
// system's reason when the system refuses.
std::unique_ptr<TBitmapStorage> CreateBitmapStorage(int width, int height, TPixelFormat format);

// ---- Windows, the message loop and the message box -------------------------------------
struct TWindowParams {
    String ClassName;
    String Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    // The window carries the program's taskbar button itself.
    bool TaskbarButton = false;
};

// A top-level window, created hidden at a position of the window system's choosing. It
// reports its activation and close requests to its form.
class TWindow {
public:
    virtual ~TWindow() = default;
    virtual void Show(TWindowState state) = 0;
    virtual void Hide() = 0;
};

// Raises EOSError with the system's reason when no window can be made, as when there is
// no display.
std::unique_ptr<TWindow> CreateFormWindow(const TWindowParams& params, TForm& form);
// How the process was asked to show its main window.
TWindowState StartupWindowState();
// Runs until the quit message arrives.
void RunMessageLoop();
void PostQuit();
// A modal message box, before or without any window of the program. Returns the button
// that closed it, or 0 when no box can be shown (no display): the caller decides what
// the user sees then. Natively, a box with the stop sign also writes its failure line
// (WriteFailure) before it waits.
int ShowMessageBox(const String& text, const String& caption, unsigned flags);
// The text of the form description stored under the class name; raises EReadError when
// there is none.
std::string LoadFormResource(const std::string& className);
int ScreenPixelsPerInch();

#ifndef _WIN32
// ---- Embedded resources ----------------------------------------------------------------
// An ELF executable has no resource section: the program's resources are compiled in and
// registered under "KIND/NAME" before the program's entry runs.
struct TEmbeddedResource {
    const char* Name;
    const unsigned char* Data;
    size_t Size;
};

class TEmbeddedResources {
public:
    TEmbeddedResources(std::initializer_list<TEmbeddedResource> resources);
};

std::optional<std::string_view> FindEmbeddedResource(std::string_view name);
#endif

} // namespace Vcl::Platform
