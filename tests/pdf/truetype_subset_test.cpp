/*
 * Checks the project's own TrueType code against the libraries it must agree with, on real
 * Liberation fonts. For each face, subsets of several glyph choices must equal HarfBuzz's byte for
 * byte, and the metrics, character map and advances must equal FreeType's. The rounding helpers
 * are compared with FreeType's on their own, so wrong arithmetic can be told from a wrongly read
 * font. The last tests edit a font's bytes in memory: a broken glyph must lose only its outline,
 * while a font damaged as a whole must be refused by TrueTypeSubsetSupported.
 */
#include "pdf/truetype_subset.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include <hb-subset.h>
#include <hb.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace qpl::test {
namespace {

const std::string kFonts = "/usr/share/fonts/truetype/liberation2/";
// Three families in four styles each. The names are appended to kFonts as they stand, so that
// directory must end in a slash.
const char* const kFaces[] = {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
                              "LiberationSerif-Italic.ttf",  "LiberationSerif-BoldItalic.ttf",
                              "LiberationSans-Regular.ttf",  "LiberationSans-Bold.ttf",
                              "LiberationSans-Italic.ttf",   "LiberationSans-BoldItalic.ttf",
                              "LiberationMono-Regular.ttf",  "LiberationMono-Bold.ttf",
                              "LiberationMono-Italic.ttf",   "LiberationMono-BoldItalic.ttf"};

// HarfBuzz's subset of the same glyphs, with the options the PDF writer has
// always given it: the bytes ours must match.
std::string HarfBuzzSubset(const std::string& font, const std::vector<bool>& used) {
  // READONLY lets HarfBuzz point into font's bytes without copying them, so font must stay alive
  // and unchanged until the blob is destroyed below.
  hb_blob_t* blob = hb_blob_create(font.data(), static_cast<unsigned>(font.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  // RETAIN_GIDS leaves the glyph numbers as they were, so an id names the same glyph in the font
  // and in its subset. NOTDEF_OUTLINE keeps the drawing of glyph 0, which would otherwise be
  // emptied.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                       HB_SUBSET_FLAGS_NAME_LEGACY |
                                       HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  const unsigned count = hb_face_get_glyph_count(face);
  // The second bound drops flags past the font's last glyph; a vector shorter than the font leaves
  // the remaining glyphs unasked for.
  for (unsigned g = 0; g < used.size() && g < count; ++g)
    if (used[g]) hb_set_add(hb_subset_input_glyph_set(input), g);
  // With no characters asked for, the glyph set alone decides what is kept, apart from what
  // HarfBuzz adds itself: glyph 0 and the parts of composites.
  hb_set_clear(hb_subset_input_unicode_set(input));
  const char* kept[] = {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "cvt ",
                        "fpgm", "prep", "post", "name", "OS/2", "cmap"};
  // A null count only asks how many tables there are. The second call takes the size of tags
  // through tables and fills the vector.
  unsigned tables = hb_face_get_table_tags(face, 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(tables);
  hb_face_get_table_tags(face, 0, &tables, tags.data());
  // HarfBuzz takes tables to drop, not tables to keep, so each table of this font that is not in
  // kept goes into the drop set.
  for (hb_tag_t tag : tags) {
    bool keep = false;
    for (const char* k : kept) keep = keep || hb_tag_from_string(k, 4) == tag;
    if (!keep) hb_set_add(hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG), tag);
  }
  // Null when HarfBuzz fails. The result then stays empty, which the caller must test for before
  // comparing.
  hb_face_t* subset = hb_subset_or_fail(face, input);
  std::string bytes;
  if (subset) {
    hb_blob_t* data = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* d = hb_blob_get_data(data, &length);
    // d points into the blob, so the bytes are copied before it is released.
    bytes.assign(d, length);
    hb_blob_destroy(data);
    hb_face_destroy(subset);
  }
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return bytes;
}

// The glyph ids a case asks for, in a font of count glyphs.
struct GlyphCase {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture; what depends on the face
  // reaches them through count.
  std::vector<bool> (*used)(unsigned count);
};

// The vector ends at the highest id: Ids({3, 17}) has 18 flags, two of them set. The ids may come
// in any order.
std::vector<bool> Ids(std::initializer_list<unsigned> ids) {
  std::vector<bool> used;
  for (unsigned g : ids) {
    if (g >= used.size()) used.resize(g + 1, false);
    used[g] = true;
  }
  return used;
}

const GlyphCase kGlyphCases[] = {
    {"Nothing", [](unsigned) { return std::vector<bool>(); }},
    {"TheMissingGlyphOnly", [](unsigned) { return Ids({0}); }},
    {"OneLetter", [](unsigned) { return Ids({36}); }},
    // "begin end;" and digits in these faces: runs of characters and gaps.
    {"AListingLine",
     [](unsigned) {
       return Ids({3, 17, 19, 20, 21, 30, 69, 72, 74, 76, 81, 87});
     }},
    // Accented letters are composites of two glyphs that no character names.
    {"Composites",
     [](unsigned) {
       return Ids({162, 170, 180, 187, 500});
     }},
    {"EveryGlyph", [](unsigned count) { return std::vector<bool>(count, true); }},
    {"IdsPastTheEnd",
     [](unsigned count) {
       std::vector<bool> used(count + 40, false);
       // In a font of 600 glyphs, flags 600 and 639 name nothing and must be ignored, while glyph
       // 40 is a real one.
       used[count] = used[count + 39] = used[40] = true;
       return used;
     }},
    {"ScatteredSample",
     [](unsigned count) {
       // The fixed seed draws the same glyphs on every run. Draws may repeat, so at most 300
       // glyphs are set.
       std::mt19937 random(7);
       std::vector<bool> used(count, false);
       for (int i = 0; i < 300; ++i) used[random() % count] = true;
       return used;
     }},
    {"TheLastGlyph", [](unsigned count) { return Ids({count - 1}); }},
};

// The parameter is the file name of a face; both TEST_P bodies below run once for each entry of
// kFaces.
class TrueTypeSubsetFaces : public testing::TestWithParam<const char*> {};

TEST_P(TrueTypeSubsetFaces, WritesTheBytesOfHarfBuzzsSubset) {
  const std::string font = ReadFileBytes(kFonts + GetParam());
  ASSERT_TRUE(TrueTypeSubsetSupported(font)) << GetParam();
  const unsigned count = TrueTypeGlyphCount(font);
  // The cases rely on this: they use glyph 500 by number and compute count - 1, which would wrap
  // round at zero.
  ASSERT_GT(count, 500u);
  for (const GlyphCase& c : kGlyphCases) {
    const std::vector<bool> used = c.used(count);
    const std::string ours = TrueTypeSubset(font, used);
    const std::string theirs = HarfBuzzSubset(font, used);
    // An empty string means that HarfBuzz failed, and an empty result of ours would otherwise pass
    // as equal to it.
    ASSERT_FALSE(theirs.empty()) << c.name;
    EXPECT_EQ(ours.size(), theirs.size()) << c.name;
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole fonts.
    EXPECT_TRUE(ours == theirs) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Liberation, TrueTypeSubsetFaces, testing::ValuesIn(kFaces),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Test names may hold only letters, digits and underscores here:
                           // "LiberationSans-Bold.ttf" becomes "LiberationSansBold". A face name
                           // must contain a hyphen, since erase throws when find gives npos.
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           name.erase(name.find('-'), 1);
                           return name;
                         });

// FreeType's reading of the same face at a pixel size, which the face's own
// reading must give value for value.
class FreeTypeFace {
 public:
  // FreeType reads from font's memory without copying it, so font must outlive this object.
  FreeTypeFace(const std::string& font, int em) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(font.data()),
                                 static_cast<FT_Long>(font.size()), 0, &face_),
              0);
    // Sizes are in 64ths of a point, and a resolution of 0 means 72 dpi, where a point is a pixel:
    // em 42 is passed as 2688.
    EXPECT_EQ(FT_Set_Char_Size(face_, FT_F26Dot6{em} * 64, FT_F26Dot6{em} * 64, 0, 0), 0);
  }
  ~FreeTypeFace() {
    // The face goes first, because closing the library frees the faces still open in it.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  FT_Face operator->() const { return face_; }
  FT_Face get() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST_P(TrueTypeSubsetFaces, ReadsTheMetricsFreeTypeReads) {
  const std::string font = ReadFileBytes(kFonts + GetParam());
  ASSERT_TRUE(TrueTypeFace::Readable(font));
  const TrueTypeFace face(font);
  for (int em : {1, 10, 25, 42, 46, 50, 63, 100, 167, 400}) {
    const FreeTypeFace ft(font, em);
    ASSERT_NE(ft.get(), nullptr);
    // A 16.16 factor from font units to 64ths of a pixel. With 2048 units per em, em 42 gives 2688
    // * 65536 / 2048 = 86016.
    const long scale = FixedDivide(long{em} * 64, face.UnitsPerEm());
    EXPECT_EQ(scale, ft->size->metrics.x_scale) << em;
    EXPECT_EQ(scale, ft->size->metrics.y_scale) << em;
    EXPECT_EQ(FixedMultiply(face.Ascender(), scale), FT_MulFix(ft->ascender, scale)) << em;
    // What follows in font units does not change with the size, and the loops are long, so one
    // size is enough.
    if (em != 42) continue;
    EXPECT_EQ(face.UnitsPerEm(), ft->units_per_EM);
    EXPECT_EQ(face.Ascender(), ft->ascender);
    EXPECT_EQ(face.Descender(), ft->descender);
    EXPECT_EQ(face.UnderlinePosition(), ft->underline_position);
    EXPECT_EQ(face.UnderlineThickness(), ft->underline_thickness);
    // Every character of the Basic Multilingual Plane, and one past it.
    int mismatches = 0;
    // The count of mismatches is shared by both loops: five wrong characters end this one and skip
    // the advances too.
    for (char32_t c = 0; c <= 0x10000 && mismatches < 5; ++c) {
      const unsigned glyph = face.GlyphOf(c);
      if (glyph != FT_Get_Char_Index(ft.get(), c)) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      }
    }
    for (unsigned g = 0; g < TrueTypeGlyphCount(font) && mismatches < 5; ++g) {
      FT_Fixed advance = 0;
      ASSERT_EQ(FT_Get_Advance(ft.get(), g, FT_LOAD_NO_HINTING, &advance), 0);
      // Units times scale over 64 gives 16.16 pixels, the form FT_Get_Advance returns: 1024 units
      // at scale 86016 make 1376256, which is 21 * 65536.
      if (MultiplyDivide(face.Advance(g), scale, 64) != advance) {
        ++mismatches;
        ADD_FAILURE() << "glyph " << g;
      }
    }
  }
}

TEST(TrueTypeSubset, FixedPointRoundsAsFreeTypeDoes) {
  // Every value meets every other in both places, so division by zero is compared too. Products
  // such as 1 * 0x8000 and -1 * 0x8000 lie exactly half way between two results and show how
  // halves round on either sign.
  const long values[] = {0,      1,      -1,      2,        -2,       3,
                         0x7FFF, 0x8000, -0x8000, 0x10000,  -0x10000, 1000,
                         -1000,  2048,   0x12345, -0x12345, 0x7FFFFF, -0x7FFFFF};
  for (long a : values) {
    for (long b : values) {
      EXPECT_EQ(FixedMultiply(a, b), FT_MulFix(a, b)) << a << " * " << b;
      EXPECT_EQ(FixedDivide(a, b), FT_DivFix(a, b)) << a << " / " << b;
      for (long c : {1L, -1L, 3L, 64L, -64L, 2048L})
        EXPECT_EQ(MultiplyDivide(a, b, c), FT_MulDiv(a, b, c)) << a << " * " << b << " / " << c;
    }
  }
}

// Damages a good font one way, so that the subsetter must leave it to HarfBuzz.
struct Damage {
  const char* name;
  void (*apply)(std::string& font);
};

// Gives the position of a table's directory record, not of its data. The table count is a
// big-endian number at byte 4, and records of 16 bytes, each starting with its tag, follow the
// 12-byte header: the third is at 44.
std::size_t TableRecord(const std::string& font, const char* tag) {
  const unsigned count =
      (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
  for (unsigned i = 0; i < count; ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
  return std::string::npos;
}

// The table cases overwrite a tag with another of four characters, so lengths and offsets stay and
// only the table's name changes. If the table were missing, replace would throw at npos.
const Damage kDamages[] = {
    {"NoFontAtAll", [](std::string& font) { font = "no font at all"; }},
    {"Empty", [](std::string& font) { font.clear(); }},
    {"AnOpenTypeCffFont", [](std::string& font) { font.replace(0, 4, "OTTO"); }},
    {"CutShort", [](std::string& font) { font.resize(font.size() / 2); }},
    // A table it does not know, such as colour layers, could change the glyphs kept.
    {"AnUnknownTable",
     [](std::string& font) { font.replace(TableRecord(font, "kern"), 4, "COLR"); }},
    {"NoCharacterMap",
     [](std::string& font) { font.replace(TableRecord(font, "cmap"), 4, "cmaq"); }},
    {"NoHorizontalMetrics",
     [](std::string& font) { font.replace(TableRecord(font, "hmtx"), 4, "hmtz"); }},
};

// The offset of a table of font, and of glyph g in its glyf table.
std::size_t TableOffset(const std::string& font, const char* tag) {
  // A record holds tag, checksum, offset and length, four bytes each, so the offset is at byte 8,
  // high byte first. The table must be present.
  const std::size_t record = TableRecord(font, tag);
  std::size_t offset = 0;
  for (int i = 0; i < 4; ++i)
    offset = (offset << 8) | static_cast<unsigned char>(font[record + 8 + i]);
  return offset;
}
std::size_t GlyphOffset(const std::string& font, std::size_t g) {
  auto u16 = [&](std::size_t at) -> std::size_t {
    return (static_cast<std::size_t>(static_cast<unsigned char>(font[at])) << 8) |
           static_cast<unsigned char>(font[at + 1]);
  };
  // The format field in head chooses the size of loca entries: 1 means four-byte offsets,
  // otherwise two-byte entries hold half the offset, so 300 stands for byte 600. A glyph ends
  // where the next begins, and equal neighbours mean an empty glyph.
  const bool long_offsets = u16(TableOffset(font, "head") + 50) == 1;
  const std::size_t loca = TableOffset(font, "loca");
  const std::size_t at =
      long_offsets ? (u16(loca + 4 * g) << 16) | u16(loca + 4 * g + 2) : 2 * u16(loca + 2 * g);
  return TableOffset(font, "glyf") + at;
}

TEST(TrueTypeSubset, AGlyphCutShortLosesItsOutlineAndNothingElse) {
  std::string font = ReadFileBytes(kFonts + "LiberationSans-Regular.ttf");
  const std::vector<bool> used = Ids({36, 37});
  const std::string whole = TrueTypeSubset(font, used);
  // Glyph 36 ("A") claims more contours than its bytes hold.
  const std::size_t at = GlyphOffset(font, 36);
  // A glyph starts with its contour count, here 0x7F00, or 32512. This must come after whole is
  // made from the sound font.
  font[at] = 0x7F;
  font[at + 1] = 0x00;
  const std::string damaged = TrueTypeSubset(font, used);
  ASSERT_TRUE(TrueTypeSubsetSupported(damaged));
  // Glyph 36 has become empty, and glyph 37 keeps its length although it has moved.
  EXPECT_EQ(GlyphOffset(damaged, 37), GlyphOffset(damaged, 36));
  EXPECT_EQ(GlyphOffset(damaged, 38) - GlyphOffset(damaged, 37),
            GlyphOffset(whole, 38) - GlyphOffset(whole, 37));
  // Shows that glyph 36 had an outline to lose.
  EXPECT_GT(GlyphOffset(whole, 37), GlyphOffset(whole, 36));
}

TEST(TrueTypeSubset, LeavesAFontItDoesNotKnowWhole) {
  const std::string good = ReadFileBytes(kFonts + "LiberationSans-Regular.ttf");
  ASSERT_TRUE(TrueTypeSubsetSupported(good));
  for (const Damage& d : kDamages) {
    // A fresh copy each time, so that damages do not add up.
    std::string font = good;
    d.apply(font);
    EXPECT_FALSE(TrueTypeSubsetSupported(font)) << d.name;
  }
}

}  // namespace
}  // namespace qpl::test
