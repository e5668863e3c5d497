#include "Screen.h"

#include "../posix/Deadline.h"
#include "../screen/TimeLimits.h"
#include "Buffer.h"
#include "Connection.h"
#include "Frame.h"
#include "ImageCopy.h"
#include "Outputs.h"
#include "PixelCopy.h"
#include "Screencopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Vcl::Wayland {

class TSession {
public:
    explicit TSession(std::unique_ptr<TConnection> connection) : Connection(std::move(connection)) {}

    // Learns the globals and the outputs; nothing, or the reason it cannot.
    std::error_code Start()
    {
        Connection->ListGlobals([this](wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            Offer(registry, name, interface, version);
        });
        if (const std::error_code error = Connection->Roundtrip()) {
            return error;
        }
        if (Outputs.Empty()) {
            return Error(ErrorNoOutput);
        }
        Outputs.Close();
        if (const std::error_code error = Connection->Roundtrip()) {
            return error;
        }
        Outputs.ChoosePrimary();
        if (Copies() && (SeenSize().Width <= 0 || SeenSize().Height <= 0)) {
            return Error(ErrorNoOutput);
        }
        return {};
    }

    // The compositor copies the output into our memory; else another way must read it.
    // Both copies write into shared memory: a compositor without wl_shm copies nothing for
    // a program, whatever it offers.
    bool Copies() const { return Shm != nullptr && (ImageCopy.Offered() || Screencopy.Offered()); }

    // A rotated output shows its mode turned on its side.
    Desktop::TSize SeenSize() const { return Desktop::SeenSize(Outputs.Primary()); }

    // The connection first: every proxy below goes before it.
    std::unique_ptr<TConnection> Connection;
    TProxy<wl_shm> Shm;
    TOutputs Outputs;
    TScreencopy Screencopy;
    TImageCopy ImageCopy;

private:
    void Offer(wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        if (Outputs.Offer(registry, name, interface, version) || Screencopy.Offer(registry, name, interface, version) ||
            ImageCopy.Offer(registry, name, interface, version)) {
            return;
        }
        if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            Shm.reset(Bind<wl_shm>(registry, name, wl_shm_interface, version, 1));
        }
    }
};

void TSessionEnd::operator()(TSession* session) const
{
    delete session;
}

namespace {

std::error_code SystemError(int error)
{
    return {error, std::system_category()};
}

class TWaylandReader final : public Desktop::TScreenReader {
public:
    // A session whose compositor copies outputs.
    explicit TWaylandReader(TSessionHold session) : session_(std::move(session)) {}

    int Width() override { return session_->SeenSize().Width; }
    int Height() override { return session_->SeenSize().Height; }
    std::optional<TPixelFormat> Format() override { return TPixelFormat::pf32bit; }

    std::unique_ptr<Desktop::TSharedPixels> SharePixels(size_t size) override { return TSharedFile::Create(size); }

    std::error_code Read(const Desktop::TPixelTarget& target) override
    {
        if (target.Format != TPixelFormat::pf32bit) {
            return Error(ErrorFormat, "the bitmap is not of 32 bits");
        }
        wl_output* output = session_->Outputs.Primary().Output.get();
        std::error_code done;
        // Image copy capture wherever it is offered: compositors have begun to retire
        // wlr-screencopy.
        if (session_->ImageCopy.Offered()) {
            TImageCopyFrame copy(session_->ImageCopy, output);
            done = CopyFrame(copy, target);
        } else {
            TScreencopyFrame copy(session_->Screencopy, output);
            done = CopyFrame(copy, target);
        }
        // The frame's end reaches the compositor though we wait for nothing more.
        session_->Connection->Flush();
        return done;
    }

private:
    // Waits for the frame's description, copies the output into a buffer made for it in
    // the format chosen, and puts it into the target. The buffer's layout is the one
    // description of the copy: what the compositor says after the buffer was made never
    // sizes a read of it. A session that describes other buffers meanwhile (image copy
    // capture does when the output's mode changes right after a copy) ends the copy; one
    // more is tried within the same time limit.
    template <typename TCopy>
    std::error_code CopyFrame(TCopy& copy, const Desktop::TPixelTarget& target)
    {
        TConnection& connection = *session_->Connection;
        const TOutput& primary = session_->Outputs.Primary();
        TFrame& frame = copy.Frame;
        const Platform::TDeadline deadline(Desktop::TimeLimits::Compositor);
        for (int attempt = 1;; ++attempt) {
            if (const std::error_code error =
                    connection.Wait([&frame] { return frame.Described || frame.Failed; }, deadline)) {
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
            TBufferLayout layout;
            if (const std::error_code error = LayoutBuffer(frame, primary.Width, primary.Height, layout)) {
                return error;
            }

            // The whole bitmap in the compositor's own order: it writes straight into it.
            // Anything else (the other byte order, 10 bits a channel, a turned output) goes
            // through a buffer of its own and is copied across.
            auto* shared = static_cast<TSharedFile*>(target.Shared);
            const bool direct = shared != nullptr && shared->Size() >= layout.Size &&
                                primary.Transform == WL_OUTPUT_TRANSFORM_NORMAL && BitmapOrder(layout.Format) &&
                                layout.Stride == target.Stride && target.X == 0 && target.Y == 0 &&
                                target.Width == layout.Width && target.Height == layout.Height;
            std::unique_ptr<TSharedFile> own;
            if (!direct) {
                own = TSharedFile::Create(layout.Size);
                if (own == nullptr) {
                    return SystemError(errno);
                }
            }
            const TSharedFile& memory = direct ? *shared : *own;

            // Only what comes after the buffer is made can end this copy: a second batch of
            // constraints before it was the description taken.
            ForgetCopy(frame);
            TBuffer buffer = CreateBuffer(session_->Shm.get(), memory, layout);
            copy.Capture(buffer.get(), layout);
            const std::error_code error =
                connection.Wait([&frame] { return frame.Ready || frame.Failed || frame.Renewed; }, deadline);
            buffer.reset();
            if (error) {
                return error;
            }
            if (frame.Renewed) {
                if (attempt == 2) {
                    return Error(ErrorBufferRenewed);
                }
                continue;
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
            CopyToTarget(FilledBuffer(memory.Bits, layout, frame.YInvert), primary.Transform, target);
            return {};
        }
    }

    TSessionHold session_;
};

} // namespace

std::error_code Connect(TCompositor& compositor)
{
    std::error_code error;
    std::unique_ptr<TConnection> connection = TConnection::Open(error);
    if (connection == nullptr) {
        return error;
    }
    // On failure the session goes here, its proxies before its display.
    TSessionHold session(new TSession(std::move(connection)));
    error = session->Start();
    if (error) {
        return error;
    }
    compositor.Copies = session->Copies();
    compositor.Outputs = session->Outputs.Layout();
    compositor.Primary = session->Outputs.PrimaryIndex();
    compositor.Plasma = session->Outputs.Plasma();
    compositor.PrimaryName = session->Outputs.Primary().Name;
    compositor.PrimaryOrdered = session->Outputs.PrimaryOrdered();
    if (compositor.Copies) {
        compositor.Reader = std::make_unique<TWaylandReader>(std::move(session));
    } else {
        compositor.Session = std::move(session);
    }
    return {};
}

} // namespace Vcl::Wayland
