#pragma once

#include "System.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Vcl {

// One property value of a form description: a number, a text, a name (an identifier
// such as clBtnFace or an event handler's name) or a set of names.
struct TPropertyValue {
    std::variant<long long, String, std::string, std::vector<std::string>> Value;

    bool IsNumber() const { return std::holds_alternative<long long>(Value); }
    bool IsText() const { return std::holds_alternative<String>(Value); }
    bool IsName() const { return std::holds_alternative<std::string>(Value); }
    bool IsSet() const { return std::holds_alternative<std::vector<std::string>>(Value); }
    // Raise EReadError naming the property when the value has another kind.
    long long Number(const std::string& property) const;
    bool Boolean(const std::string& property) const;
    const String& Text(const std::string& property) const;
    const std::string& Name(const std::string& property) const;
};

// value * multiplier / divider, rounded half away from zero, as the system's MulDiv does.
int MulDiv(int value, int multiplier, int divider);

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);

    String Name;
    TComponent* Owner() const { return owner_; }

    // Takes one property read from a form description; raises EReadError for a property
    // the class does not have.
    virtual void ReadProperty(const std::string& name, const TPropertyValue& value);
    // The owner destroys the components it owns.
    void InsertComponent(std::unique_ptr<TComponent> component);

private:
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> components_;
};

class TControl : public TComponent {
public:
    using TComponent::TComponent;

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;

    void ReadProperty(const std::string& name, const TPropertyValue& value) override;
    // Scales position and size from one pixel density to another.
    virtual void ScaleBy(int multiplier, int divider);
};

} // namespace Vcl
