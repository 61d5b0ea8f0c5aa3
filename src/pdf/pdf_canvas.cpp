#include "pdf/pdf_canvas.h"

#include <algorithm>
#include <charconv>

#include "host/utf8.h"
#include "pdf/pdf_writer.h"

namespace qpl {

namespace {

// Appends a byte to an open PDF string.
inline void AppendStringByte(std::string& out, char b) {
  switch (b) {
    case '(':
    case ')':
    case '\\':
      out += '\\';
      out += b;
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    default:
      out += b;
  }
}

// Whether a byte stands for itself in a PDF string.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  plain.fill(true);
  for (unsigned char c : {'(', ')', '\\', '\r', '\n'}) plain[c] = false;
  return plain;
}();

// Puts a byte of an open PDF string at at, as AppendStringByte does; returns
// the end of what it put.
inline char* PutStringByte(char* at, char b) {
  // Most bytes stand for themselves: one look in a table finds them.
  if (kPlainByte[static_cast<unsigned char>(b)]) {
    *at++ = b;
    return at;
  }
  switch (b) {
    case '(':
    case ')':
    case '\\':
      *at++ = '\\';
      *at++ = b;
      break;
    case '\r':
      *at++ = '\\';
      *at++ = 'r';
      break;
    case '\n':
      *at++ = '\\';
      *at++ = 'n';
      break;
    default:
      *at++ = b;
  }
  return at;
}

// Whether the face draws this byte of a UTF-8 text by itself, outside any run
// of another face's or a right-to-left script's characters: an ASCII character
// it holds, not a blank (a blank may stand between two words of a run).
inline bool DrawnAlone(const PinnedFace& face, unsigned char b) {
  if (b >= 0x80 || b == ' ') return false;
  const PinnedGlyph& g = face.Byte(b);
  return g.index != 0 && !g.run_face;
}

// Whether a byte of a UTF-8 text is an ASCII character that the face draws
// alone and that has its code in font already.
inline bool DrawnByCode(const PdfFont& font, unsigned char b) {
  return b < 0x80 && font.ascii_code[b] >= 0;
}

// Appends a two-byte CID to an open PDF string.
inline void AppendCid(std::string& out, std::uint32_t cid) {
  AppendStringByte(out, static_cast<char>((cid >> 8) & 0xFF));
  AppendStringByte(out, static_cast<char>(cid & 0xFF));
}

}  // namespace

int PdfCanvas::TextWidth(std::string_view s) { return faces_.FaceOf(*this).Width(s, Encoding()); }

int PdfCanvas::TextHeight(std::string_view) {
  const PinnedFace& face = faces_.FaceOf(*this);
  return face.ascent + face.descent;
}

int PdfCanvas::AverageCharWidth() { return faces_.FaceOf(*this).average; }

void PdfCanvas::StartPage(std::string& page, int page_points_height) {
  content_ = &page;
  page.clear();
  // Elsewhere than at the paper's corner, or scaled: the page below is moved to
  // the placement's corner and scaled about it.
  if (placement_ != PagePlacement{}) {
    const double s = placement_.scale;
    AppendReal(page, s);
    page += " 0 0 ";
    AppendReal(page, s);
    page += ' ';
    AppendReal(page, placement_.left);
    page += ' ';
    AppendReal(page, page_points_height * (1 - s) - placement_.top);
    page += " cm\n";
  }
  // Device units of the 300 dpi page, origin at the top left corner, y down.
  page += "0.24 0 0 -0.24 0 ";
  AppendInt(page, page_points_height);
  page += " cm\n";
  in_text_ = false;
  string_open_ = false;
  text_font_ = nullptr;
  pen_valid_ = false;
  line_valid_ = false;
}

void PdfCanvas::EndPage() {
  EndText();
  content_ = nullptr;
}

void PdfCanvas::PlaceText(PdfFont& font, int x, int baseline) {
  std::string& out = *content_;
  if (!in_text_) {
    out += "BT\n";
    in_text_ = true;
  }
  // A Tj leaves the text position after its last glyph, by the widths that are
  // the integer advances, so text that continues where the last ended (the next
  // token of a line, in this font or another) needs no new position; in the same
  // font it goes on in the same string.
  const bool continues = pen_valid_ && x == pen_ && baseline == pen_baseline_;
  if (string_open_ && (!continues || text_font_ != &font)) CloseString();
  SelectFont(font);
  if (!continues) MoveTextTo(x, baseline);
  if (!string_open_) {
    out += '(';
    string_open_ = true;
  }
}

void PdfCanvas::DoTextOut(int x, int y, std::string_view s) {
  if (!content_ || s.empty()) return;
  PinnedFace& face = faces_.FaceOf(*this);
  // One-byte codes: Windows-1252 text's bytes themselves, UTF-8 text's characters
  // in the order they come.
  const bool bytes = Encoding() == TextEncoding::Windows1252;
  std::string& out = *content_;
  const int baseline = y + face.ascent;
  int pen = x;
  if (bytes) {
    if (run_.face) FlushRun();
    PdfFont& font = ByteFontOf(face);
    if (makers_ && static_cast<std::size_t>(font.number) > makers_->size())
      makers_->push_back(GetFont());
    PlaceText(font, x, baseline);
    // Mostly bytes the font has drawn before and that stand for themselves in a
    // string: then the text goes in as it is, its widths summed without a branch.
    bool plain = true;
    int advance = 0;
    for (unsigned char b : s) {
      advance += face.Byte(b).advance;
      plain = plain && font.code_cid[b] >= 0 && kPlainByte[b];
    }
    if (plain) {
      out += s;
      pen += advance;
    } else {
      // Written in place: an escaped byte takes two.
      const std::size_t start = out.size();
      out.resize(start + 2 * s.size());
      char* at = out.data() + start;
      for (unsigned char b : s) {
        const PinnedGlyph& g = face.Byte(b);
        font.UseByte(b, g);
        at = PutStringByte(at, static_cast<char>(b));
        pen += g.advance;
      }
      out.resize(static_cast<std::size_t>(at - out.data()));
    }
    pen_valid_ = true;
    pen_ = pen;
    pen_baseline_ = baseline;
  } else {
    PdfFont* font = AssignedFontOf(face);
    std::size_t i = 0;
    while (i < s.size()) {
      if (font && !run_.face && DrawnByCode(*font, static_cast<unsigned char>(s[i]))) {
        // ASCII characters that the face draws alone, their codes known, are
        // their codes in the font's string, one after the other; written in
        // place, an escaped code taking two bytes.
        PlaceText(*font, pen, baseline);
        const std::size_t start = out.size();
        out.resize(start + 2 * (s.size() - i));
        char* at = out.data() + start;
        for (; i < s.size(); ++i) {
          const auto b = static_cast<unsigned char>(s[i]);
          if (!DrawnByCode(*font, b)) break;
          at = PutStringByte(at, static_cast<char>(font->ascii_code[b]));
          pen += face.Byte(b).advance;
        }
        out.resize(static_cast<std::size_t>(at - out.data()));
        pen_valid_ = true;
        pen_ = pen;
        pen_baseline_ = baseline;
        if (i == s.size()) break;
      }
      // The rest, up to a character that no run can hold (one the face draws
      // alone that is not a blank), is shaped as one piece, so that its runs
      // and the blanks between their words stay whole.
      std::size_t end = i;
      do {
        end += utf8::CharLengthAt(s, end);
      } while (end < s.size() && !DrawnAlone(face, static_cast<unsigned char>(s[end])));
      pen = DrawShaped(face, s.substr(i, end - i), font, pen, baseline);
      i = end;
    }
  }
  if ((FontStyle() & fsUnderline) && pen > x) {
    const Rule rule{x, pen, baseline + face.underline_position - face.line_thickness / 2,
                    face.line_thickness};
    // Underlined text that continues the last underlined text extends its bar.
    if (!underlines_.empty() && underlines_.back().right == x &&
        underlines_.back().top == rule.top && underlines_.back().height == rule.height)
      underlines_.back().right = pen;
    else
      underlines_.push_back(rule);
  }
}

int PdfCanvas::DrawShaped(PinnedFace& face, std::string_view s, PdfFont*& font, int pen,
                          int baseline) {
  std::string& out = *content_;
  shaped_.clear();
  face.Shape(s, Encoding(), shaped_);
  for (const ShapedChar& c : shaped_) {
    if (c.run_face) {
      AddToRun(c, pen, baseline);
      pen += c.advance;
      continue;
    }
    if (run_.face && c.code_point == U' ' && baseline == run_.baseline &&
        pen == run_.end + run_.held_width) {
      // A blank between two words of a run belongs to it: a phrase of a
      // right-to-left script is ordered as a whole.
      ++run_.held;
      run_.held_width += c.advance;
      pen += c.advance;
      continue;
    }
    FlushRun();
    if (!font) {
      font = &fonts_.FontOf(face, PdfFonts::Codes::kAssigned);
      if (makers_ && assigned_makers_ && static_cast<std::size_t>(font->number) > makers_->size()) {
        makers_->push_back(GetFont());
        assigned_makers_->push_back(font->number);
      }
      assigned_[assigned_next_] = {&face, font};
      assigned_next_ = (assigned_next_ + 1) % assigned_.size();
    }
    PlaceText(*font, pen, baseline);
    // A code, once given, stays the character's: the ASCII ones are looked up once.
    const bool ascii = c.code_point < font->ascii_code.size();
    int code = ascii ? font->ascii_code[c.code_point] : -1;
    if (code < 0) {
      code = font->CodeOf(c);
      // Kept for the characters the face draws, which the fast path takes.
      if (code >= 0 && ascii && c.glyph != 0)
        font->ascii_code[c.code_point] = static_cast<std::int16_t>(code);
    }
    if (code >= 0) {
      SwitchFont(*font);
      AppendStringByte(out, static_cast<char>(code));
    } else {
      // All 256 codes are taken: the character goes in two-byte CIDs.
      PdfFont& cids = fonts_.FontOf(face, PdfFonts::Codes::kCids);
      SwitchFont(cids);
      AppendCid(out, cids.Use(c));
    }
    if (c.glyph == 0 && !face.missing_glyph_drawn && c.code_point >= 0x20 && c.advance > 2) {
      const int inset = std::max(1, c.advance / 8);
      const double height = face.ascent * 0.7;
      boxes_.push_back(Rule{pen + inset, pen + c.advance - inset, baseline - height, height});
    }
    pen += c.advance;
    pen_valid_ = true;
    pen_ = pen;
    pen_baseline_ = baseline;
  }
  return pen;
}

void PdfCanvas::AddToRun(const ShapedChar& c, int pen, int baseline) {
  if (run_.face == c.run_face && baseline == run_.baseline && pen == run_.end + run_.held_width) {
    run_.text.append(static_cast<std::size_t>(run_.held), U' ');
    run_.end += run_.held_width;
  } else {
    FlushRun();
    run_.face = c.run_face;
    run_.x = pen;
    run_.end = pen;
    run_.baseline = baseline;
  }
  run_.held = 0;
  run_.held_width = 0;
  run_.text += c.code_point;
  run_.end += c.advance;
}

void PdfCanvas::FlushRun() {
  if (!run_.face) return;
  std::string& out = *content_;
  if (!in_text_) {
    out += "BT\n";
    in_text_ = true;
  }
  if (string_open_) CloseString();
  placed_.clear();
  const bool rtl = run_.face->ShapeRun(run_.text, placed_);
  PdfFont& font = fonts_.FontOf(*run_.face, PdfFonts::Codes::kCids);
  // A run from left to right may be reordered (a vowel sign drawn before its
  // consonant): its text is given as written. Text extraction reorders a run
  // from right to left itself from its glyphs, each read back as its character.
  if (!rtl) {
    out += "/Span<</ActualText<FEFF";
    for (char32_t cp : run_.text) AppendUtf16Hex(out, cp);
    out += ">>>BDC\n";
  }
  SelectFont(font);
  // Each glyph at its own place: shaping moves marks off the advances.
  for (const PinnedFace::PlacedGlyph& g : placed_) {
    const char32_t cp = g.cluster < run_.text.size() ? run_.text[g.cluster] : U' ';
    const std::uint32_t cid = font.Use(ShapedChar{g.glyph, g.advance, cp, nullptr});
    out += "1 0 0 -1 ";
    AppendReal(out, run_.x + g.x);
    out += ' ';
    AppendReal(out, run_.baseline - g.y);
    out += " Tm(";
    AppendCid(out, cid);
    out += ")Tj\n";
  }
  if (!rtl) out += "EMC\n";
  pen_valid_ = false;
  // Each glyph's Tm set the line matrix: the next move is a matrix again.
  line_valid_ = false;
  run_.face = nullptr;
  run_.text.clear();
  run_.held = 0;
  run_.held_width = 0;
}

void PdfCanvas::MoveTextTo(int x, int baseline) {
  // Put together on the stack and appended at once: most lines move the text
  // twice, and each move was five appends.
  char move[48];
  char* at = move;
  auto put = [&at](std::string_view s) { at = std::copy(s.begin(), s.end(), at); };
  auto number = [&at, &move](int v) { at = std::to_chars(at, move + sizeof move, v).ptr; };
  if (line_valid_) {
    // Relative to the start of the text object's last line; y is flipped by its matrix.
    number(x - line_x_);
    put(" ");
    number(line_baseline_ - baseline);
    put(" Td");
  } else {
    put("1 0 0 -1 ");
    number(x);
    put(" ");
    number(baseline);
    put(" Tm");
    line_valid_ = true;
  }
  content_->append(move, at);
  line_x_ = x;
  line_baseline_ = baseline;
}

void PdfCanvas::DoRectangle(int left, int top, int right, int bottom) {
  if (!content_) return;
  EndText();
  if (right <= left || bottom <= top) return;
  // Filled white, then outlined 1 unit inside left..right-1, top..bottom-1, as on
  // the classic canvas; it covers what was drawn before it.
  std::string& out = *content_;
  out += "q 1 g 0 G 1 w 2 J 0 j ";
  AppendReal(out, left + 0.5);
  out += ' ';
  AppendReal(out, top + 0.5);
  out += ' ';
  AppendInt(out, right - left - 1);
  out += ' ';
  AppendInt(out, bottom - top - 1);
  out += " re B Q\n";
}

void PdfCanvas::DoLine(int x1, int y1, int x2, int y2, LineStyle style) {
  if (!content_) return;
  EndText();
  std::string& out = *content_;
  out += style == LineStyle::kBold         ? "q 0 G 6 w 1 J "
         : style == LineStyle::kBoldDashed ? "q 0 G 6 w 0 J [18 12] 0 d "
         : style == LineStyle::kDashed     ? "q 0 G 2 w 0 J [12 9] 0 d "
                                           : "q 0 G 2 w 1 J ";
  AppendInt(out, x1);
  out += ' ';
  AppendInt(out, y1);
  out += " m ";
  AppendInt(out, x2);
  out += ' ';
  AppendInt(out, y2);
  out += " l S Q\n";
}

void PdfCanvas::SelectFont(PdfFont& font) {
  if (text_font_ == &font) return;
  std::string& out = *content_;
  // Put together on the stack and appended at once, as a move is.
  char select[48];
  char* at = select;
  auto put = [&at](std::string_view s) { at = std::copy(s.begin(), s.end(), at); };
  auto number = [&at, &select](int v) { at = std::to_chars(at, select + sizeof select, v).ptr; };
  put("/F");
  number(font.number);
  const auto digits = static_cast<std::size_t>(at - select) - 2;
  put(" ");
  number(font.pixels);
  put(" Tf\n");
  if (refs_) refs_->push_back(FontRef{out.size() + 2, digits, font.number});
  out.append(select, at);
  text_font_ = &font;
}

void PdfCanvas::SwitchFont(PdfFont& font) {
  if (text_font_ == &font) return;
  // The text position is where the last glyph left it: the text goes on there.
  CloseString();
  SelectFont(font);
  *content_ += '(';
  string_open_ = true;
}

void PdfCanvas::CloseString() {
  *content_ += ")Tj\n";
  string_open_ = false;
}

void PdfCanvas::EndText() {
  if (!content_) return;
  FlushRun();
  std::string& out = *content_;
  if (string_open_) CloseString();
  if (in_text_) {
    out += "ET\n";
    in_text_ = false;
    text_font_ = nullptr;
    pen_valid_ = false;
    line_valid_ = false;
  }
  // A rule's rectangle, then how it is painted.
  auto rectangle = [&out](const Rule& r, const char* paint) {
    AppendInt(out, r.left);
    out += ' ';
    AppendReal(out, r.top);
    out += ' ';
    AppendInt(out, r.right - r.left);
    out += ' ';
    AppendReal(out, r.height);
    out += paint;
  };
  for (const Rule& r : underlines_) rectangle(r, " re f\n");
  underlines_.clear();
  if (!boxes_.empty()) {
    out += "q 0 G 2 w\n";
    for (const Rule& r : boxes_) rectangle(r, " re S\n");
    out += "Q\n";
    boxes_.clear();
  }
}

}  // namespace qpl
