/*
 * Checks how a form file in text form is told from other content and how it is passed on as text.
 * IsTextForm decides by the first word, and FormFileToText appends accepted content unchanged or
 * throws EStreamError.
 */
#include "platform/text_form.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"

namespace qpl {
namespace {

TEST(IsTextForm, TheFirstWordAfterAByteOrderMarkAndBlanks) {
  struct Case {
    // Contents with a zero byte give their length, or the string would end at that byte. The
    // keyword counts only with a space or tab right after it.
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
  const std::string text = "\xEF\xBB\xBFobject Form1: TForm1\r\n  Caption = 'a\0b'\r\nend"s;
  // Proves that the zero byte inside the caption is in the string; cut there, it would have 39
  // bytes.
  ASSERT_EQ(text.size(), 47u);
  std::string out = "before|";
  FormFileToText(text, out);
  EXPECT_EQ(out, "before|" + text);

  std::string refused;
  EXPECT_THROW(FormFileToText("unit Main;\r\nend.\r\n", refused), EStreamError);
}

}  // namespace
}  // namespace qpl
