#pragma once

#include "Controls.h"
#include "SysUtils.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vcl {
namespace Platform {
class TWindow;
}

// The published part of a form class: its component fields and its event handlers, by
// the names the form description uses for them.
class TPublished {
public:
    using TFactory = std::function<TComponent*(TComponent* owner, const std::string& className)>;

    template <class TField>
    void Field(const std::string& name, TField*& field)
    {
        fields_[name] = [&field](TComponent* owner, const std::string& className) -> TComponent* {
            if (className != TField::StaticClassName) {
                return nullptr;
            }
            auto component = std::make_unique<TField>(owner);
            field = component.get();
            owner->InsertComponent(std::move(component));
            return field;
        };
    }

    template <class TFormClass>
    void Method(const std::string& name, TFormClass* form, void (TFormClass::*handler)(TObject*))
    {
        methods_[name] = [form, handler](TObject* sender) { (form->*handler)(sender); };
    }

    const TFactory* FindField(const std::string& name) const;
    const TNotifyEvent* FindMethod(const std::string& name) const;

private:
    std::map<std::string, TFactory> fields_;
    std::map<std::string, TNotifyEvent> methods_;
};

struct TFont {
    int Charset = 1; // DEFAULT_CHARSET
    std::string Color = "clWindowText";
    int Height = -11;
    String Name = u"Tahoma";
    std::vector<std::string> Style;
};

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// A top-level window built from the form description stored under its class name.
class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    String Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    std::string Color = "clBtnFace";
    TFont Font;
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;

    virtual std::string_view ClassName() const = 0;

    // Without close handlers the close is allowed and hides the window; closing the main
    // window ends the application instead.
    void Close();
    void Show(TWindowState state);

    void ReadProperty(const std::string& name, const TPropertyValue& value) override;
    void ScaleBy(int multiplier, int divider) override;

    // Called by the platform's window; never lets an exception out.
    void WindowActivated() noexcept;
    void WindowCloseRequested() noexcept;

protected:
    // Names the fields and handlers that the form description binds.
    virtual void DeclarePublished(TPublished& published) = 0;

private:
    friend class TApplication;
    // Reads the form description and runs OnCreate, the form still hidden; a failure of
    // OnCreate goes to the application's failure display and construction goes on.
    void Construct();

    std::vector<TControl*> controls_;
    std::unique_ptr<Platform::TWindow> window_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    bool MainFormOnTaskBar = false;
    String Title;
    // Takes the place of the failure display when set.
    std::function<void(TObject* Sender, const std::exception_ptr& E)> OnException;

    TForm* MainForm() const { return mainForm_; }

    void Initialize();

    // Creates the form and runs its OnCreate; the first form created becomes the main one.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference)
    {
        auto form = std::make_unique<TFormClass>(this);
        reference = form.get();
        TForm* created = form.get();
        forms_.push_back(std::move(form));
        if (ConstructForm(*created) && mainForm_ == nullptr) {
            mainForm_ = created;
        }
    }

    // Shows the main window and runs the message loop until Terminate; a run terminated
    // before it starts shows nothing. However it ends, the forms are destroyed with it.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The failure display for the exception in flight (OnException when set); the run then
    // ends with ExitCode 1, as no failure may pass for success.
    void HandleException(TObject* sender);
    // A failure that no box can show (there is no display) goes to stderr as
    // "<Title>: <message>" instead, and ends the run with ExitCode 1.
    void ShowException(const std::exception_ptr& error);
    // The button that closed the box, or 0 when no box could be shown.
    int MessageBox(const String& text, const String& caption, unsigned flags);

    // Destroys the forms, with their windows and bitmaps.
    void DestroyForms() noexcept;

private:
    bool ConstructForm(TForm& form);

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

class TScreen : public TObject {
public:
    // The primary monitor's size in pixels.
    int Width() const;
    int Height() const;
    int PixelsPerInch() const;
};

extern TApplication* Application;
extern TScreen* Screen;

inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_ICONSTOP = 0x00000010;

} // namespace Vcl
