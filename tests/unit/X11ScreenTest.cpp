// The screen read on a virtual X display that the test starts for itself: a picture of
// known colours on the root window, read back through both of the server's ways.

// In this order: Xlib's None would break GoogleTest's headers, and the program's Screen
// must not come before Xlib's own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "app/Unit1.h"
#include "vcl/WinApi.h"
#include "vcl/x11/Display.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;

// Xvfb on a free display number, for the whole test program.
class TVirtualDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }

    void TearDown() override
    {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

private:
    pid_t server_ = -1;
};

const auto* const display = ::testing::AddGlobalTestEnvironment(new TVirtualDisplay);

struct TRgb {
    int r, g, b;
};

// Four quadrants of known colours, drawn on the root window by a client of its own.
TRgb QuadrantColour(int x, int y)
{
    static const TRgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    return colours[(x >= ScreenWidth / 2 ? 1 : 0) + (y >= ScreenHeight / 2 ? 2 : 0)];
}

class X11Screen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The painter stays connected: the server resets its screen when its last client
        // leaves.
        painter = XOpenDisplay(nullptr);
        ASSERT_NE(painter, nullptr);
        const Window root = DefaultRootWindow(painter);
        GC gc = XCreateGC(painter, root, 0, nullptr);
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const int x = (quadrant % 2) * ScreenWidth / 2;
            const int y = (quadrant / 2) * ScreenHeight / 2;
            const TRgb c = QuadrantColour(x, y);
            XSetForeground(painter, gc, static_cast<unsigned long>(c.r << 16 | c.g << 8 | c.b));
            XFillRectangle(painter, root, gc, x, y, ScreenWidth / 2, ScreenHeight / 2);
        }
        XFreeGC(painter, gc);
        XSync(painter, False);
    }

    static void TearDownTestSuite()
    {
        if (painter != nullptr) {
            XCloseDisplay(painter);
        }
    }

    static inline Display* painter = nullptr;

    static void ExpectQuadrants(const TBitmap& bitmap, int left, int top)
    {
        ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
        for (int y = 0; y < bitmap.Height(); y += 7) {
            const uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < bitmap.Width(); x += 7) {
                const TRgb want = QuadrantColour(left + x, top + y);
                const uint8_t* p = row + x * 4;
                ASSERT_EQ(p[2], want.r) << x << "," << y;
                ASSERT_EQ(p[1], want.g) << x << "," << y;
                ASSERT_EQ(p[0], want.b) << x << "," << y;
            }
        }
    }
};

TEST_F(X11Screen, WholeScreenComesInItsOwnFormat)
{
    EXPECT_EQ(Vcl::Screen->Width(), ScreenWidth);
    EXPECT_EQ(Vcl::Screen->Height(), ScreenHeight);
    const auto bitmap = CaptureScreen();
    ASSERT_EQ(bitmap->Width(), ScreenWidth);
    ASSERT_EQ(bitmap->Height(), ScreenHeight);
    ExpectQuadrants(*bitmap, 0, 0);
}

TEST_F(X11Screen, RectangleAcrossTheQuadrants)
{
    const auto bitmap = CaptureScreenRect(300, 200, 341, 281);
    ASSERT_EQ(bitmap->Width(), 41);
    ASSERT_EQ(bitmap->Height(), 81);
    ExpectQuadrants(*bitmap, 300, 200);
}

TEST_F(X11Screen, TransferIntoPartOfABitmapTakesTheOtherRoute)
{
    // Only a whole bitmap is read in place; this one goes over the connection, and the
    // rest of the bitmap keeps its white.
    TBitmap bitmap;
    bitmap.SetWidth(100);
    bitmap.SetHeight(60);
    const Vcl::Winapi::HDC screen = Vcl::Winapi::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const bool done =
        Vcl::Winapi::BitBlt(bitmap.Canvas()->Handle(), 10, 5, 50, 40, screen, 290, 220, Vcl::Winapi::SRCCOPY);
    Vcl::Winapi::ReleaseDC(nullptr, screen);
    ASSERT_TRUE(done);
    for (int y = 0; y < 60; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 100; ++x) {
            const uint8_t* p = row + x * 4;
            const bool inside = x >= 10 && x < 60 && y >= 5 && y < 45;
            const TRgb want = inside ? QuadrantColour(290 + x - 10, 220 + y - 5) : TRgb{255, 255, 255};
            ASSERT_EQ(p[2], want.r) << x << "," << y;
            ASSERT_EQ(p[1], want.g) << x << "," << y;
            ASSERT_EQ(p[0], want.b) << x << "," << y;
        }
    }
}

TEST_F(X11Screen, ABitmapTheScreenDidNotCoverIsWhite)
{
    // A bitmap puts off its white until the screen had the chance to cover it: one never
    // read into, and one whose whole read failed, must still come out white.
    for (const bool readFails : {false, true}) {
        // The screen in use first, so that the bitmap takes the memory the server writes into.
        const Vcl::Winapi::HDC screen = Vcl::Winapi::GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetWidth(20);
        bitmap.SetHeight(10);
        if (readFails) {
            // Past the screen's edge: the server refuses it.
            EXPECT_FALSE(Vcl::Winapi::BitBlt(bitmap.Canvas()->Handle(), 0, 0, 20, 10, screen, ScreenWidth - 10, 0,
                                             Vcl::Winapi::SRCCOPY));
        }
        Vcl::Winapi::ReleaseDC(nullptr, screen);
        for (int y = 0; y < 10; ++y) {
            const uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < 20 * 4; ++x) {
                ASSERT_EQ(row[x], 0xFF) << (readFails ? "after a failed read " : "unread ") << x / 4 << "," << y;
            }
        }
    }
}

TEST_F(X11Screen, ABitmapConnectsToNoDisplayReadingTheScreenDoes)
{
    // In a process of its own: the others of this program have connected already.
    EXPECT_EXIT(
        {
            TBitmap bitmap;
            bitmap.SetWidth(64);
            bitmap.SetHeight(48);
            const bool connectedEarly = Vcl::X11::OpenedConnection() != nullptr;
            const Vcl::Winapi::HDC screen = Vcl::Winapi::GetDC(nullptr);
            const bool connected = screen != nullptr && Vcl::X11::OpenedConnection() != nullptr;
            std::exit(connectedEarly ? 1 : connected ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(X11Screen, ServerRefusalIsAReadFailureWithItsReason)
{
    // A rectangle reaching past the screen's edge is one the server refuses to read.
    try {
        CaptureScreenRect(ScreenWidth - 10, 0, ScreenWidth + 10, 10);
        FAIL() << "a refused read must not give a picture";
    } catch (const EOSError& error) {
        const std::string message = ToUtf8(error.Message());
        EXPECT_EQ(message.rfind("Cannot read the screen. The X server refused the request: BadMatch", 0), 0u)
            << message;
    }
}

} // namespace
