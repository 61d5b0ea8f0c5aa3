/*
 * Checks how a form file is recognised as text and how it becomes text, through IsTextForm and two
 * overloads of FormFileToText. One appends to a string; the other reads a path and hands the text
 * to a callback part by part. Text forms must come out byte for byte, binary ones converted, and a
 * Pascal unit refused with an exception.
 */
#include "formats/text_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"
#include "support/form_builder.h"
#include "support/form_fixture.h"

namespace qpl {
namespace {

// The form word must be followed at once by a blank or a tab: "object " passes, while "object" at
// the end of the data or before a line break does not. Line breaks are skipped ahead of the word,
// though not accepted after it.
TEST(IsTextForm, TheFirstWordAfterAByteOrderMarkAndBlanks) {
  struct Case {
    std::string content;
    bool text_form;
  } cases[] = {
      {"object Form1: TForm1\r\nend\r\n", true},
      {"inherited Form2: TForm2\nend\n", true},
      {"inline Frame1: TFrame1\nend\n", true},
      {"OBJECT Form1: TForm1", true},
      {"Object\tForm1: TForm1", true},
      {"\xEF\xBB\xBFobject Form1: TForm1\n", true},
      {"\xEF\xBB\xBF \r\n\r\n\t object Form1: TForm1\n", true},
      {"object ", true},
      {"object", false},
      {"objects Form1", false},
      {"objectForm1: TForm1", false},
      {"object\r\nForm1: TForm1", false},
      {"unit Main;", false},
      {"// object Form1: TForm1", false},
      {"\xEF\xBB\xBF", false},
      {"", false},
      {std::string("\0object Form1", 13), false},
      {std::string("\xFF\x0A\x00", 3), false},
      {"TPF0\x06TForm1", false},
      {"\xEF\xBBobject Form1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTextForm(c.content), c.text_form) << c.content;
}

TEST(FormFileToText, TakesATextFormAsItStandsAndConvertsNothingElse) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the embedded zero, where a plain literal would end the
  // string. The lengths add up to 3 + 20 + 2 + 17 + 2 + 3 = 47.
  const std::string text = "\xEF\xBB\xBFobject Form1: TForm1\r\n  Caption = 'a\0b'\r\nend"s;
  ASSERT_EQ(text.size(), 47u);
  std::string out = "before|";
  FormFileToText(text, out);
  EXPECT_EQ(out, "before|" + text);

  std::string refused;
  EXPECT_THROW(FormFileToText("unit Main;\r\nend.\r\n", refused), EStreamError);
}

// A form file read from its path: a text form is given on in blocks as it is
// read, however large, so that memory stays flat; a binary form is converted.
TEST(FormFileToText, GivesATextFormOnInBlocksAndConvertsABinaryOne) {
  test::TempDir dir;
  std::string large = "object Form1: TForm1\r\n";
  while (large.size() < (std::size_t{3} << 20)) large += "  Caption = 'a line of the form'\r\n";
  large += "end\r\n";
  test::FormBuilder b;
  b.Object("TForm1", "Form1").Prop("Caption").String("Binary").EndProps().EndChildren();
  const std::string binary = b.Resource("TFORM1");
  std::string converted;
  // The in-memory overload supplies the expected text, so the binary case shows that both
  // overloads agree, not that the wording is right.
  FormFileToText(binary, converted);
  struct Case {
    const char* name;
    std::string content;
    std::string text;  // what write is given, whole
  } cases[] = {
      {"large text form", large, large},
      {"blanks before the first word",
       "\xEF\xBB\xBF" + std::string(200000, ' ') + "object F: T\nend\n",
       "\xEF\xBB\xBF" + std::string(200000, ' ') + "object F: T\nend\n"},
      {"short text form", "object ", "object "},
      {"binary form", binary, converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(std::string(c.name) + ".lfm", c.content);
    std::vector<std::size_t> parts;
    std::string got;
    FormFileToText(path, [&](std::string_view part) {
      parts.push_back(part.size());
      got += part;
    });
    EXPECT_EQ(got, c.text);
    // More than 3 MiB in parts of at most 64 KiB takes at least 49 parts, so 16 is a loose bound.
    // The case with 200000 blanks stays below 1 MiB and is compared by content alone.
    if (c.content.size() > (std::size_t{1} << 20)) {
      EXPECT_GT(parts.size(), 16u);
      EXPECT_LE(*std::max_element(parts.begin(), parts.end()), std::size_t{1} << 16)
          << "a large text form is never held whole";
    }
  }
  auto ignore = [](std::string_view) {};
  EXPECT_THROW(FormFileToText(dir.Write("unit.lfm", "unit Main;\n"), ignore), EStreamError);
  EXPECT_THROW(FormFileToText(dir / "missing.lfm", ignore), EFOpenError);
}

}  // namespace
}  // namespace qpl
