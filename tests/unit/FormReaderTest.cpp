/*
 * Reads textual form descriptions into a tree of objects with typed property values, once from the
 * main window's description file and then from small texts written here, both well formed and
 * broken.
 */
#include "vcl/FormReader.h"
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Vcl;

namespace {

TEST(FormReader, ReadsTheMainWindowDescription)
{
    std::ifstream in(KADRIX_FORM_DESCRIPTION);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const TFormObject form = ReadFormDescription(text);

    EXPECT_EQ(form.Name, "TfrmMain");
    EXPECT_EQ(form.ClassName, "TTfrmMain");
    // The pointers lead into form.Properties, so form must outlive this map; a repeated name would
    // keep its last value.
    std::map<std::string, const TPropertyValue*> properties;
    for (const auto& [name, value] : form.Properties) {
        properties[name] = &value;
    }
    EXPECT_EQ(ToUtf8(properties.at("Caption")->Text("Caption")), "Kadrix");
    EXPECT_EQ(properties.at("ClientWidth")->Number("ClientWidth"), 322);
    EXPECT_EQ(properties.at("Font.Height")->Number("Font.Height"), -11);
    EXPECT_TRUE(properties.at("Font.Style")->IsSet());
    EXPECT_EQ(properties.at("OnCreate")->Name("OnCreate"), "FormCreate");
    ASSERT_EQ(form.Children.size(), 1u);
    EXPECT_EQ(form.Children[0].Name, "imgScreen");
    EXPECT_EQ(form.Children[0].ClassName, "TImage");
}

TEST(FormReader, TextsAndBrokenDescriptions)
{
    // Two quotes inside a quoted text stand for one, and #33 adds the character with code 33, '!'.
    const TFormObject quoted = ReadFormDescription("object A: TA\n Caption = 'It''s'#33\nend\n");
    EXPECT_EQ(ToUtf8(quoted.Properties.at(0).second.Text("Caption")), "It's!");

    // In order: an unclosed quote, no value, no colon, no end, and text after the end.
    const char* broken[] = {
        "object A: TA\n Caption = 'open\nend\n",
        "object A: TA\n Width = \nend\n",
        "object A TA\nend\n",
        "object A: TA\n Left = 1\n",
        "object A: TA\nend\nrest",
    };
    for (const char* text : broken) {
        EXPECT_THROW(ReadFormDescription(text), EReadError) << text;
    }
}

} // namespace
