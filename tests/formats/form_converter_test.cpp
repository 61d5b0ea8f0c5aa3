/*
 * Checks ObjectResourceToText, which turns a binary form, bare or inside a resource header, into
 * its text form. Inputs are built as hex dumps, by FormBuilder or as raw bytes, and most go
 * through Convert and are compared with the complete expected text. OneValue and OneValueText wrap
 * a single value in the same minimal object on the binary and the text side, so value tests state
 * only the value. The later tests feed over-deep, cut and damaged input, where the only accepted
 * failure is EStreamError.
 */
#include "formats/form_converter.h"

#include <gtest/gtest.h>

#include "host/errors.h"
#include "host/runtime.h"
#include "support/form_builder.h"

namespace qpl::test {
namespace {

// Characters that are not hex digits are skipped, so dumps may be grouped with blanks in any way,
// even between the two digits of a byte.
std::string FromHex(std::string_view hex) {
  std::string out;
  // The high half of the byte being read, or -1 when none is waiting.
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    // Digits pair up in order: for "4A" the 4 waits, then 4 * 16 + 10 = 74 is written and the wait
    // ends.
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  // A single digit left over at the end is dropped.
  return out;
}

// Lets exceptions through, which the EXPECT_THROW checks depend on.
std::string Convert(std::string_view input) {
  std::string out;
  ObjectResourceToText(input, out);
  return out;
}

// "\n" in expectations stands for the CR LF the converter writes.
std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A form N: T with one property P whose value is the given bytes (type code and
// payload).
std::string OneValue(std::string_view value) {
  // The lengths are given because a plain literal would end at its first zero byte. The two zeros
  // close the property list and the child list. The value itself starts at offset 10, after 4
  // signature bytes and 6 for class, name and property.
  return "TPF0" + std::string("\x01T\x01N\x01P", 6) + std::string(value) + std::string("\0\0", 2);
}
// Adds no CR LF inside the value, so a caller whose text spans lines has to pass it through Crlf
// first.
std::string OneValueText(std::string_view text) {
  return "object N: T\r\n  P = " + std::string(text) + "\r\nend\r\n";
}

TEST(FormConverter, ConvertsTheWorkedExamplesByteForByte) {
  const std::string three_objects = FromHex(
      "ff0a 0054 464f 524d 3100 3010 4800 0000 5450 4630 0654 466f 726d 3105 466f 726d"
      "3107 4361 7074 696f 6e06 0248 6900 0654 5061 6e65 6c06 5061 6e65 6c31 0007 5442"
      "7574 746f 6e07 4275 7474 6f6e 3104 4c65 6674 0208 0000 0000");
  // Guards against a slip in the dump: the header takes 16 bytes and its size field, hex 48,
  // announces 72 more.
  ASSERT_EQ(three_objects.size(), 88u);
  EXPECT_EQ(Convert(three_objects), Crlf("object Form1: TForm1\n"
                                         "  Caption = 'Hi'\n"
                                         "  object Panel1: TPanel\n"
                                         "    object Button1: TButton\n"
                                         "      Left = 8\n"
                                         "    end\n"
                                         "  end\n"
                                         "end\n"));

  // F1 marks the root as inherited. F6 joins the inline and position flags, so an integer value,
  // 02 01, comes before the class name and is written as [1]. The five zeros at the end close the
  // item, the collection, the frame's properties, the frame's children and the form's children.
  const std::string flags_and_index = FromHex(
      "ff0a 0054 464f 524d 3200 3010 4000 0000 5450 4630 f106 5446 6f72 6d32 0546 6f72"
      "6d32 00f6 0201 0754 4672 616d 6531 0646 7261 6d65 3105 4974 656d 730e 0203 0104"
      "4461 7461 0a02 0000 000a 0b00 0000 0000");
  EXPECT_EQ(Convert(flags_and_index), Crlf("inherited Form2: TForm2\n"
                                           "  inline Frame1: TFrame1 [1]\n"
                                           "    Items = <\n"
                                           "      item [3]\n"
                                           "        Data = {0A0B}\n"
                                           "      end>\n"
                                           "  end\n"
                                           "end\n"));
}

// Exactly as long as the longest piece of a text (26 + 26 + 12 letters), so a single further
// character forces a second piece.
const std::string kLetters64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL";

// Lists, collections, long texts as properties and as list items.
FormBuilder LayoutExample() {
  FormBuilder b;
  b.Object("TForm2", "Form2", FormBuilder::kInherited);
  b.Prop("Values").List().Int(1).List().String("a").EndList().Binary("\x0A\x0B").EndList();
  b.Prop("Items").Collection();
  b.Item().Prop("Caption").String("One").EndItem();
  // 33 bytes are one more than a row holds, which leaves the last byte, hex 20, on a row of its
  // own.
  b.Item(3).Prop("Data").Binary(CountingBytes(33)).EndItem();
  b.EndCollection();
  b.Prop("Text").String(kLetters64 + "It's");
  b.Prop("Lines").List().String(kLetters64 + "B").String("short").EndList();
  // These two calls write the last two bytes of the body, and RichForm cuts exactly those off to
  // go on adding properties. Anything added after them would break it.
  b.EndProps().EndChildren();
  return b;
}

// Closing brackets follow the last element instead of taking a line of their own. A text in
// several pieces starts on a new line, which leaves a trailing blank after "Text =" and, within a
// list, a line of nothing but indentation; both belong to the expected bytes.
TEST(FormConverter, LaysOutListsCollectionsAndLongTexts) {
  EXPECT_EQ(Convert(LayoutExample().Resource("TFORM2")),
            Crlf("inherited Form2: TForm2\n"
                 "  Values = (\n"
                 "    1\n"
                 "    (\n"
                 "      'a')\n"
                 "    {0A0B})\n"
                 "  Items = <\n"
                 "    item\n"
                 "      Caption = 'One'\n"
                 "    end\n"
                 "    item [3]\n"
                 "      Data = {\n"
                 "        000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
                 "        20}\n"
                 "    end>\n"
                 "  Text = \n"
                 "    '" +
                 kLetters64 +
                 "' +\n"
                 "    'It'#39's'\n"
                 "  Lines = (\n"
                 "    \n"
                 "      '" +
                 kLetters64 +
                 "' +\n"
                 "      'B'\n"
                 "    'short')\n"
                 "end\n"));
}

// Floating values come out with at most 15 significant digits, and single, currency and date
// values carry the suffix s, c or d. In byte strings, codes from 127 up stay as raw bytes, while
// wide and UTF-8 strings write theirs as # and a number. Malformed UTF-8 is no error: it still
// gives codes.
TEST(FormConverter, WritesEachValueType) {
  struct Case {
    // The type code, then the payload with numbers in little-endian order: 03 E8 03 is type 03
    // with hex 03E8, which is 1000.
    const char* hex;
    std::string text;
  } cases[] = {
      {"02 FF", "-1"},
      {"02 80", "-128"},
      {"02 7F", "127"},
      {"03 E8 03", "1000"},
      {"03 00 80", "-32768"},
      {"04 90 EE FE FF", "-70000"},
      {"04 FF FF FF 7F", "2147483647"},
      {"13 00 00 00 80 00 00 00 00", "2147483648"},
      {"13 00 00 00 00 00 00 00 80", "-9223372036854775808"},
      {"16 FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"05 00 00 00 00 00 00 00 00 00 00", "0"},
      {"05 00 00 00 00 00 00 00 00 00 80", "0"},
      {"05 00 00 00 00 00 00 00 C0 FF 3F", "1.5"},
      {"05 00 D0 CC CC CC CC CC CC FB BF", "-0.1"},
      {"05 00 58 55 55 55 55 EF DB 09 C0", "-1759.47916666667"},
      {"05 00 00 62 AC C5 EB 78 AD 41 40", "1E20"},
      {"05 00 88 47 1B 47 AC C5 A7 EE 3F", "0.00001"},
      {"05 00 68 6C AF 05 BD 37 86 EB 3F", "1E-6"},
      {"05 00 00 00 00 00 00 00 80 FF 7F", "+Inf"},
      {"05 00 00 00 00 00 00 00 80 FF FF", "-Inf"},
      {"05 01 00 00 00 00 00 00 80 FF 7F", "Nan"},
      {"05 00 00 00 00 00 00 00 40 FF 3F", "Nan"},  // no integer bit: unnormal
      {"0F 00 00 C0 3F", "1.5s"},
      {"0F CD CC CC 3D", "0.100000001490116s"},
      {"0F 00 00 C0 7F", "Nans"},
      {"0F 00 00 80 FF", "-Infs"},
      {"10 98 3A 00 00 00 00 00 00", "15000c"},
      {"10 FF FF FF FF FF FF FF FF", "-1c"},
      {"10 FF FF FF FF FF FF FF 7F", "9.22337203685478E18c"},
      {"11 00 00 00 00 10 F9 E5 40", "45000.5d"},
      {"15 9A 99 99 99 99 99 B9 3F", "0.1"},
      {"06 02 48 69", "'Hi'"},
      {"06 00", "''"},
      {"06 04 49 74 27 73", "'It'#39's'"},
      {"06 04 61 0D 0A 62", "'a'#13#10'b'"},
      {"06 03 61 09 62", "'a'#9'b'"},
      {"06 02 0D 0A", "#13#10"},
      {"06 04 63 61 66 E9", "'caf\xE9'"},
      {"06 03 7F 80 FF", "'\x7F\x80\xFF'"},
      {"0C 02 00 00 00 27 27", "#39#39"},
      {"12 02 00 00 00 42 04 35 04", "#1090#1077"},
      {"12 03 00 00 00 61 00 27 00 AC 20", "'a'#39#8364"},
      {"12 00 00 00 00", "''"},
      {"14 05 00 00 00 63 61 66 C3 A9", "'caf'#233"},
      {"14 02 00 00 00 61 FF", "'a'#255"},
      {"14 04 00 00 00 F0 9F 98 80", "#55357#56832"},
      {"14 03 00 00 00 E0 80 80", "#0"},
      {"14 03 00 00 00 ED A0 80", "#55296"},
      {"14 02 00 00 00 E2 82", "#226#130"},  // cut short: each byte its own code
      {"07 08 61 6C 43 6C 69 65 6E 74", "alClient"},
      {"09", "True"},
      {"08", "False"},
      {"0D", "nil"},
      {"0B 00", "[]"},
      {"0B 06 61 6B 4C 65 66 74 05 61 6B 54 6F 70 00", "[akLeft, akTop]"},
      {"01 00", "()"},
      {"01 01 00 01 00 00", "(\n    ()\n    ())"},
      {"0E 00", "<>"},
      {"0A 00 00 00 00", "{}"},
      {"0A 02 00 00 00 0A 0B", "{0A0B}"},
  };
  for (const Case& c : cases) {
    // The hex is the failure message, as it identifies the case better than the converted text.
    EXPECT_EQ(Convert(OneValue(FromHex(c.hex))), OneValueText(Crlf(c.text))) << c.hex;
  }
}

std::string TextLayout(const std::string& value_text) { return OneValueText(Crlf(value_text)); }

// A text of up to 64 codes stays on the property's line. A longer one moves below it, in pieces of
// 64 joined by a plus sign.
TEST(FormConverter, CutsTextsLongerThan64CodesIntoPieces) {
  const std::string a63(63, 'a'), a64(64, 'a'), a65(65, 'a');
  // Four full pieces take 256 codes, which leaves 44 for the fifth.
  const std::string a300(300, 'a');
  struct Case {
    std::string value;
    std::string text;
  } cases[] = {
      {FormBuilder().String(a63).Body(), "'" + a63 + "'"},
      {FormBuilder().String(a64).Body(), "'" + a64 + "'"},
      {FormBuilder().String(a65).Body(), "\n    '" + a64 + "' +\n    'a'"},
      {FormBuilder().String(a300).Body(), "\n    '" + a64 + "' +\n    '" + a64 + "' +\n    '" +
                                              a64 + "' +\n    '" + a64 + "' +\n    '" +
                                              std::string(44, 'a') + "'"},
      // Codes, not characters, count: 64 quotes stay, 65 are cut.
      {FormBuilder().String(std::string(64, '\'')).Body(),
       [] {
         // Each quote is one code but three characters of text, so this line runs to 192
         // characters without a cut.
         std::string s;
         for (int i = 0; i < 64; ++i) s += "#39";
         return s;
       }()},
      // A cut between CR and LF.
      {FormBuilder().String(std::string(63, 'x') + "\r\n").Body(),
       "\n    '" + std::string(63, 'x') + "'#13 +\n    #10"},
      // A cut inside a surrogate pair of a wide string.
      {FormBuilder().WString(std::u16string(63, u'w') + u"\U0001F600").Body(),
       "\n    '" + std::string(63, 'w') + "'#55357 +\n    #56832"},
      {FormBuilder().Utf8(std::string(65, 'u')).Body(),
       "\n    '" + std::string(64, 'u') + "' +\n    'u'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(OneValue(c.value)), TextLayout(c.text)) << c.text;
  }
}

// Up to 31 bytes stay on the property's line. From 32 on the digits start on the next line, 32
// bytes to a row, and the closing brace follows the last digit.
TEST(FormConverter, WritesShortBinariesInlineAndLongOnesByThirtyTwoBytes) {
  struct Case {
    std::size_t size;
    std::string text;
  } cases[] = {
      {0, "{}"},
      {5, "{0304050607}"},
      {31, "{03080D12171C21262B30353A3F44494E53585D62676C71767B80858A8F9499}"},
      {32, "{\n    030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DC}"},
      {33, "{\n    1D000000030E19242F3A45505B66717C87929DA8B3BEC9D4DFEAF5000B16212C\n    37}"},
  };
  // Runs parallel to cases, entry by entry. The arguments of CountingBytes are size, step and
  // first byte: (5, 1, 3) gives 03 to 07, and larger runs wrap past FF. The last entry begins with
  // 29 as a four-byte number, the count of the bytes after it.
  const std::string bytes[] = {"", CountingBytes(5, 1, 3), CountingBytes(31, 5, 3),
                               CountingBytes(32, 7, 3),
                               std::string("\x1D\0\0\0", 4) + CountingBytes(29, 11, 3)};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Keeps the two parallel arrays in step: an entry added to or moved in only one of them stops
    // the test here.
    ASSERT_EQ(bytes[i].size(), cases[i].size);
    EXPECT_EQ(Convert(OneValue(FormBuilder().Binary(bytes[i]).Body())), TextLayout(cases[i].text))
        << cases[i].size;
  }

  // 766 bytes: 23 full lines and one of 60 digits with the brace.
  std::string text = Convert(OneValue(FormBuilder().Binary(CountingBytes(766)).Body()));
  std::vector<std::string> lines;
  // The split relies on every line, the last one included, ending in CR LF.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // The object line, the property line, 23 full rows, the short row and "end" make 27.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[1], "  P = {");
  // Four blanks of indentation and two digits for each of 32 bytes.
  for (int i = 2; i < 25; ++i) EXPECT_EQ(lines[i].size(), 4u + 64u) << i;
  // The remaining 766 - 23 * 32 = 30 bytes give 60 digits, so the brace stands at 4 + 60 = 64.
  EXPECT_EQ(lines[25], "    " + lines[25].substr(4, 60) + "}");
  EXPECT_EQ(lines[25].find('}'), 64u);
}

// An object added after EndProps and before the matching EndChildren becomes a child, so the order
// of the calls alone makes the nesting. Inner, Both, the nameless frame and Odd all lie in Middle.
TEST(FormConverter, WritesObjectFlagsPositionsAndNesting) {
  FormBuilder b;
  b.Object("TForm1", "Form1").EndProps();
  b.Object("TPanel", "Outer", FormBuilder::kInherited).Prop("Tag").Int(1).EndProps();
  b.Object("TPanel", "Middle", FormBuilder::kInline).EndProps();
  b.Object("TButton", "Inner", FormBuilder::kChildPos, 2)
      .Prop("Left")
      .Int(300)
      .EndProps()
      .EndChildren();
  // F5 has the inherited and the inline bit set; the text can show only one word, and inherited
  // wins.
  b.Object("TFrame", "Both", 0xF5).EndProps().EndChildren();
  // Without a name, the class stands alone with no colon. The position is signed, so -1 is written
  // as it is.
  b.Object("TFrame", "", 0xF3, -1).EndProps().EndChildren();
  // F8 has none of the three known flag bits, so the object is written as an ordinary one.
  b.Object("TLabel", "Odd", 0xF8).EndProps().EndChildren();
  b.EndChildren();  // Middle
  b.EndChildren();  // Outer
  b.EndChildren();  // Form1
  // Reading ends with the root's child list, so whatever follows must neither fail nor show up in
  // the text.
  b.Raw("trailing bytes are ignored");
  EXPECT_EQ(Convert(b.Stream()), Crlf("object Form1: TForm1\n"
                                      "  inherited Outer: TPanel\n"
                                      "    Tag = 1\n"
                                      "    inline Middle: TPanel\n"
                                      "      object Inner: TButton [2]\n"
                                      "        Left = 300\n"
                                      "      end\n"
                                      "      inherited Both: TFrame\n"
                                      "      end\n"
                                      "      inherited TFrame [-1]\n"
                                      "      end\n"
                                      "      object Odd: TLabel\n"
                                      "      end\n"
                                      "    end\n"
                                      "  end\n"
                                      "end\n"));
}

TEST(FormConverter, AcceptsHeaderVariants) {
  FormBuilder b;
  b.Object("T", "N").EndProps().EndChildren();
  const std::string expected = "object N: T\r\nend\r\n";
  // The bare stream, with no resource header before its signature.
  EXPECT_EQ(Convert(b.Stream()), expected);
  EXPECT_EQ(Convert(b.Resource("TFORM1")), expected);
  // A resource name given as an ordinal; other flags; a wrong size.
  EXPECT_EQ(
      Convert(std::string("\xFF\x0A\x00\xFF\x07\x00\x00\x00\x01\x02\x03\x04", 12) + b.Stream()),
      expected);
}

// Each limit is tested from both sides, the deepest form accepted and the next one refused, so a
// shift by one in the counting shows up.
TEST(FormConverter, NestingIsBounded) {
  // The root object counts one; every list, collection and item one more.
  auto lists = [](int n) {
    FormBuilder b;
    b.Object("T", "N").Prop("P");
    // Each list is opened inside the one before it, so n is a depth and not a number of
    // neighbours.
    for (int i = 0; i < n; ++i) b.List();
    for (int i = 0; i < n; ++i) b.EndList();
    b.EndProps().EndChildren();
    return b.Stream();
  };
  // With the root as one level, this many lists reach the limit exactly.
  EXPECT_NO_THROW(Convert(lists(kMaxFormNesting - 1)));
  EXPECT_THROW(Convert(lists(kMaxFormNesting)), EStreamError);

  auto objects = [](int n) {
    FormBuilder b;
    for (int i = 0; i < n; ++i) b.Object("T", "N").EndProps();
    for (int i = 0; i < n; ++i) b.EndChildren();
    return b.Stream();
  };
  // Here n includes the root, so the limit itself is still accepted.
  EXPECT_NO_THROW(Convert(objects(kMaxFormNesting)));
  EXPECT_THROW(Convert(objects(kMaxFormNesting + 1)), EStreamError);

  // Collections of items of collections: two levels each.
  auto items = [](int n) {
    FormBuilder b;
    b.Object("T", "N").Prop("P");
    for (int i = 0; i < n; ++i) b.Collection().Item().Prop("C");
    // The innermost property needs some value before its item can end.
    b.Int(0);
    for (int i = 0; i < n; ++i) b.EndItem().EndCollection();
    b.EndProps().EndChildren();
    return b.Stream();
  };
  // n pairs make 1 + 2n levels. With a limit of 64, n = 31 gives 63 and is accepted, while n = 32
  // gives 65 and is refused. This needs an even limit: for an odd one both expressions give the
  // same n.
  EXPECT_NO_THROW(Convert(items((kMaxFormNesting - 1) / 2)));
  EXPECT_THROW(Convert(items(kMaxFormNesting / 2)), EStreamError);

  // A bomb far deeper than any stack would take.
  std::string bomb = "TPF0" + std::string("\x01T\x01N\x01P", 6) + std::string(1000000, '\x01');
  // 01 is the type code of a list, so each byte opens one more inside the last. The depth has to
  // be refused on the way down, before recursion uses up the stack.
  EXPECT_THROW(Convert(bomb), EStreamError);
}

TEST(FormConverter, RefusesWhatItCannotRead) {
  // A valid stream to put behind a wrong resource header, so that the header is the only reason to
  // refuse the input.
  FormBuilder good;
  good.Object("T", "N").EndProps().EndChildren();
  struct Case {
    const char* what;
    // Inputs with zero bytes carry an explicit length, which has to be changed along with the
    // bytes. Several announce far more data than follows: the wide string claims hex 80000000
    // codes of two bytes, a size that comes to 0 if doubled in 32 bits.
    std::string input;
  } cases[] = {
      {"empty file", ""},
      {"under four bytes", "TPF"},
      {"text form", "object Form1: TForm1\r\nend\r\n"},
      {"text form after a byte-order mark", "\xEF\xBB\xBFobject Form1: TForm1\r\nend\r\n"},
      {"inherited text form", "inherited Form1: TForm1\r\nend\r\n"},
      {"foreign file", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
      {"resource of another type",
       std::string("\xFF\x0B\x00TFORM1\x00\x30\x10\x00\x00\x00\x00", 16) + good.Stream()},
      {"resource without a stream",
       std::string("\xFF\x0A\x00TFORM1\x00\x30\x10\x00\x00\x00\x00", 16)},
      {"resource name without its end", std::string("\xFF\x0A\x00TFORM1", 9)},
      {"signature only", "TPF0"},
      {"unknown value type", OneValue("\x17")},
      {"value type 255", OneValue("\xFF")},
      {"end marker as a value", OneValue(std::string("\0", 1))},
      {"binary longer than the file", OneValue(std::string("\x0A\xFF\xFF\xFF\xFF", 5))},
      {"long string longer than the file", OneValue(std::string("\x0C\x00\x00\x00\x10", 5))},
      {"wide string longer than the file", OneValue(std::string("\x12\x00\x00\x00\x80", 5))},
      {"UTF-8 string longer than the file", OneValue(std::string("\x14\x05\x00\x00\x00"
                                                                 "abc",
                                                                 8))},
      {"child position not an integer", "TPF0" + std::string("\xF2\x06\x01x\x01T\x01N\0\0\0", 11)},
      {"collection item not a list", OneValue(std::string("\x0E\x06\x01x", 4))},
      {"byte after an item index", OneValue(std::string("\x0E\x02\x01\x02", 4))},
      {"no end of the child list", "TPF0" + std::string("\x01T\x01N\0", 5)},
      {"no end of a set", OneValue("\x0B\x01x")},
  };
  for (const Case& c : cases) {
    // Only EStreamError passes; any other exception type fails the case.
    EXPECT_THROW(Convert(c.input), EStreamError) << c.what;
  }
}

TEST(FormConverter, ErrorsNameTheOffset) {
  try {
    // The unknown type code is the byte at offset 10, and the message names 11, the position once
    // that byte has been read.
    Convert(OneValue("\x17"));
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("offset 11"), std::string::npos) << e.what();
  }
}

// A form with one of everything, for the damage tests.
std::string RichForm() {
  FormBuilder b = LayoutExample();
  std::string body = b.Body();
  // The two bytes are the end marks of the property list and the child list.
  body.resize(body.size() - 2);  // reopen Form2's property list
  FormBuilder more;
  // The body has no signature yet; Resource adds that and the header once, around everything.
  more.Raw(body);
  more.Prop("I").Int16(-300).Prop("J").Int32(70000).Prop("K").Int64(1LL << 40).Prop("Q").QWord(5);
  // The first argument of Extended is the mantissa and the second the exponent word; together they
  // are 1.5, as in the bytes 00 .. C0 FF 3F among the value types.
  more.Prop("E").Extended(0xC000000000000000ULL, 0x3FFF).Prop("S").Single(1.5f).Prop("D").Date(2.5);
  more.Prop("C").Currency(15000).Prop("F").Double(0.1);
  more.Prop("W")
      .WString(u"wide\u20AC")
      .Prop("U")
      .Utf8("caf\xC3\xA9")
      .Prop("L")
      .LString(std::string(300, 'l'));
  more.Prop("Id")
      .Ident("alClient")
      .Prop("B")
      .Bool(true)
      .Prop("N")
      .Nil()
      .Prop("Set")
      .Set({"a", "b"});
  more.Prop("Icon.Data").Binary(CountingBytes(40));
  // Ends the reopened property list, so the button that follows is read as a child of Form2 and
  // not as a property.
  more.EndProps();
  more.Object("TButton", "B1", FormBuilder::kChildPos, 0)
      .Prop("Glyph.Data")
      .Binary("\x0A\x0B")
      .EndProps()
      .EndChildren();
  // Writes Form2's child list end again in place of the one cut off above. It has to be the last
  // byte: with anything behind it, the truncation test would meet prefixes that convert.
  more.EndChildren();
  return more.Resource("TFORM2");
}

TEST(FormConverter, EveryTruncationIsAStreamError) {
  const std::string form = RichForm();
  // Shows that the whole form converts, so each failure below comes from the cut alone.
  ASSERT_NO_THROW(Convert(form));
  // Runs from the empty input to one byte short, through the resource header as well as the
  // stream.
  for (std::size_t n = 0; n < form.size(); ++n) {
    EXPECT_THROW(Convert(std::string_view(form).substr(0, n)), EStreamError) << n;
  }
}

TEST(FormConverter, DamagedBytesGiveTextOrAStreamError) {
  const std::string form = RichForm();
  for (std::size_t at = 0; at < form.size(); ++at) {
    // Flips the lowest bit, the highest bit or all bits of one byte: a 06 becomes 07, 86 or F9.
    // This turns type codes into other types and makes lengths slightly or hugely wrong.
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::string damaged = form;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      // Text and EStreamError are both fine, as some damage only changes a letter or a number. Any
      // other exception leaves the loop and fails the test.
      try {
        std::string out;
        ObjectResourceToText(damaged, out);
        // Text may well be longer than its binary form, through indentation and two digits a byte,
        // but a damaged length or nesting must not make it grow without bound.
        EXPECT_LE(out.size(), 200 * damaged.size());
      } catch (const EStreamError&) {
      }
    }
  }
}

// The demo's form is generated from a description in the text form by
// scripts/make-dfm.py; converting it back gives the description exactly.
TEST(FormConverter, TurnsTheDemoFormBackIntoItsDescription) {
  // The path is joined by the compiler, so QPL_SOURCE_DIR has to be a string literal.
  const std::string dfm = ReadWholeFile(QPL_SOURCE_DIR "/examples/demo/app/Main.dfm");
  const std::string description = ReadWholeFile(QPL_SOURCE_DIR "/scripts/forms/Main.txt");
  // An exact comparison, so the description file must keep its CR LF line ends; a checkout that
  // changes them fails here.
  EXPECT_EQ(Convert(dfm), description);
  // Makes sure the description still holds an icon, a glyph and the table properties, without
  // which the comparison above would prove much less.
  for (const char* part :
       {"  Icon.Data = {\r\n", "    Glyph.Data = {\r\n", "    DatabaseName = 'data'\r\n",
        "    TableName = 'CUSTOMER.DB'\r\n", "    TableName = 'ORDERS.DBF'\r\n"})
    EXPECT_NE(description.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace qpl::test
