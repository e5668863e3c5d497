#pragma once

// The desktop portal's answer to a screenshot: the Request object's Response signal, and
// the file its URI names. Apart from the call, so that the answer can be read from bytes
// alone.

#include "../dbus/Dbus.h"

#include <string>
#include <system_error>

namespace Vcl::Portal {

// Reads the Response signal's arguments (u response, a{sv} results): a refusal is the
// failure; else the local file that the results' "uri" names goes to `file`. Returns a code
// of the portal's own category, as ReadThroughPortal does.
std::error_code ReadResponse(DBusMessage* signal, std::string& file);

// The local file a file:// URI names (file:///path or file://localhost/path, the path
// percent-encoded), to `file`. Empty, or what is wrong with the URI in words: another
// scheme, another host, a broken escape, or a NUL (%00), at which every system call would
// end the name and take another file for it.
std::string FileOfUri(const std::string& uri, std::string& file);

} // namespace Vcl::Portal
