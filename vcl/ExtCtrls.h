#pragma once

#include "Controls.h"
#include "Graphics.h"

#include <memory>

namespace Vcl {

// A control that holds a picture. The library never draws it on a window: the program
// only keeps a picture in it.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner) : TControl(owner), Picture(std::make_unique<TPicture>()) {}

    const std::unique_ptr<TPicture> Picture;
};

} // namespace Vcl
