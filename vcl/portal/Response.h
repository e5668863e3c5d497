#pragma once

// The portal's answer to a screenshot as it comes off the bus, apart from the call, so
// that the fuzzing harness (tests/fuzz) can feed it any message.

#include <dbus/dbus.h>

#include <string>
#include <system_error>

namespace Vcl::Portal {

// The Response signal's arguments: (u response, a{sv} results); the results' "uri" goes
// to `uri`.
std::error_code ReadResponse(DBusMessage* signal, std::string& uri);

// The picture file that the answer's URI names: file://[host]/path, the path
// percent-encoded.
std::error_code PictureFileOfUri(const std::string& uri, std::string& file);

} // namespace Vcl::Portal
