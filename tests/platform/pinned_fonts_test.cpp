/*
 * Compares the measurements of the pinned fonts with Qt's for the same font files, and checks how
 * a font request is turned into a face. The first test walks through families, styles and sizes,
 * asking PinnedFonts for a face and Qt for its own reading of that face's file. The others need no
 * Qt: they check which face a name and style lead to, and that a canvas gets the right face after
 * its font changes.
 */
#include "platform/pinned_fonts.h"

#include <gtest/gtest.h>

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QRawFont>

#include <cmath>
#include <set>
#include <string>

#include "support/qt_app.h"

namespace qpl::test {
namespace {

// The pinned face as Qt draws it: its file registered with Qt's font database,
// no hinting, no kerning, no other font standing in. Qt measured the faces the
// listings were first laid out with.
QRawFont QtRawFont(const PinnedFace& face) {
  // Kept for the whole process, so a file is registered with Qt only the first time one of its
  // sizes is asked for.
  static std::set<std::string> registered;
  if (registered.insert(face.path).second) {
    EXPECT_GE(QFontDatabase::addApplicationFont(QString::fromStdString(face.path)), 0) << face.path;
  }
  QFont font(QString::fromStdString(face.family));
  // Set in pixels, not points, so the screen's resolution has no part in the result.
  font.setPixelSize(face.pixels);
  font.setBold(face.bold);
  font.setItalic(face.italic);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
  return QRawFont::fromFont(font);
}

PinnedGlyph QtGlyph(const QRawFont& raw, char32_t cp) {
  const QString text = QString::fromUcs4(&cp, 1);
  // Two places, because a character past U+FFFF, such as U+1F600, is two UTF-16 units in text.
  quint32 indexes[2] = {0, 0};
  int glyphs = 2;
  // When the lookup fails or gives nothing, glyph 0 is measured, the one that stands for a missing
  // character.
  if (!raw.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()), indexes,
                                &glyphs) ||
      glyphs < 1)
    indexes[0] = 0;
  QPointF advance;
  raw.advancesForGlyphIndexes(indexes, &advance, 1, QRawFont::SeparateAdvances);
  // Qt's advance may be a fraction; it is rounded to whole pixels, halves away from zero, to
  // compare with the pinned integer.
  return {indexes[0], static_cast<int>(std::lround(advance.x()))};
}

TEST(PinnedFonts, MeasureEveryFaceAndSizeAsQtDoes) {
  // Qt's font database needs the application object, so this comes before the first QtRawFont.
  EnsureQtApplication();
  // Characters beyond the bytes that UTF-8 text brings: accented and other
  // scripts, a no-break space, characters the faces lack.
  const char32_t kOthers[] = {0xA0,   0x100,  0x152,  0x3B1,  0x416,  0x5D0,  0x2014,
                              0x20AC, 0x2603, 0x4E2D, 0xFB01, 0xFFFD, 0x1F600};
  PinnedFonts fonts;
  for (const char* name : {"Times New Roman", "Arial", "Courier New"}) {
    for (TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold}, TFontStyles{fsItalic},
                              TFontStyles{fsBold | fsItalic}}) {
      for (int size : {7, 8, 9, 10, 11, 12, 14}) {
        const Font font{name, size, style};
        PinnedFace& face = fonts.FaceOf(font);
        SCOPED_TRACE(face.postscript_name + " at " + std::to_string(face.pixels));
        const QRawFont raw = QtRawFont(face);
        ASSERT_TRUE(raw.isValid());
        // Qt may quietly put another font in place of a family it cannot find; this stops the test
        // before it compares against the wrong one.
        ASSERT_EQ(raw.familyName().toStdString(), face.family);
        EXPECT_EQ(face.ascent, std::lround(raw.ascent()));
        EXPECT_EQ(face.descent, std::lround(raw.descent()));
        EXPECT_EQ(face.average, std::lround(raw.averageCharWidth()));
        EXPECT_EQ(face.underline_position, raw.underlinePosition());
        // A line is at least one pixel thick: 0.7 from Qt is expected as 1.0, while 2.1 stays.
        // Like the underline position, it is not rounded.
        EXPECT_EQ(face.line_thickness, std::max(1.0, raw.lineThickness()));
        for (int b = 0; b < 256; ++b) {
          const PinnedGlyph qt = QtGlyph(raw, Cp1252(static_cast<unsigned char>(b)));
          const PinnedGlyph& mine = face.Byte(static_cast<unsigned char>(b));
          EXPECT_EQ(mine.index, qt.index) << "byte " << b;
          EXPECT_EQ(mine.advance, qt.advance) << "byte " << b;
        }
        for (char32_t cp : kOthers) {
          // run_face is null when the face has the character itself, and Qt's reading of that same
          // face is then used.
          const PinnedGlyph& mine = face.ForCodePoint(cp);
          // A character the face lacks is measured in the face that holds it.
          const PinnedGlyph qt = QtGlyph(mine.run_face ? QtRawFont(*mine.run_face) : raw, cp);
          EXPECT_EQ(mine.index, qt.index) << "U+" << std::hex << static_cast<unsigned>(cp);
          EXPECT_EQ(mine.advance, qt.advance) << "U+" << std::hex << static_cast<unsigned>(cp);
        }
      }
    }
  }
}

TEST(PinnedFonts, FamiliesArePinnedWhateverTheSpellingOfTheName) {
  PinnedFonts fonts;
  struct Case {
    const char* name;
    TFontStyles style;
    const char* postscript_name;
  } cases[] = {
      {"Times New Roman", 0, "LiberationSerif"},
      {"  times new roman ", fsBold, "LiberationSerif-Bold"},
      {"ARIAL", fsItalic, "LiberationSans-Italic"},
      {"Courier", fsBold | fsItalic, "LiberationMono-BoldItalic"},
      {"courier new", 0, "LiberationMono"},
      {"MS Sans Serif", 0, "LiberationSerif"},
      {"", fsUnderline, "LiberationSerif"},
  };
  for (const Case& c : cases) {
    const PinnedFace& face = fonts.FaceOf(Font{c.name, 10, c.style});
    EXPECT_EQ(face.postscript_name, c.postscript_name) << c.name;
    EXPECT_EQ(face.pixels, 42);
  }
}

// A canvas that only holds a font.
class FontOnlyCanvas : public Canvas {
 public:
  int TextWidth(std::string_view) override { return 0; }
  int TextHeight(std::string_view) override { return 0; }
  int AverageCharWidth() override { return 0; }

 protected:
  void DoTextOut(int, int, std::string_view) override {}
  void DoRectangle(int, int, int, int) override {}
};

TEST(PinnedFonts, TheFaceOfACanvasFollowsEveryChangeOfItsFont) {
  FontOnlyCanvas a, b;
  // The two fonts are equal, yet their serials differ, so a serial tells one canvas's font from
  // another's.
  EXPECT_NE(a.FontSerial(), b.FontSerial());
  PinnedFonts fonts;
  // The address is kept and compared after more faces have been asked for, so PinnedFonts must not
  // move a face once it has handed it out.
  const PinnedFace* serif = &fonts.FaceOf(a);
  EXPECT_EQ(serif->postscript_name, "LiberationSerif");
  // Setting what the font already has changes nothing.
  const std::uint64_t serial = a.FontSerial();
  // These are the values the canvas starts with. The serial must stay, as a new one would announce
  // a change that did not happen.
  a.SetFontName("Times New Roman");
  a.SetFontSize(10);
  a.SetFontStyle(0);
  EXPECT_EQ(a.FontSerial(), serial);
  struct Step {
    const char* name;
    int size;
    TFontStyles style;
    const char* face;
    int pixels;
  } steps[] = {
      {"Courier", 10, 0, "LiberationMono", 42},
      {"Courier", 10, fsBold, "LiberationMono-Bold", 42},
      {"Courier", 8, fsBold, "LiberationMono-Bold", 33},
      {"Arial", 8, fsBold | fsItalic, "LiberationSans-BoldItalic", 33},
      {"Times New Roman", 10, 0, "LiberationSerif", 42},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.face);
    a.SetFontName(st.name);
    a.SetFontSize(st.size);
    a.SetFontStyle(st.style);
    const PinnedFace& face = fonts.FaceOf(a);
    EXPECT_EQ(face.postscript_name, st.face);
    EXPECT_EQ(face.pixels, st.pixels);
  }
  // Compares addresses: going back to the first font must give the very same face object, not an
  // equal new one.
  EXPECT_EQ(&fonts.FaceOf(a), serif);
  // Another canvas's font, the same fonts object: its own face.
  b.SetFontName("Arial");
  EXPECT_EQ(fonts.FaceOf(b).postscript_name, "LiberationSans");
  // Asking for the face of b in between must not leave a with the sans face.
  EXPECT_EQ(&fonts.FaceOf(a), serif);
}

}  // namespace
}  // namespace qpl::test
