// Runs without an X display. Under Wine that hands out a screen context that cannot read
// the screen, the state of a locked or secure desktop; natively there is no screen at all.

#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// Whatever display the tests were started on is not this test's.
const bool noDisplay = [] { return unsetenv("DISPLAY") == 0 && unsetenv("WAYLAND_DISPLAY") == 0; }();
#endif

std::set<fs::path> Screenshots()
{
    std::set<fs::path> files;
    const fs::path folder = fs::path(EnsureScreenshotsFolder());
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.insert(entry.path());
    }
    return files;
}

TEST(UnreadableScreen, CaptureSaysSoWithTheReason)
{
    try {
        CaptureScreen();
        FAIL() << "a screen that cannot be read must not give a picture";
    } catch (const EOSError& error) {
        const std::string message = ToUtf8(error.Message());
        const std::string prefix = "Cannot read the screen. ";
        ASSERT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size());
    }
}

TEST(UnreadableScreen, CaptureRunWritesNoFile)
{
    const std::set<fs::path> before = Screenshots();
    TTfrmMain form(nullptr);
    form.imgScreen = new TImage(&form);
    form.InsertComponent(std::unique_ptr<TComponent>(form.imgScreen));

    EXPECT_THROW(form.FormCreate(&form), EOSError);
    EXPECT_EQ(form.imgScreen->Picture->Graphic(), nullptr);
    EXPECT_EQ(Screenshots(), before);
}

} // namespace
