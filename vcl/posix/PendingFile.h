#pragma once

#include "../Platform.h"

#include <memory>
#include <string>

namespace Vcl::Platform {

// A pending file under a hidden temporary name, the way taken where the file system has
// no unnamed files.
std::unique_ptr<TPendingFile> CreateHiddenPendingFile(const std::string& folder, int& errorCode);

} // namespace Vcl::Platform
