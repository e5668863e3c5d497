#include "Forms.h"

#include "FormReader.h"
#include "Platform.h"
#include "WinApi.h"

namespace Vcl {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The library starts before the program's entry: the locale's conventions are read once,
// and the application and screen objects exist. Nothing of the window system belongs
// here: the forms go when Run ends, while the toolkit and the display connection are
// still there to take their windows and shared memory back.
struct TLibraryStartup {
    TLibraryStartup()
    {
        FormatSettings = TFormatSettings::Create(Platform::LocaleValue);
        application = std::make_unique<TApplication>();
        screen = std::make_unique<TScreen>();
        Application = application.get();
        Screen = screen.get();
    }
    ~TLibraryStartup()
    {
        // Only forms of a program that never called Run are left.
        application->DestroyForms();
        Application = nullptr;
        Screen = nullptr;
    }
    std::unique_ptr<TApplication> application;
    std::unique_ptr<TScreen> screen;
};

TLibraryStartup libraryStartup;

} // namespace

const TPublished::TFactory* TPublished::FindField(const std::string& name) const
{
    const auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : &found->second;
}

const TNotifyEvent* TPublished::FindMethod(const std::string& name) const
{
    const auto found = methods_.find(name);
    return found == methods_.end() ? nullptr : &found->second;
}

// ---- TForm -----------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TControl(owner)
{
    Visible = false;
}

TForm::~TForm() = default;

void TForm::ReadProperty(const std::string& name, const TPropertyValue& value)
{
    if (name == "Caption") {
        Caption = value.Text(name);
    } else if (name == "ClientWidth") {
        ClientWidth = static_cast<int>(value.Number(name));
    } else if (name == "ClientHeight") {
        ClientHeight = static_cast<int>(value.Number(name));
    } else if (name == "Color") {
        Color = value.Name(name);
    } else if (name == "Font.Charset") {
        Font.Charset = value.IsNumber() ? static_cast<int>(value.Number(name)) : (value.Name(name) == "DEFAULT_CHARSET" ? 1 : 0);
    } else if (name == "Font.Color") {
        Font.Color = value.Name(name);
    } else if (name == "Font.Height") {
        Font.Height = static_cast<int>(value.Number(name));
    } else if (name == "Font.Name") {
        Font.Name = value.Text(name);
    } else if (name == "Font.Style") {
        if (!value.IsSet()) {
            value.Number(name); // raises the error for a value of the wrong kind
        }
        Font.Style = std::get<std::vector<std::string>>(value.Value);
    } else if (name == "OldCreateOrder") {
        OldCreateOrder = value.Boolean(name);
    } else if (name == "PixelsPerInch") {
        PixelsPerInch = static_cast<int>(value.Number(name));
    } else if (name == "TextHeight") {
        TextHeight = static_cast<int>(value.Number(name));
    } else {
        TControl::ReadProperty(name, value);
    }
}

void TForm::ScaleBy(int multiplier, int divider)
{
    ClientWidth = MulDiv(ClientWidth, multiplier, divider);
    ClientHeight = MulDiv(ClientHeight, multiplier, divider);
    Font.Height = MulDiv(Font.Height, multiplier, divider);
    TextHeight = MulDiv(TextHeight, multiplier, divider);
    for (TControl* control : controls_) {
        control->ScaleBy(multiplier, divider);
    }
}

void TForm::Construct()
{
    const TFormObject description = ReadFormDescription(Platform::LoadFormResource(std::string(ClassName())));
    if (description.ClassName != ClassName()) {
        throw EReadError(u"Form description is for " + FromUtf8(description.ClassName));
    }

    TPublished published;
    DeclarePublished(published);
    Name = FromUtf8(description.Name);
    for (const auto& [property, value] : description.Properties) {
        if (property == "OnCreate" || property == "OnActivate") {
            const TNotifyEvent* handler = published.FindMethod(value.Name(property));
            if (handler == nullptr) {
                throw EReadError(u"Invalid property value for " + FromUtf8(property));
            }
            (property == "OnCreate" ? OnCreate : OnActivate) = *handler;
        } else {
            ReadProperty(property, value);
        }
    }
    for (const TFormObject& child : description.Children) {
        const TPublished::TFactory* factory = published.FindField(child.Name);
        TComponent* component = factory != nullptr ? (*factory)(this, child.ClassName) : nullptr;
        auto* control = dynamic_cast<TControl*>(component);
        if (control == nullptr) {
            throw EReadError(u"Field " + FromUtf8(child.Name) + u" of class " + FromUtf8(child.ClassName) +
                             u" not found");
        }
        control->Name = FromUtf8(child.Name);
        for (const auto& [property, value] : child.Properties) {
            control->ReadProperty(property, value);
        }
        controls_.push_back(control);
    }

    // The description is laid out for its own pixel density; the screen may have another.
    const int screenPixelsPerInch = Screen->PixelsPerInch();
    if (PixelsPerInch > 0 && screenPixelsPerInch != PixelsPerInch) {
        ScaleBy(screenPixelsPerInch, PixelsPerInch);
        PixelsPerInch = screenPixelsPerInch;
    }

    try {
        if (OnCreate) {
            OnCreate(this);
        }
    } catch (...) {
        Application->HandleException(this);
    }
}

void TForm::Show(TWindowState state)
{
    // The system window is made when first needed, as the form is shown: the form, its
    // controls and OnCreate don't depend on it.
    if (!window_) {
        Platform::TWindowParams params;
        params.ClassName = FromUtf8(ClassName());
        params.Caption = Caption;
        params.ClientWidth = ClientWidth;
        params.ClientHeight = ClientHeight;
        params.TaskbarButton = Application->MainFormOnTaskBar;
        window_ = Platform::CreateFormWindow(params, *this);
    }
    Visible = true;
    window_->Show(state);
}

void TForm::Close()
{
    if (Application->MainForm() == this) {
        Application->Terminate();
    } else if (window_) {
        Visible = false;
        window_->Hide();
    }
}

void TForm::WindowActivated() noexcept
{
    try {
        if (OnActivate) {
            OnActivate(this);
        }
    } catch (...) {
        Application->HandleException(this);
    }
}

void TForm::WindowCloseRequested() noexcept
{
    try {
        Close();
    } catch (...) {
        Application->HandleException(this);
    }
}

// ---- TApplication ----------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

namespace {

// A run ended from inside a library can show no box: its failure goes where the program
// was started from.
void ReportAbandonedRun(const String& text)
{
    const String title = Application != nullptr ? Application->Title : String();
    Platform::WriteFailure(ExceptionDisplayText(Exception(text)), title);
}

} // namespace

void TApplication::Initialize()
{
    Platform::PrepareRun(ReportAbandonedRun);
}

bool TApplication::ConstructForm(TForm& form)
{
    try {
        form.Construct();
        return true;
    } catch (...) {
        HandleException(&form);
        return false;
    }
}

void TApplication::Run()
{
    struct TFormsEnd {
        TApplication& application;
        ~TFormsEnd() { application.DestroyForms(); }
    } formsEnd{*this};

    if (mainForm_ == nullptr || terminated_) {
        return;
    }
    try {
        mainForm_->Show(Platform::StartupWindowState());
    } catch (...) {
        HandleException(mainForm_);
        return;
    }
    Platform::RunMessageLoop();
}

void TApplication::Terminate()
{
    terminated_ = true;
    Platform::PostQuit();
}

void TApplication::HandleException(TObject* sender)
{
    const std::exception_ptr error = std::current_exception();
    if (!error || IsSilentException(error)) {
        return;
    }
    // Whatever the user is shown, whoever started the program learns that the run failed.
    ExitCode = 1;
    if (OnException) {
        OnException(sender, error);
    } else {
        ShowException(error);
    }
}

void TApplication::ShowException(const std::exception_ptr& error)
{
    const String text = ExceptionDisplayText(error);
    if (MessageBox(text, Title, MB_OK | MB_ICONSTOP) != 0) {
        return;
    }
    // The user would never learn of the failure: it goes where the program was started
    // from, and the run it spoiled ends as a failed one.
    Platform::WriteFailure(text, Title);
    ExitCode = 1;
    Terminate();
}

int TApplication::MessageBox(const String& text, const String& caption, unsigned flags)
{
    return Platform::ShowMessageBox(text, caption, flags);
}

void TApplication::DestroyForms() noexcept
{
    mainForm_ = nullptr;
    while (!forms_.empty()) {
        forms_.pop_back();
    }
}

// ---- TScreen ---------------------------------------------------------------------------

int TScreen::Width() const
{
    return Winapi::GetSystemMetrics(Winapi::SM_CXSCREEN);
}

int TScreen::Height() const
{
    return Winapi::GetSystemMetrics(Winapi::SM_CYSCREEN);
}

int TScreen::PixelsPerInch() const
{
    return Platform::ScreenPixelsPerInch();
}

} // namespace Vcl
