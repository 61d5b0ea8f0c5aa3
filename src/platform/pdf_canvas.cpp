#include "platform/pdf_canvas.h"

#include "platform/pdf_writer.h"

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
  // Device units of the 300 dpi page, origin at the top left corner, y down.
  page += "0.24 0 0 -0.24 0 ";
  AppendInt(page, page_points_height);
  page += " cm\n";
  in_text_ = false;
  string_open_ = false;
  text_font_ = nullptr;
  pen_valid_ = false;
}

void PdfCanvas::EndPage() {
  EndText();
  content_ = nullptr;
}

void PdfCanvas::DoTextOut(int x, int y, std::string_view s) {
  if (!content_ || s.empty()) return;
  PinnedFace& face = faces_.FaceOf(*this);
  // One-byte codes: Windows-1252 text's bytes themselves, UTF-8 text's characters
  // in the order they come.
  const bool bytes = Encoding() == TextEncoding::Windows1252;
  PdfFont& font = fonts_.FontOf(face, bytes ? PdfFonts::Codes::kBytes : PdfFonts::Codes::kAssigned);
  std::string& out = *content_;
  if (!in_text_) {
    out += "BT\n";
    in_text_ = true;
  }
  const int baseline = y + face.ascent;
  // A Tj leaves the text position after its last glyph, by the widths that are
  // the integer advances, so text that continues where the last ended (the next
  // token of a line, in this font or another) needs no new position; in the same
  // font it goes on in the same string.
  const bool continues = pen_valid_ && x == pen_ && baseline == pen_baseline_;
  if (string_open_ && (!continues || text_font_ != &font)) CloseString();
  SelectFont(font);
  if (!continues) {
    out += "1 0 0 -1 ";
    AppendInt(out, x);
    out += ' ';
    AppendInt(out, baseline);
    out += " Tm";
  }
  if (!string_open_) {
    out += '(';
    string_open_ = true;
  }
  int pen = x;
  if (bytes) {
    for (unsigned char b : s) {
      const PinnedGlyph& g = face.Byte(b);
      font.UseByte(b, g);
      AppendStringByte(out, static_cast<char>(b));
      pen += g.advance;
    }
  } else {
    shaped_.clear();
    face.Shape(s, Encoding(), shaped_);
    for (const ShapedChar& c : shaped_) {
      const int code = font.CodeOf(c);
      if (code >= 0) {
        SwitchFont(font);
        AppendStringByte(out, static_cast<char>(code));
      } else {
        // All 256 codes are taken: the character goes in two-byte CIDs.
        PdfFont& cids = fonts_.FontOf(face, PdfFonts::Codes::kCids);
        SwitchFont(cids);
        AppendCid(out, cids.Use(c));
      }
      pen += c.advance;
    }
  }
  pen_valid_ = true;
  pen_ = pen;
  pen_baseline_ = baseline;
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
  out += "/F";
  AppendInt(out, font.number);
  out += ' ';
  AppendInt(out, font.pixels);
  out += " Tf\n";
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
  std::string& out = *content_;
  if (string_open_) CloseString();
  if (in_text_) {
    out += "ET\n";
    in_text_ = false;
    text_font_ = nullptr;
    pen_valid_ = false;
  }
  for (const Rule& r : underlines_) {
    AppendInt(out, r.left);
    out += ' ';
    AppendReal(out, r.top);
    out += ' ';
    AppendInt(out, r.right - r.left);
    out += ' ';
    AppendReal(out, r.height);
    out += " re f\n";
  }
  underlines_.clear();
}

}  // namespace qpl
