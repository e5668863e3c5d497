// The application object's run where no box can be shown (natively: no X display). It,
// not the platform, tells the user and sets the exit code, and the forms end with Run.

#include "vcl/Forms.h"
#include "vcl/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

using namespace Vcl;

namespace {

// Whatever display the tests were started on is not this test's.
const bool noDisplay = [] { return unsetenv("DISPLAY") == 0 && unsetenv("WAYLAND_DISPLAY") == 0; }();

constexpr std::string_view TestFormDescription = "object TestForm: TTestForm\n"
                                                 "  Caption = 'Test form'\n"
                                                 "  ClientHeight = 40\n"
                                                 "  ClientWidth = 60\n"
                                                 "  OnCreate = FormCreate\n"
                                                 "end\n";

const Platform::TEmbeddedResources testResources{
    {"RCDATA/TTestForm", reinterpret_cast<const unsigned char*>(TestFormDescription.data()),
     TestFormDescription.size()}};

class TTestForm : public TForm {
public:
    static constexpr std::string_view StaticClassName = "TTestForm";

    // What the next form's OnCreate raises, if anything.
    static inline std::exception_ptr CreateFailure;
    static inline int Alive = 0;

    explicit TTestForm(TComponent* owner) : TForm(owner) { ++Alive; }
    ~TTestForm() override { --Alive; }

    void FormCreate(TObject*)
    {
        if (CreateFailure) {
            std::rethrow_exception(CreateFailure);
        }
    }

    std::string_view ClassName() const override { return StaticClassName; }

protected:
    void DeclarePublished(TPublished& published) override
    {
        published.Method("FormCreate", this, &TTestForm::FormCreate);
    }
};

TEST(ApplicationWithoutDisplay, FailureGoesToStderrAndTheRunEndsWithExitCode1)
{
    ASSERT_TRUE(noDisplay);
    struct TCase {
        const char* what;
        std::exception_ptr createFailure;
        std::string stderrText;
    };
    const TCase cases[] = {
        // The capture's own failure comes first; the window is then never tried.
        {"OnCreate fails", std::make_exception_ptr(EOSError(u"Cannot read the screen")),
         "Probe: Cannot read the screen.\n"},
        // Nothing fails before the window is made, and the window cannot be.
        {"OnCreate succeeds", nullptr, "Probe: No X display is set (DISPLAY is empty).\n"},
    };
    TApplication* const libraryApplication = Application;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TApplication application;
        application.Title = u"Probe";
        Application = &application;
        ExitCode = 0;
        TTestForm::CreateFailure = c.createFailure;

        TTestForm* form = nullptr;
        testing::internal::CaptureStderr();
        application.CreateForm(form);
        application.Run();
        const std::string written = testing::internal::GetCapturedStderr();

        EXPECT_EQ(written, c.stderrText);
        EXPECT_EQ(ExitCode, 1);
        EXPECT_TRUE(application.Terminated());
        EXPECT_EQ(TTestForm::Alive, 0) << "the form outlived Run";
        EXPECT_EQ(application.MainForm(), nullptr);
        Application = libraryApplication;
    }
    TTestForm::CreateFailure = nullptr;
    ExitCode = 0;
}

} // namespace
