#include "Errors.h"

#include "../posix/ErrorDomain.h"
#include "../screen/TimeLimits.h"

#include <chrono>

namespace Vcl::Wayland {

namespace {

constexpr int AnswerTimeoutMs = static_cast<int>(std::chrono::milliseconds(Desktop::TimeLimits::Compositor).count());

class TWaylandCategory final : public Platform::TErrorDomain {
public:
    const char* name() const noexcept override { return "wayland"; }

protected:
    std::string Text(int value, const std::string& detail) const override
    {
        switch (value) {
        case ErrorUnreachable:
            return "Cannot connect to the Wayland compositor " + detail;
        case ErrorOnlyXWayland:
            return "The X server is XWayland, which shows an X program none of the other programs' windows, and "
                   "WAYLAND_DISPLAY names no Wayland compositor to ask instead";
        case ErrorNoOutput:
            return "The compositor has no output to read";
        case ErrorNoWay:
            return "The compositor offers no way for a program to read the screen" +
                   (detail.empty() ? std::string() : " (" + detail + ")");
        case ErrorFormat:
            return "The compositor offers the picture only in a pixel format that cannot be read (" + detail + ")";
        case ErrorCopyFailed:
            return "The compositor could not copy the output";
        case ErrorTimeout:
            return "The compositor did not answer within " + std::to_string(AnswerTimeoutMs / 1000) + " seconds";
        case ErrorConnection:
            return "The connection to the compositor broke: " + detail;
        case ErrorSizeChanged:
            return "The output changed its size while it was read";
        case ErrorKdePortalGaveUp:
            return "KDE's screenshot portal took no picture: it was refused, or it failed, which it does not tell "
                   "apart (a missing Pictures folder is one such failure)" +
                   (detail.empty() ? std::string() : "; KWin gave no picture either, as " + detail);
        default:
            return "Wayland error " + std::to_string(value);
        }
    }
};

const TWaylandCategory& WaylandCategory()
{
    static const TWaylandCategory category;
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
