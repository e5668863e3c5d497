/*
 * Typed access to property values, and the base classes that receive them. A control takes the
 * properties it knows by name, converting each through the accessor for its kind, and passes the
 * rest to its base class, which rejects them. A value of the wrong kind raises an error that names
 * the property.
 */
#include "Controls.h"

#include "SysUtils.h"

namespace Vcl {

namespace {

[[noreturn]] void RaiseInvalidValue(const std::string& property)
{
    throw EReadError(u"Invalid property value for " + FromUtf8(property));
}

} // namespace

long long TPropertyValue::Number(const std::string& property) const
{
    if (!IsNumber()) {
        RaiseInvalidValue(property);
    }
    return std::get<long long>(Value);
}

bool TPropertyValue::Boolean(const std::string& property) const
{
    if (IsName()) {
        const auto& name = std::get<std::string>(Value);
        if (name == "True") {
            return true;
        }
        if (name == "False") {
            return false;
        }
    }
    // Reached by other kinds of value and by any other name; the comparison is case-sensitive, so
    // "true" ends here too.
    RaiseInvalidValue(property);
}

const String& TPropertyValue::Text(const std::string& property) const
{
    if (!IsText()) {
        RaiseInvalidValue(property);
    }
    return std::get<String>(Value);
}

const std::string& TPropertyValue::Name(const std::string& property) const
{
    if (!IsName()) {
        RaiseInvalidValue(property);
    }
    return std::get<std::string>(Value);
}

// The product is taken in 64 bits, where two ints cannot overflow. Division truncates toward zero,
// so half the divider is first added away from zero: 5 * 144 / 96 gives (720 + 48) / 96 = 8, and
// -5 gives -8.
int MulDiv(int value, int multiplier, int divider)
{
    const long long product = static_cast<long long>(value) * multiplier;
    const long long half = divider / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divider : (product - half) / divider);
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

void TComponent::ReadProperty(const std::string& name, const TPropertyValue& /*value*/)
{
    throw EReadError(u"Property " + FromUtf8(name) + u" does not exist");
}

// Takes ownership only; the component's own owner_ was set by its constructor and is not changed
// here.
void TComponent::InsertComponent(std::unique_ptr<TComponent> component)
{
    components_.push_back(std::move(component));
}

void TControl::ReadProperty(const std::string& name, const TPropertyValue& value)
{
    if (name == "Left") {
        Left = static_cast<int>(value.Number(name));
    } else if (name == "Top") {
        Top = static_cast<int>(value.Number(name));
    } else if (name == "Width") {
        Width = static_cast<int>(value.Number(name));
    } else if (name == "Height") {
        Height = static_cast<int>(value.Number(name));
    } else if (name == "Visible") {
        Visible = value.Boolean(name);
    } else {
        TComponent::ReadProperty(name, value);
    }
}

// Each value is rounded on its own, so edges can shift: at 3/2, Left 1 and Width 1 both become 2.
void TControl::ScaleBy(int multiplier, int divider)
{
    Left = MulDiv(Left, multiplier, divider);
    Top = MulDiv(Top, multiplier, divider);
    Width = MulDiv(Width, multiplier, divider);
    Height = MulDiv(Height, multiplier, divider);
}

} // namespace Vcl
