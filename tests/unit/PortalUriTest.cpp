// The file that the desktop portal's answer names, from its URI.

#include "vcl/portal/Response.h"

#include <gtest/gtest.h>

namespace {

TEST(PortalUri, LocalFilesOnly)
{
    struct TCase {
        const char* Uri;
        const char* File;  // nullptr when refused
        const char* Wrong; // a part of the complaint
    } cases[] = {
        {"file:///home/u/Pictures/Screenshot%20from%202024.png", "/home/u/Pictures/Screenshot from 2024.png", nullptr},
        {"file://localhost/tmp/a%25b%c3%a9.png", "/tmp/a%b\xc3\xa9.png", nullptr},
        {"file:///tmp/%2e%2E/x", "/tmp/../x", nullptr},
        // Cut short at the NUL, the name would be another file: /tmp/shot.png of the portal's
        // /tmp/shot.png<NUL>.jpg, or a file of anyone's choosing.
        {"file:///tmp/shot.png%00.jpg", nullptr, "NUL byte (%00)"},
        {"file:///%00", nullptr, "NUL byte (%00)"},
        {"file://otherhost/tmp/shot.png", nullptr, "a file on another machine"},
        {"file:///tmp/100%.png", nullptr, "broken escape"},
        {"file:///tmp/shot%4", nullptr, "broken escape"},
        {"file:///tmp/shot%zz.png", nullptr, "broken escape"},
        {"https://example.org/shot.png", nullptr, "it answered \"https://example.org/shot.png\""},
        {"file:", nullptr, "it answered"},
        {"file://", nullptr, "it answered"},
        {"", nullptr, "it answered"},
    };
    for (const TCase& c : cases) {
        std::string file = "untouched";
        const std::string wrong = Vcl::Portal::FileOfUri(c.Uri, file);
        if (c.File != nullptr) {
            EXPECT_EQ(wrong, "") << c.Uri;
            EXPECT_EQ(file, c.File) << c.Uri;
        } else {
            EXPECT_NE(wrong.find(c.Wrong), std::string::npos) << c.Uri << ": " << wrong;
            EXPECT_EQ(file, "untouched") << c.Uri;
        }
    }
}

} // namespace
