#pragma once

// The screen through KWin's own screenshot interface (org.kde.KWin.ScreenShot2), which
// KDE Plasma offers to the programs its desktop entries allow.

#include "../screen/Reader.h"
#include "KWinPicture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

struct DBusMessage;

namespace Vcl::KWin {

// The picture that KWin's answer to CaptureScreen describes (its a{sv}: format, width,
// height, stride), to `picture`. Empty, or what is wrong with the answer in words.
std::string ReadKWinAnswer(DBusMessage* reply, TKWinPicture& picture);

// Asks KWin on the session bus for the output named `screen` at its native resolution
// (CaptureScreen) and reads the picture it writes into a pipe into `pixels`, described by
// `picture`. Returns an empty error_code on success, else a code of KWin's own category whose
// message() names the cause in plain words.
std::error_code CaptureThroughKWin(const std::string& screen, TKWinPicture& picture, std::vector<uint8_t>& pixels);

// Whether KWin could not be asked or declined to serve this program at all (it is not
// allowed: no desktop entry grants it the interface; KWin offers no such interface, as
// without OpenGL; no D-Bus library or session bus), so that the desktop portal is the way
// left, and says for itself why it cannot help; as against a screenshot KWin took on and
// failed.
bool KWinDeclined(const std::error_code& error);

// A reader of the picture KWin takes of the output named `screen`, taken now: its size is
// the picture's. Nothing, with the reason, when KWin gives none.
std::unique_ptr<Desktop::TScreenReader> CreateKWinReader(const std::string& screen, std::error_code& error);

} // namespace Vcl::KWin
