#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <memory>
#include <string_view>

namespace Vcl {

// A control that holds a picture. The library never draws it on a window: the program
// only keeps a picture in it.
class TImage : public TControl {
public:
    static constexpr std::string_view StaticClassName = "TImage";

    explicit TImage(TComponent* owner) : TControl(owner), Picture(std::make_unique<TPicture>()) {}

    const std::unique_ptr<TPicture> Picture;
};

} // namespace Vcl
