#include "Screen.h"

#include "../screen/DeepColour.h"
#include "../screen/Geometry.h"
#include "../screen/TimeLimits.h"
#include "../posix/ErrorDomain.h"
#include "OutputOrder.h"

#include <wayland-client.h>
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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

std::error_code SystemError(int error)
{
    return {error, std::system_category()};
}



std::string SystemReason(int error)
{
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// The output of a picture: the compositor's pixels in memory we share with it.
class TSharedFile final : public Desktop::TSharedPixels {
public:
    static std::unique_ptr<TSharedFile> Create(size_t size)
    {
        const int fd = memfd_create("kadrix-picture", MFD_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return nullptr;
        }
        void* bits = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (bits == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        return std::unique_ptr<TSharedFile>(new TSharedFile(fd, size, static_cast<uint8_t*>(bits)));
    }
    ~TSharedFile() override
    {
        munmap(Bits, size_);
        close(fd_);
    }

    int Fd() const { return fd_; }
    size_t Size() const { return size_; }

private:
    TSharedFile(int fd, size_t size, uint8_t* bits) : fd_(fd), size_(size) { Bits = bits; }
    int fd_;
    size_t size_;
};

struct TOutput : Desktop::TOutputGeometry {
    wl_output* Output = nullptr;
    zxdg_output_v1* Xdg = nullptr;
    std::string Name; // wl_output's (version 4), else xdg-output's
};

// What the compositor says about one copy of the output.
struct TFrame {
    uint32_t Format = 0;
    uint32_t OfferedFormat = 0;
    bool HasFormat = false;
    bool HasOffer = false;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    bool Described = false; // every buffer kind announced
    bool YInvert = false;
    bool Ready = false;
    bool Failed = false;
};

// The 8-bit formats a bitmap can take; wl_shm's codes are DRM fourccs but for these two.
constexpr uint32_t FormatXbgr8888 = 0x34324258; // 'XB24'
constexpr uint32_t FormatAbgr8888 = 0x34324241; // 'AB24'

bool BitmapOrder(uint32_t format)
{
    // Blue, green, red, spare byte in memory: the bitmap's own order.
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}

// Where the channels lie in a format of 10 bits a channel; nothing for the 8-bit ones.
std::optional<Desktop::TDeepLayout> DeepLayout(uint32_t format)
{
    switch (format) {
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
        return Desktop::DeepRgb;
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
        return Desktop::DeepBgr;
    default:
        return std::nullopt;
    }
}

bool Readable(uint32_t format)
{
    return BitmapOrder(format) || format == FormatXbgr8888 || format == FormatAbgr8888 || DeepLayout(format);
}

// One pixel of the buffer into the bitmap's blue, green, red and spare byte.
void PixelToBitmap(uint32_t format, const uint8_t* in, uint8_t* out)
{
    if (const auto deep = DeepLayout(format)) {
        Desktop::DeepToBitmap(in, out, *deep);
        return;
    }
    const bool swap = !BitmapOrder(format);
    out[0] = in[swap ? 2 : 0];
    out[1] = in[1];
    out[2] = in[swap ? 0 : 2];
    out[3] = in[3];
}

class TWaylandReader final : public Desktop::TScreenReader {
public:
    explicit TWaylandReader(wl_display* display) : display_(display) {}

    // Learns the globals and the outputs; nothing, or the reason it cannot.
    std::error_code Start()
    {
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &RegistryListener, this);
        if (const std::error_code error = Roundtrip()) {
            return error;
        }
        if (outputs_.empty()) {
            return Error(ErrorNoOutput);
        }
        // The layout is the one the run started with: outputs that come later are not
        // listed.
        outputsKnown_ = true;
        for (TOutput& output : outputs_) {
            if (xdgManager_ != nullptr) {
                output.Xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager_, output.Output);
                zxdg_output_v1_add_listener(output.Xdg, &XdgOutputListener, &output);
            }
        }
        if (const std::error_code error = Roundtrip()) {
            return error;
        }
        // Plasma names its primary output first in its order; elsewhere Wayland has none.
        primaryIndex_ = OrderedPrimary(Names(), order_).value_or(Desktop::PrimaryOutput(Layout()));
        primary_ = &outputs_[primaryIndex_];
        // Image copy capture is the standard successor of wlr-screencopy, which compositors
        // have begun to retire: it is taken wherever it is offered with output sources.
        imageCopy_ = imageCopyManager_ != nullptr && outputSources_ != nullptr;
        if (CompositorCopies() && (Width() <= 0 || Height() <= 0)) {
            return Error(ErrorNoOutput);
        }
        return {};
    }

    // The compositor copies the output into our memory (image copy capture or
    // wlr-screencopy); else only the portal can hand out a picture of the desktop.
    bool CompositorCopies() const { return imageCopy_ || screencopy_ != nullptr; }

    std::vector<Desktop::TOutputGeometry> Layout() const
    {
        return std::vector<Desktop::TOutputGeometry>(outputs_.begin(), outputs_.end());
    }
    size_t PrimaryIndex() const { return primaryIndex_; }
    bool Plasma() const { return outputOrder_ != nullptr; }
    const std::string& PrimaryName() const { return primary_->Name; }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const TOutput& output : outputs_) {
            names.push_back(output.Name);
        }
        return names;
    }

    // A rotated output shows its mode turned on its side.
    int Width() override { return Desktop::SeenSize(*primary_).Width; }
    int Height() override { return Desktop::SeenSize(*primary_).Height; }
    std::optional<TPixelFormat> Format() override { return TPixelFormat::pf32bit; }

    std::unique_ptr<Desktop::TSharedPixels> SharePixels(size_t size) override
    {
        return CompositorCopies() ? TSharedFile::Create(size) : nullptr;
    }

    std::error_code Read(const Desktop::TPixelTarget& target) override
    {
        if (target.Format != TPixelFormat::pf32bit) {
            return Error(ErrorFormat, "the bitmap is not of 32 bits");
        }
        if (imageCopy_) {
            return ImageCopy(target);
        }
        if (screencopy_ != nullptr) {
            return Screencopy(target);
        }
        return Error(ErrorNoWay, NoCopyDetail);
    }

private:
    std::error_code Screencopy(const Desktop::TPixelTarget& target)
    {
        TFrame frame;
        zwlr_screencopy_frame_v1* copy = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, primary_->Output);
        zwlr_screencopy_frame_v1_add_listener(copy, &FrameListener, &frame);
        const std::error_code done = CopyFrame(
            frame, [copy](wl_buffer* buffer) { zwlr_screencopy_frame_v1_copy(copy, buffer); }, target);
        zwlr_screencopy_frame_v1_destroy(copy);
        wl_display_flush(display_);
        return done;
    }

    // One frame of a session on the primary output; its damage is of no interest.
    std::error_code ImageCopy(const Desktop::TPixelTarget& target)
    {
        TFrame frame;
        ext_image_capture_source_v1* source =
            ext_output_image_capture_source_manager_v1_create_source(outputSources_, primary_->Output);
        ext_image_copy_capture_session_v1* session =
            ext_image_copy_capture_manager_v1_create_session(imageCopyManager_, source, 0);
        ext_image_copy_capture_session_v1_add_listener(session, &SessionListener, &frame);
        ext_image_copy_capture_frame_v1* copy = nullptr;
        const std::error_code done = CopyFrame(
            frame,
            [&](wl_buffer* buffer) {
                copy = ext_image_copy_capture_session_v1_create_frame(session);
                ext_image_copy_capture_frame_v1_add_listener(copy, &ImageFrameListener, &frame);
                ext_image_copy_capture_frame_v1_attach_buffer(copy, buffer);
                ext_image_copy_capture_frame_v1_damage_buffer(copy, 0, 0, frame.Width, frame.Height);
                ext_image_copy_capture_frame_v1_capture(copy);
            },
            target);
        if (copy != nullptr) {
            ext_image_copy_capture_frame_v1_destroy(copy);
        }
        ext_image_copy_capture_session_v1_destroy(session);
        ext_image_capture_source_v1_destroy(source);
        wl_display_flush(display_);
        return done;
    }

    // Waits for the frame's description, copies the output into a buffer of the format
    // chosen (capture sends the request that fills it), and puts it into the target.
    template <typename TCapture>
    std::error_code CopyFrame(TFrame& frame, TCapture capture, const Desktop::TPixelTarget& target)
    {
        if (const std::error_code error = Wait([&frame] { return frame.Described || frame.Failed; })) {
            return error;
        }
        if (frame.Failed) {
            return Error(ErrorCopyFailed);
        }
        if (!frame.HasFormat) {
            char offered[64];
            std::snprintf(offered, sizeof offered, frame.HasOffer ? "format 0x%08x" : "no shared-memory buffer",
                          frame.OfferedFormat);
            return Error(ErrorFormat, offered);
        }
        if (frame.Width != primary_->Width || frame.Height != primary_->Height || frame.Stride < frame.Width * 4) {
            return Error(ErrorSizeChanged);
        }

        // The whole bitmap in the compositor's own order: it writes straight into it.
        // Anything else (the other byte order, 10 bits a channel) goes through a buffer of
        // its own and is copied across.
        auto* shared = static_cast<TSharedFile*>(target.Shared);
        const bool direct = shared != nullptr && primary_->Transform == WL_OUTPUT_TRANSFORM_NORMAL &&
                            BitmapOrder(frame.Format) && frame.Stride == target.Stride && target.X == 0 &&
                            target.Y == 0 && target.Width == frame.Width && target.Height == frame.Height;
        std::unique_ptr<TSharedFile> own;
        const size_t size = static_cast<size_t>(frame.Stride) * static_cast<size_t>(frame.Height);
        if (!direct) {
            own = TSharedFile::Create(size);
            if (own == nullptr) {
                return SystemError(errno);
            }
        }
        const TSharedFile& memory = direct ? *shared : *own;

        wl_shm_pool* pool = wl_shm_create_pool(shm_, memory.Fd(), static_cast<int32_t>(size));
        wl_buffer* buffer =
            wl_shm_pool_create_buffer(pool, 0, frame.Width, frame.Height, frame.Stride, frame.Format);
        wl_shm_pool_destroy(pool);
        capture(buffer);
        const std::error_code error = Wait([&frame] { return frame.Ready || frame.Failed; });
        wl_buffer_destroy(buffer);
        if (error) {
            return error;
        }
        if (frame.Failed) {
            return Error(ErrorCopyFailed);
        }

        if (direct) {
            if (frame.YInvert) {
                FlipRows(target);
            }
            return {};
        }
        if (primary_->Transform != WL_OUTPUT_TRANSFORM_NORMAL) {
            CopyTransformed(frame, memory.Bits, target);
            return {};
        }
        // The rectangle asked for, clipped to the output.
        const Desktop::TArea clipped =
            Desktop::ClipToSource({target.X, target.Y, target.Width, target.Height}, frame.Width, frame.Height);
        const int left = clipped.X;
        const int top = clipped.Y;
        const int right = clipped.X + clipped.Width;
        const int bottom = clipped.Y + clipped.Height;
        const auto deep = DeepLayout(frame.Format);
        for (int row = top; row < bottom; ++row) {
            const int from = frame.YInvert ? frame.Height - 1 - row : row;
            const uint8_t* in = memory.Bits + static_cast<ptrdiff_t>(from) * frame.Stride + left * 4;
            uint8_t* out = target.Row(row - target.Y) + (left - target.X) * 4;
            if (BitmapOrder(frame.Format)) {
                std::memcpy(out, in, static_cast<size_t>(right - left) * 4);
            } else if (deep) {
                Desktop::DeepRowToBitmap(in, out, right - left, *deep);
            } else {
                for (int column = left; column < right; ++column, in += 4, out += 4) {
                    PixelToBitmap(frame.Format, in, out);
                }
            }
        }
        return {};
    }

    // The output as it is seen, from its buffer: the compositor keeps the buffer in the
    // panel's own orientation, turned and mirrored by the output's transform.
    void CopyTransformed(const TFrame& frame, const uint8_t* buffer, const Desktop::TPixelTarget& target)
    {
        const Desktop::TSize seen = Desktop::SeenSize(*primary_);
        const Desktop::TArea clipped =
            Desktop::ClipToSource({target.X, target.Y, target.Width, target.Height}, seen.Width, seen.Height);
        for (int row = clipped.Y; row < clipped.Y + clipped.Height; ++row) {
            uint8_t* out = target.Row(row - target.Y);
            for (int column = clipped.X; column < clipped.X + clipped.Width; ++column) {
                Desktop::TPoint in = Desktop::BufferPixel(primary_->Transform, {column, row}, seen);
                if (frame.YInvert) {
                    in.Y = frame.Height - 1 - in.Y;
                }
                PixelToBitmap(frame.Format, buffer + static_cast<ptrdiff_t>(in.Y) * frame.Stride + in.X * 4,
                              out + static_cast<ptrdiff_t>(column - target.X) * 4);
            }
        }
    }

    static void FlipRows(const Desktop::TPixelTarget& target)
    {
        std::vector<uint8_t> row(static_cast<size_t>(target.Stride));
        for (int top = 0, bottom = target.Height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = target.Row(top);
            uint8_t* b = target.Row(bottom);
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
    }

    std::error_code Roundtrip()
    {
        bool synced = false;
        wl_callback* callback = wl_display_sync(display_);
        wl_callback_add_listener(callback, &SyncListener, &synced);
        const std::error_code error = Wait([&synced] { return synced; });
        wl_callback_destroy(callback);
        return error;
    }

    // Dispatches the compositor's events until done() holds: nothing, or the reason it did
    // not (a broken connection, or no answer in time).
    template <typename TDone>
    std::error_code Wait(TDone done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
        const auto broken = [] { return Error(ErrorConnection, SystemReason(errno)); };
        while (!done()) {
            if (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) {
                    return broken();
                }
                continue;
            }
            if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
                const int error = errno;
                wl_display_cancel_read(display_);
                errno = error;
                return broken();
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
            const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
            if (ready <= 0) {
                const int error = errno;
                wl_display_cancel_read(display_);
                if (ready < 0 && error == EINTR) {
                    continue;
                }
                if (ready == 0) {
                    return Error(ErrorTimeout);
                }
                errno = error;
                return broken();
            }
            if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
                return broken();
            }
        }
        return {};
    }

    // ---- The compositor's events -------------------------------------------------------
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto& self = *static_cast<TWaylandReader*>(data);
        const auto bind = [&](const wl_interface& kind, uint32_t highest) {
            return wl_registry_bind(registry, name, &kind, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            if (self.outputsKnown_) {
                return;
            }
            // Listened to from the bind on: its events may come in the same read as the
            // end of the registry's. A deque keeps the earlier outputs where they are.
            TOutput& output = self.outputs_.emplace_back();
            // Version 4 names the output, as the output order does.
            output.Output = static_cast<wl_output*>(bind(wl_output_interface, 4));
            wl_output_add_listener(output.Output, &OutputListener, &output);
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self.shm_ = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            self.screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(zwlr_screencopy_manager_v1_interface, 3));
        } else if (std::strcmp(interface, ext_image_copy_capture_manager_v1_interface.name) == 0) {
            self.imageCopyManager_ = static_cast<ext_image_copy_capture_manager_v1*>(
                bind(ext_image_copy_capture_manager_v1_interface, 1));
        } else if (std::strcmp(interface, ext_output_image_capture_source_manager_v1_interface.name) == 0) {
            self.outputSources_ = static_cast<ext_output_image_capture_source_manager_v1*>(
                bind(ext_output_image_capture_source_manager_v1_interface, 1));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
            self.xdgManager_ = static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, 2));
        } else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 && self.outputOrder_ == nullptr) {
            // Its list of names comes by the next roundtrip, with the outputs' names.
            self.outputOrder_ = static_cast<kde_output_order_v1*>(bind(kde_output_order_v1_interface, 1));
            kde_output_order_v1_add_listener(self.outputOrder_, &OutputOrderListener, &self);
        }
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener RegistryListener{Global, GlobalRemove};

    static void Synced(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
    static constexpr wl_callback_listener SyncListener{Synced};

    static void Geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                         const char*, int32_t transform)
    {
        TOutput& output = OutputOf(data);
        if (!output.Logical) {
            output.X = x;
            output.Y = y;
        }
        output.Transform = transform;
    }
    static void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
    {
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            TOutput& output = OutputOf(data);
            output.Width = width;
            output.Height = height;
        }
    }
    static void OutputDone(void*, wl_output*) {}
    static void Scale(void* data, wl_output*, int32_t factor) { OutputOf(data).Scale = factor; }
    static void Name(void* data, wl_output*, const char* name) { OutputOf(data).Name = name; }
    static void Description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener OutputListener{Geometry, Mode, OutputDone, Scale, Name, Description};

    static TOutput& OutputOf(void* data) { return *static_cast<TOutput*>(data); }

    // KDE's order of the outputs, primary first: a list of names ended by done.
    static void OrderedOutput(void* data, kde_output_order_v1*, const char* name)
    {
        static_cast<TWaylandReader*>(data)->nextOrder_.emplace_back(name);
    }
    static void OrderDone(void* data, kde_output_order_v1*)
    {
        auto& self = *static_cast<TWaylandReader*>(data);
        self.order_ = std::move(self.nextOrder_);
        self.nextOrder_.clear();
    }
    static constexpr kde_output_order_v1_listener OutputOrderListener{OrderedOutput, OrderDone};

    static void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
    {
        TOutput& output = OutputOf(data);
        output.X = x;
        output.Y = y;
        output.Logical = true;
    }
    static void LogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
    {
        TOutput& output = OutputOf(data);
        output.LogicalWidth = width;
        output.LogicalHeight = height;
        output.Logical = true;
    }
    static void XdgDone(void*, zxdg_output_v1*) {}
    static void XdgName(void* data, zxdg_output_v1*, const char* name)
    {
        TOutput& output = OutputOf(data);
        if (output.Name.empty()) {
            output.Name = name;
        }
    }
    static void XdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener XdgOutputListener{LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                               XdgDescription};

    static void Buffer(void* data, zwlr_screencopy_frame_v1* copy, uint32_t format, uint32_t width, uint32_t height,
                       uint32_t stride)
    {
        TFrame& frame = *static_cast<TFrame*>(data);
        if (!frame.HasFormat && Readable(format)) {
            frame.Format = format;
            frame.Width = static_cast<int>(width);
            frame.Height = static_cast<int>(height);
            frame.Stride = static_cast<int>(stride);
            frame.HasFormat = true;
        } else if (!frame.HasOffer) {
            frame.OfferedFormat = format;
        }
        frame.HasOffer = true;
        // Before version 3 the one buffer event is the whole description.
        if (zwlr_screencopy_frame_v1_get_version(copy) < 3) {
            frame.Described = true;
        }
    }
    static void Flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags)
    {
        static_cast<TFrame*>(data)->YInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    }
    static void Ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
    {
        static_cast<TFrame*>(data)->Ready = true;
    }
    static void Failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<TFrame*>(data)->Failed = true; }
    static void Damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void LinuxDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
    static void BufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<TFrame*>(data)->Described = true; }
    static constexpr zwlr_screencopy_frame_v1_listener FrameListener{Buffer, Flags,       Ready,     Failed,
                                                                     Damage, LinuxDmabuf, BufferDone};

    // The image copy capture session's buffer constraints. The client lays out a shared
    // memory buffer itself: rows of 4 bytes a pixel, as every format read here has.
    static void SessionBufferSize(void* data, ext_image_copy_capture_session_v1*, uint32_t width, uint32_t height)
    {
        TFrame& frame = *static_cast<TFrame*>(data);
        frame.Width = static_cast<int>(width);
        frame.Height = static_cast<int>(height);
        frame.Stride = frame.Width * 4;
    }
    static void SessionShmFormat(void* data, ext_image_copy_capture_session_v1*, uint32_t format)
    {
        TFrame& frame = *static_cast<TFrame*>(data);
        // Any format may come first: the bitmap's own order is taken when offered, as the
        // compositor can then write straight into the bitmap.
        if (Readable(format) && (!frame.HasFormat || (BitmapOrder(format) && !BitmapOrder(frame.Format)))) {
            frame.Format = format;
            frame.HasFormat = true;
        } else if (!frame.HasOffer) {
            frame.OfferedFormat = format;
        }
        frame.HasOffer = true;
    }
    static void SessionDmabufDevice(void*, ext_image_copy_capture_session_v1*, wl_array*) {}
    static void SessionDmabufFormat(void*, ext_image_copy_capture_session_v1*, uint32_t, wl_array*) {}
    static void SessionDone(void* data, ext_image_copy_capture_session_v1*)
    {
        static_cast<TFrame*>(data)->Described = true;
    }
    static void SessionStopped(void* data, ext_image_copy_capture_session_v1*)
    {
        static_cast<TFrame*>(data)->Failed = true;
    }
    static constexpr ext_image_copy_capture_session_v1_listener SessionListener{
        SessionBufferSize, SessionShmFormat, SessionDmabufDevice, SessionDmabufFormat, SessionDone, SessionStopped};

    // The output's transform is known from wl_output already.
    static void ImageTransform(void*, ext_image_copy_capture_frame_v1*, uint32_t) {}
    static void ImageDamage(void*, ext_image_copy_capture_frame_v1*, int32_t, int32_t, int32_t, int32_t) {}
    static void ImagePresentationTime(void*, ext_image_copy_capture_frame_v1*, uint32_t, uint32_t, uint32_t) {}
    static void ImageReady(void* data, ext_image_copy_capture_frame_v1*) { static_cast<TFrame*>(data)->Ready = true; }
    static void ImageFailed(void* data, ext_image_copy_capture_frame_v1*, uint32_t)
    {
        static_cast<TFrame*>(data)->Failed = true;
    }
    static constexpr ext_image_copy_capture_frame_v1_listener ImageFrameListener{
        ImageTransform, ImageDamage, ImagePresentationTime, ImageReady, ImageFailed};

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    ext_image_copy_capture_manager_v1* imageCopyManager_ = nullptr;
    ext_output_image_capture_source_manager_v1* outputSources_ = nullptr;
    bool imageCopy_ = false;
    zxdg_output_manager_v1* xdgManager_ = nullptr;
    kde_output_order_v1* outputOrder_ = nullptr;
    std::vector<std::string> order_;
    std::vector<std::string> nextOrder_;
    std::deque<TOutput> outputs_;
    bool outputsKnown_ = false;
    size_t primaryIndex_ = 0;
    TOutput* primary_ = nullptr;
};

} // namespace

std::error_code Error(TError error, const std::string& detail)
{
    return Platform::ErrorWithDetail(error, WaylandCategory(), detail);
}

int ErrorCode(TError error, const std::string& detail)
{
    return Platform::ErrorCode(Error(error, detail));
}

namespace {

// What the library would print on stderr; the reason it gives goes into our message.
std::string libraryComplaint;

void KeepComplaint(const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    libraryComplaint = text;
    while (!libraryComplaint.empty() && (libraryComplaint.back() == '\n' || libraryComplaint.back() == '.')) {
        libraryComplaint.pop_back();
    }
    const std::string prefix = "error: ";
    if (libraryComplaint.compare(0, prefix.size(), prefix) == 0) {
        libraryComplaint.erase(0, prefix.size());
    }
}

} // namespace

std::error_code Connect(TCompositor& compositor)
{
    wl_log_set_handler_client(KeepComplaint);
    libraryComplaint.clear();
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        const int error = errno;
        const char* name = std::getenv("WAYLAND_DISPLAY");
        return Error(ErrorUnreachable, std::string("\"") + (name != nullptr ? name : "") + "\" (" +
                                           (libraryComplaint.empty() ? SystemReason(error) : libraryComplaint) + ")");
    }
    auto reader = std::make_unique<TWaylandReader>(display);
    if (const std::error_code error = reader->Start()) {
        // The connection stays open: proxies of it are still in the reader's hands, and
        // the process's end closes it.
        reader.release();
        return error;
    }
    compositor.Copies = reader->CompositorCopies();
    compositor.Outputs = reader->Layout();
    compositor.Primary = reader->PrimaryIndex();
    compositor.Plasma = reader->Plasma();
    compositor.PrimaryName = reader->PrimaryName();
    compositor.Reader = std::move(reader);
    return {};
}

} // namespace Vcl::Wayland
