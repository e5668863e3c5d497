/*
 * Turns a TError and an optional detail into an error code whose message comes from one table.
 * Error pairs the two with the table, and ErrorCode passes the result on as a plain int, so both
 * forms draw on the same words.
 */
#include "Errors.h"

#include "../posix/ErrorDomain.h"
#include "../screen/TimeLimits.h"

#include <string>

namespace Vcl::Wayland {

namespace {

// A text that takes no words of its failure: the same with them or without.
Platform::TErrorText Plain(TError value, const std::string& text)
{
    // One text fills both places, so a detail given with such an error does not show in its
    // message.
    return {value, text, text};
}

// Each row holds a code, the text used without a detail, and the text whose {} takes the detail:
// ErrorConnection with "Broken pipe" reads "The connection to the compositor broke: Broken pipe".
// A new TError needs a row here to have words of its own.
const Platform::TErrorTable& WaylandCategory()
{
    // These two strings are declared ahead of the table because its initialiser reads them, each
    // for both forms of its row. All three are built on the first call and kept for later ones.
    static const std::string kdePortalGaveUp =
        "KDE's screenshot portal took no picture: it was refused, or it failed, which it does not tell apart (a "
        "missing Pictures folder is one such failure)";
    static const std::string noWay = "The compositor offers no way for a program to read the screen";
    static const Platform::TErrorTable category(
        "wayland",
        {
            {ErrorUnreachable, "Cannot connect to the Wayland compositor ", "Cannot connect to the Wayland compositor {}"},
            Plain(ErrorOnlyXWayland, "The X server is XWayland, which shows an X program none of the other programs' "
                                     "windows, and WAYLAND_DISPLAY names no Wayland compositor to ask instead"),
            Plain(ErrorNoOutput, "The compositor has no output to read"),
            {ErrorNoWay, noWay, noWay + " ({})"},
            {ErrorFormat, "The compositor offers the picture only in a pixel format that cannot be read ()",
             "The compositor offers the picture only in a pixel format that cannot be read ({})"},
            Plain(ErrorCopyFailed, "The compositor could not copy the output"),
            Plain(ErrorTimeout, "The compositor did not answer within " +
                                    std::to_string(Desktop::TimeLimits::Compositor.count()) + " seconds"),
            {ErrorConnection, "The connection to the compositor broke: ", "The connection to the compositor broke: {}"},
            Plain(ErrorSizeChanged, "The output changed its size while it was read"),
            {ErrorKdePortalGaveUp, kdePortalGaveUp, kdePortalGaveUp + "; KWin gave no picture either, as {}"},
            // The library's own words where memory of the asked size cannot be had.
            {ErrorTooLarge, "Out of system resources", "Out of system resources ({})"},
            Plain(ErrorBufferRenewed, "The compositor asked for another buffer again while the output was read"),
        },
        ": {}", "Wayland error {}");
    return category;
}

} // namespace

std::error_code Error(TError error, const std::string& detail)
{
    return Platform::ErrorWithDetail(error, WaylandCategory(), detail);
}

int ErrorCode(TError error, const std::string& detail)
{
    return Platform::ErrorCode(Error(error, detail));
}

} // namespace Vcl::Wayland
