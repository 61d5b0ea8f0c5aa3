/*
 * Checks FontSubsetter with HarfBuzz as an independent reader of both the whole font and the
 * subset made from it. Characters are turned into glyph ids through the whole font, the ids go to
 * Subset as a vector of flags, and the returned bytes are opened as a second face. A glyph keeps
 * its id in the subset, so the same id is asked of both faces and the outlines and advances are
 * compared. Further tests cover ids past the font's end, repeated calls and files that hold no
 * font. The Liberation fonts must be installed in the directory named below.
 */
#include "pdf/font_subset.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "host/errors.h"
#include "support/form_fixture.h"

namespace qpl::test {
namespace {

const std::string kFonts = "/usr/share/fonts/truetype/liberation2/";

// Owns one reference to each of the three HarfBuzz objects. The members are initialized in the
// order of their declaration, and each is made from the one before it, so that order must stay.
// The blob copies the bytes, which lets a caller pass the temporary string that Subset returns.
struct HbFace {
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  explicit HbFace(const std::string& data)
      : blob(hb_blob_create(data.data(), static_cast<unsigned>(data.size()),
                            HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr)),
        face(hb_face_create(blob, 0)),
        font(hb_font_create(face)) {}
  ~HbFace() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  // A copy would destroy the same three references a second time.
  HbFace(const HbFace&) = delete;
  HbFace& operator=(const HbFace&) = delete;

  // Gives 0, the id of the missing glyph, for a character the font does not map.
  hb_codepoint_t Glyph(char32_t c) const {
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(font, c, &g);
    return g;
  }
  // The outline's box: all zero for an empty glyph.
  std::vector<int> Box(hb_codepoint_t g) const {
    hb_glyph_extents_t e{};
    hb_font_get_glyph_extents(font, g, &e);
    return {e.x_bearing, e.y_bearing, e.width, e.height};
  }
  bool HasTable(const char* tag) const {
    // An absent table comes back as an empty blob, so the length decides. The call hands over a
    // reference, which is released below in either case.
    hb_blob_t* t = hb_face_reference_table(face, hb_tag_from_string(tag, 4));
    const bool has = hb_blob_get_length(t) > 0;
    hb_blob_destroy(t);
    return has;
  }
};

std::string ReadFont(const std::string& file) { return ReadFileBytes(kFonts + file); }

// The glyph ids of the characters of text in the whole font.
std::vector<bool> GlyphsOf(const HbFace& whole, const std::u32string& text) {
  // Glyph 0 is marked from the start. The vector grows only as far as the highest id asked for:
  // ids 36 and 68 give 69 flags, so Subset also has to take a vector shorter than the font's glyph
  // count.
  std::vector<bool> used(1, true);
  for (char32_t c : text) {
    const hb_codepoint_t g = whole.Glyph(c);
    if (g >= used.size()) used.resize(g + 1, false);
    used[g] = true;
  }
  return used;
}

struct SubsetCase {
  const char* name;
  const char* file;
  std::u32string used;    // characters whose glyphs are asked for
  std::u32string unused;  // characters with outlines that the subset must drop
};

class FontSubsetFaces : public testing::TestWithParam<SubsetCase> {};

TEST_P(FontSubsetFaces, KeepsTheAskedGlyphsAtTheirIdsAndEmptiesTheRest) {
  const SubsetCase& c = GetParam();
  const std::string data = ReadFont(c.file);
  ASSERT_FALSE(data.empty()) << c.file;
  const HbFace whole(data);
  const FontSubsetter subsetter(kFonts + c.file);
  EXPECT_EQ(subsetter.FileSize(), data.size());
  const std::string subset = subsetter.Subset(GlyphsOf(whole, c.used));
  const HbFace part(subset);

  // Every id still names its glyph of the whole font; the subset ends with the
  // last glyph it keeps.
  EXPECT_EQ(subsetter.GlyphCount(), hb_face_get_glyph_count(whole.face));
  hb_codepoint_t last = 0;
  for (char32_t ch : c.used) {
    const hb_codepoint_t g = whole.Glyph(ch);
    // With id 0 the comparisons below would only set the missing glyph against itself.
    ASSERT_NE(g, 0u) << static_cast<unsigned>(ch);
    last = std::max(last, g);
    EXPECT_EQ(part.Box(g), whole.Box(g)) << "U+" << std::hex << static_cast<unsigned>(ch);
    EXPECT_EQ(hb_font_get_glyph_h_advance(part.font, g),
              hb_font_get_glyph_h_advance(whole.font, g));
  }
  // Ids start at 0, so a last id of 68 needs at least 69 glyphs.
  EXPECT_GT(hb_face_get_glyph_count(part.face), last);
  for (char32_t ch : c.unused) {
    const hb_codepoint_t g = whole.Glyph(ch);
    // The outline must exist in the whole font, or an empty box in the subset would prove nothing.
    ASSERT_NE(whole.Box(g), std::vector<int>(4, 0));
    EXPECT_EQ(part.Box(g), std::vector<int>(4, 0)) << "U+" << std::hex << static_cast<unsigned>(ch);
  }
  // The missing glyph keeps its outline: a character the face lacks shows as a box.
  EXPECT_EQ(part.Box(0), whole.Box(0));

  // What a PDF viewer reads stays; layout tables go.
  for (const char* tag : {"glyf", "loca", "head", "hhea", "hmtx", "maxp"})
    EXPECT_TRUE(part.HasTable(tag)) << tag;
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "fpgm", "prep"})
    EXPECT_FALSE(part.HasTable(tag)) << tag;
  // Multiplying instead of dividing keeps the limit of a quarter exact.
  EXPECT_LT(subset.size() * 4, data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Liberation, FontSubsetFaces,
    testing::Values(SubsetCase{"SerifRegular", "LiberationSerif-Regular.ttf",
                               U"procedure TForm1.Click;", U"XYZQ"},
                    SubsetCase{"SerifBoldItalic", "LiberationSerif-BoldItalic.ttf", U"begin end",
                               U"xyzq"},
                    SubsetCase{"SansRegular", "LiberationSans-Regular.ttf", U"0123456789", U"abc"},
                    SubsetCase{"MonoRegular", "LiberationMono-Regular.ttf", U"Ab(){}", U"Z"},
                    // Accented letters are composites in these faces: their parts come along.
                    SubsetCase{"SerifComposites", "LiberationSerif-Regular.ttf",
                               U"\u00FC\u00C5\u00E9", U"xyz"}),
    [](const testing::TestParamInfo<SubsetCase>& info) { return std::string(info.param.name); });

TEST(FontSubset, IdsPastTheFontsGlyphsAreIgnored) {
  const std::string file = kFonts + "LiberationSerif-Regular.ttf";
  const FontSubsetter subsetter(file);
  // For a font of N glyphs the flags set are N, the first id past the end, and N + 99, the last
  // element. Glyph 0 is not asked for, yet it is kept.
  std::vector<bool> used(subsetter.GlyphCount() + 100, false);
  used.back() = true;
  used[subsetter.GlyphCount()] = true;
  const HbFace part(subsetter.Subset(used));
  const HbFace whole(ReadFont("LiberationSerif-Regular.ttf"));
  // Only the missing glyph is left.
  EXPECT_EQ(hb_face_get_glyph_count(part.face), 1u);
  EXPECT_EQ(part.Box(0), whole.Box(0));
}

TEST(FontSubset, TheSameGlyphsGiveTheSameBytes) {
  const FontSubsetter& a = SharedFontSubsetter(kFonts + "LiberationSans-Bold.ttf");
  const FontSubsetter& b = SharedFontSubsetter(kFonts + "LiberationSans-Bold.ttf");
  // Equal paths give one shared object, so the comparison below also shows that a first Subset
  // call leaves nothing behind that changes the second.
  EXPECT_EQ(&a, &b);
  std::vector<bool> used(200, false);
  used[36] = used[68] = used[150] = true;
  EXPECT_EQ(a.Subset(used), b.Subset(used));
}

TEST(FontSubset, AFileThatIsNoFontIsAnInputOutputErrorNamingIt) {
  TempDir dir;
  const std::string cases[] = {dir.Write("empty.ttf", ""), dir.Write("text.ttf", "no font at all"),
                               dir / "missing.ttf"};
  for (const std::string& path : cases) {
    // A try block instead of EXPECT_THROW, because the message is checked too: it must contain the
    // path.
    try {
      FontSubsetter subsetter(path);
      ADD_FAILURE() << path;
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qpl::test
