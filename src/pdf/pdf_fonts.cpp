/*
 * Collects the glyphs and characters that drawing uses in each font, and at the end writes the
 * fonts into the PDF. FontOf makes one PdfFont per face and kind of codes, and fonts from the same
 * path share a PdfFaceFile; Record notes advances and characters by CID. Write then works from
 * what was recorded, so it has to come after the text is drawn: it embeds the face files first,
 * then the fonts that refer to their descriptors. Font file data is shared by the whole process
 * and guarded by FontFileMutex.
 */
#include "pdf/pdf_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "host/errors.h"
#include "host/file_io.h"
#include "pdf/font_subset.h"
#include "pdf/pdf_writer.h"

namespace qpl {

namespace {

// Big-endian, and 0 past the end, so a field of a missing or short table reads as 0 and callers
// need no check of their own.
unsigned U16(std::string_view t, std::size_t at) {
  if (at + 2 > t.size()) return 0;
  return (static_cast<unsigned char>(t[at]) << 8) | static_cast<unsigned char>(t[at + 1]);
}
int S16(std::string_view t, std::size_t at) { return static_cast<std::int16_t>(U16(t, at)); }
std::uint32_t U32(std::string_view t, std::size_t at) {
  return (static_cast<std::uint32_t>(U16(t, at)) << 16) | U16(t, at + 2);
}

// A table of a TrueType file by its tag; empty when the file has none. Of a
// collection, the table of its first face (the one embedded).
std::string_view SfntTable(std::string_view file, const char (&tag)[5]) {
  // A collection holds the offset of its first face's directory at byte 12. The table offsets read
  // below count from the start of the file in either case, so directory is not added to them.
  const std::size_t directory = file.substr(0, 4) == "ttcf" ? U32(file, 12) : 0;
  const unsigned tables = U16(file, directory + 4);
  for (unsigned i = 0; i < tables; ++i) {
    const std::size_t entry = directory + 12 + 16 * static_cast<std::size_t>(i);
    if (entry + 16 > file.size()) break;
    if (file.compare(entry, 4, tag, 4) != 0) continue;
    const std::size_t offset = U32(file, entry + 8), length = U32(file, entry + 12);
    // Compared by subtraction, after offset is known to be within the file, so that a huge length
    // can't wrap a sum around.
    if (offset > file.size() || length > file.size() - offset) return {};
    return file.substr(offset, length);
  }
  return {};
}

// A font file, mapped once per process for the metrics its descriptor gives;
// compressed on its first embedding as a whole. Mapped rather than read: a few
// of its tables are all most documents look at.
struct FontFileData {
  std::string_view data;  // the file's bytes, mapped for the process
  std::string deflated;
};

// The caller holds FontFileMutex while it calls this and while it uses deflated, as the map is
// shared by the process. The reference stays good when other files are added, since map entries
// don't move. A file that can't be read is not entered, so the next call tries again.
FontFileData& FontFile(const std::string& path) {
  static std::map<std::string, FontFileData> files;
  auto it = files.find(path);
  if (it != files.end()) return it->second;
  const std::string_view data = SharedMappedFile(path, std::size_t{64} << 20);
  if (data.empty()) throw EInOutError("Cannot read the font file " + path);
  return files.emplace(path, FontFileData{data, {}}).first->second;
}

std::mutex& FontFileMutex() {
  static std::mutex mutex;
  return mutex;
}

// The tag that marks the embedded fonts of a file as subsets: six capitals, made
// from the faces and their glyphs, so that the same document gives the same
// bytes. The faces of one file share it: their names differ already, and
// readers that group text by family ("LiberationSerif") still see one family.
class SubsetTag {
 public:
  void Add(const std::string& name, const std::vector<bool>& used) {
    for (unsigned char c : name) Mix(c);
    for (std::size_t g = 0; g < used.size(); ++g)
      if (used[g]) Mix(g);
  }
  std::string Text() const {
    std::uint64_t h = h_;
    std::string tag(6, 'A');
    // Base 26 digits, lowest first: a hash of 27 would give BBAAAA.
    for (char& c : tag) {
      c = static_cast<char>('A' + h % 26);
      h /= 26;
    }
    return tag;
  }

 private:
  void Mix(std::uint64_t v) {  // FNV-1a
    h_ ^= v;
    h_ *= 1099511628211ull;
  }
  std::uint64_t h_ = 14695981039346656037ull;
};

}  // namespace

// Returns the CID to draw c with, noting its advance and character for the width list and the
// ToUnicode map. A character without a glyph gets a CID of its own past the face's last glyph, so
// that it still reads back as itself: in a face of 3000 glyphs the first such character gets 3000,
// the next 3001.
std::uint32_t PdfFont::Record(const ShapedChar& c) {
  std::uint32_t cid = c.glyph;
  if (cid == 0 && c.code_point != 0 && glyphs > 0) {
    auto it = missing.find(c.code_point);
    if (it == missing.end()) {
      const std::uint32_t next = glyphs + static_cast<std::uint32_t>(missing.size());
      // Two-byte CIDs: past the last, the missing characters share glyph 0.
      if (next <= 0xFFFF) it = missing.emplace(c.code_point, next).first;
    }
    if (it != missing.end()) cid = it->second;
  }
  // An advance of -1 marks a CID as unused; 0 is a real width, as a combining mark may have.
  if (cid >= advance.size()) {
    advance.resize(cid + 1, -1);
    unicode.resize(cid + 1, 0);
  }
  if (advance[cid] < 0) {
    advance[cid] = c.advance;
    unicode[cid] = c.code_point;
  } else if (c.code_point < unicode[cid]) {
    // Characters that share a glyph (a blank and a no-break space) read back
    // as the lowest of them, whatever order they came in.
    unicode[cid] = c.code_point;
  }
  return cid;
}

// ---------------------------------------------------------------------------
// PdfFonts

PdfFont& PdfFonts::FontOf(const PinnedFace& face, Codes codes) {
  // Text mostly goes on in the same font, so the last answer is tried before the map. Faces are
  // told apart by address, so they must stay where they are while their fonts are in use.
  if (&face == last_face_ && codes == last_codes_) return *last_font_;
  auto it = by_face_.find({&face, codes});
  if (it == by_face_.end()) {
    auto font = std::make_unique<PdfFont>();
    auto& file = files_[face.path];
    if (!file) {
      file = std::make_unique<PdfFaceFile>();
      file->path = face.path;
      file->name = face.postscript_name;
      file->serif = face.postscript_name.find("Serif") != std::string::npos;
      file->fixed = face.postscript_name.find("Mono") != std::string::npos;
      file->italic = face.postscript_name.find("Italic") != std::string::npos;
      std::lock_guard<std::mutex> lock(FontFileMutex());
      // The glyph count is at byte 4 of maxp. Without that table it is 0, and Record then gives
      // out no CIDs for missing characters.
      file->glyphs = U16(SfntTable(FontFile(face.path).data, "maxp"), 4);
    }
    font->file = file.get();
    font->pixels = face.pixels;
    font->glyphs = file->glyphs;
    // Numbers run from 1 in the order the fonts are made; Write names the font /F with this number
    // in the resources, so page content has to use the same one.
    font->number = static_cast<int>(fonts_.size()) + 1;
    font->one_byte = codes != Codes::kCids;
    font->assigned = codes == Codes::kAssigned;
    fonts_.push_back(std::move(font));
    it = by_face_.emplace(std::make_pair(&face, codes), fonts_.back().get()).first;
  }
  last_face_ = &face;
  last_codes_ = codes;
  last_font_ = it->second;
  return *last_font_;
}

// References that FontOf gave out are dead after this, so whoever keeps some must drop them too,
// as the canvas does in StartFile. The null last_face_ is enough to disarm the shortcut in FontOf,
// whatever last_codes_ still holds.
void PdfFonts::Clear() {
  fonts_.clear();
  files_.clear();
  by_face_.clear();
  last_face_ = nullptr;
  last_font_ = nullptr;
}

std::string PdfFonts::Write(PdfWriter& out) {
  // The glyphs of every size of each face; CIDs past its glyphs show glyph 0.
  std::map<const PdfFaceFile*, std::vector<bool>> used;
  // The tag depends on the glyphs of all the faces, so this loop has to finish before the first
  // name is written.
  SubsetTag tag;
  for (auto& [name, file] : files_) {
    std::vector<bool>& glyphs = used[file.get()];
    glyphs.assign(file->glyphs, false);
    if (!glyphs.empty()) glyphs[0] = true;
    for (const auto& font : fonts_) {
      if (font->file != file.get()) continue;
      // CIDs from the glyph count on stand for missing characters and have no outline to embed;
      // the minimum leaves them out.
      const std::size_t n = std::min<std::size_t>(font->advance.size(), glyphs.size());
      for (std::size_t g = 0; g < n; ++g)
        if (font->advance[g] >= 0) glyphs[g] = true;
    }
    tag.Add(file->name, glyphs);
  }
  // WriteFaceFile sets file->descriptor and this loop sets base_font; WriteFont reads both, so the
  // files go before the fonts.
  for (auto& [name, file] : files_) {
    file->base_font = whole_faces_ ? file->name : tag.Text() + "+" + file->name;
    WriteFaceFile(out, *file, used[file.get()]);
  }
  std::string entries;
  for (const auto& font : fonts_) {
    const int number = WriteFont(out, *font);
    entries += "/F";
    AppendInt(entries, font->number);
    entries += ' ';
    AppendInt(entries, number);
    entries += " 0 R";
  }
  // Entries for a font resource dictionary, such as "/F1 12 0 R/F2 17 0 R".
  return entries;
}

void PdfFonts::WriteFaceFile(PdfWriter& out, PdfFaceFile& file, const std::vector<bool>& used) {
  const int stream = out.NewObject();
  std::string extra = "/Length1 ";
  if (whole_faces_) {
    // Held while deflated is filled, so that two threads don't compress the same file into it at
    // once. The lock ends with this block; the mutex is not recursive and is taken again below.
    std::lock_guard<std::mutex> lock(FontFileMutex());
    FontFileData& data = FontFile(file.path);
    if (data.deflated.empty()) Deflate(data.data, data.deflated, 2);
    AppendInt(extra, static_cast<long long>(data.data.size()));
    out.PutStream(stream, extra, data.deflated);
  } else {
    const std::string subset = SharedFontSubsetter(file.path).Subset(used);
    std::string deflated;
    // Level 6: level 9 took longer for a few bytes less.
    Deflate(subset, deflated, 6);
    AppendInt(extra, static_cast<long long>(subset.size()));
    out.PutStream(stream, extra, deflated);
  }

  std::lock_guard<std::mutex> lock(FontFileMutex());
  const FontFileData& data = FontFile(file.path);

  const std::string_view head = SfntTable(data.data, "head");
  const std::string_view hhea = SfntTable(data.data, "hhea");
  const std::string_view post = SfntTable(data.data, "post");
  const std::string_view os2 = SfntTable(data.data, "OS/2");
  const double em = U16(head, 18) > 0 ? U16(head, 18) : 2048;
  // Font units to thousandths of the em, as descriptors count: 1825 of 2048 becomes 891.
  auto scaled = [&](int v) { return static_cast<long long>(std::lround(v * 1000.0 / em)); };
  const int ascent = S16(hhea, 4), descent = S16(hhea, 6);
  // OS/2 has a capital height only from version 2 on; for older or absent tables the ascent stands
  // in.
  const int cap_height = U16(os2, 0) >= 2 ? S16(os2, 88) : ascent;
  double italic_angle = 0;
  // A signed 16.16 fixed-point number: 0xFFF40000 is -12 degrees, leaning right.
  if (post.size() >= 8) italic_angle = static_cast<std::int32_t>(U32(post, 4)) / 65536.0;
  // Bits are added to this base: a serif italic face gives 32 + 2 + 64 = 98.
  int flags = 32;  // nonsymbolic
  if (file.fixed) flags |= 1;
  if (file.serif) flags |= 2;
  if (file.italic) flags |= 64;

  file.descriptor = out.NewObject();
  std::string d = "<</Type/FontDescriptor/FontName/" + file.base_font + "/Flags ";
  AppendInt(d, flags);
  d += "/FontBBox[";
  AppendInt(d, scaled(S16(head, 36)));
  d += ' ';
  AppendInt(d, scaled(S16(head, 38)));
  d += ' ';
  AppendInt(d, scaled(S16(head, 40)));
  d += ' ';
  AppendInt(d, scaled(S16(head, 42)));
  d += "]/ItalicAngle ";
  AppendReal(d, italic_angle);
  d += "/Ascent ";
  AppendInt(d, scaled(ascent));
  d += "/Descent ";
  AppendInt(d, scaled(descent));
  d += "/CapHeight ";
  AppendInt(d, scaled(cap_height));
  d += "/StemV ";
  AppendInt(d, (file.name.find("Bold") != std::string::npos) ? 120 : 80);
  d += "/FontFile2 ";
  AppendInt(d, stream);
  d += " 0 R>>";
  out.PutPacked(file.descriptor, d);
}

int PdfFonts::WriteFont(PdfWriter& out, const PdfFont& font) {
  // Widths in thousandths of the em: the advance at this size, exactly.
  std::string widths = "[";
  std::string cmap_entries;
  int entries = 0;
  std::string cmap_block;
  // The count stands before its entries in a CMap, so they are gathered in cmap_block first. A
  // block may hold 100 at most: 250 characters are written as 100, 100 and 50.
  auto flush_block = [&] {
    if (entries == 0) return;
    AppendInt(cmap_entries, entries);
    cmap_entries += " beginbfchar\n" + cmap_block + "endbfchar\n";
    cmap_block.clear();
    entries = 0;
  };
  const std::size_t count = font.advance.size();
  // Each run of used CIDs becomes one group, its first CID and then the widths: CIDs 3, 4 and 7
  // give "3[w w]" and "7[w]". The inner loop moves g on, hence no step here.
  for (std::size_t g = 0; g < count;) {
    if (font.advance[g] < 0) {
      ++g;
      continue;
    }
    AppendInt(widths, static_cast<long long>(g));
    widths += '[';
    bool first = true;
    for (; g < count && font.advance[g] >= 0; ++g) {
      if (!first) widths += ' ';
      first = false;
      AppendReal(widths, font.advance[g] * 1000.0 / font.pixels);
      // Text in a one-byte font holds byte codes, not CIDs, so its ToUnicode entries come from
      // code_unicode further down.
      if (font.one_byte) continue;
      cmap_block += '<';
      AppendHex4(cmap_block, static_cast<unsigned>(g));
      cmap_block += "> <";
      AppendUtf16Hex(cmap_block, font.unicode[g]);
      cmap_block += ">\n";
      if (++entries == 100) flush_block();
    }
    widths += "]\n";
  }
  // A one-byte font's codes read back as the characters of their bytes, and
  // its encoding maps each code to its glyph's CID.
  std::string code_block;
  int codes = 0;
  std::string encoding = "/Identity-H";
  if (font.one_byte) {
    std::string cid_entries;
    for (unsigned b = 0; b < 256; ++b) {
      if (font.code_cid[b] < 0) continue;
      cmap_block += '<';
      AppendHex2(cmap_block, b);
      cmap_block += "> <";
      AppendUtf16Hex(cmap_block, font.code_unicode[b]);
      cmap_block += ">\n";
      if (++entries == 100) flush_block();
      code_block += '<';
      AppendHex2(code_block, b);
      code_block += "> ";
      AppendInt(code_block, font.code_cid[b]);
      code_block += '\n';
      if (++codes == 100) {
        cid_entries += "100 begincidchar\n" + code_block + "endcidchar\n";
        code_block.clear();
        codes = 0;
      }
    }
    if (codes > 0) {
      AppendInt(cid_entries, codes);
      cid_entries += " begincidchar\n" + code_block + "endcidchar\n";
    }
    // The font's number keeps the CMap names of one file apart.
    std::string name = "QPL-Bytes-F";
    AppendInt(name, font.number);
    const std::string system = "<</Registry (Adobe) /Ordering (Identity) /Supplement 0>>";
    const std::string bytes_cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo " + system +
        " def\n/CMapName /" + name +
        " def\n/CMapType 1 def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
        cid_entries + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    std::string bytes_deflated;
    Deflate(bytes_cmap, bytes_deflated, 6);
    const int encoding_object = out.NewObject();
    out.PutStream(encoding_object,
                  "/Type/CMap/CMapName/" + name +
                      "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>",
                  bytes_deflated);
    // The blank separates the reference from the key before it; a name such as /Identity-H needs
    // none.
    encoding = " ";
    AppendInt(encoding, encoding_object);
    encoding += " 0 R";
  }
  // Writes out the last, partly filled block; it has to happen before cmap is put together from
  // cmap_entries.
  flush_block();
  widths += ']';

  std::string deflated;
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n" +
      std::string(font.one_byte ? "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                                : "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n") +
      cmap_entries + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  const int to_unicode = out.NewObject();
  Deflate(cmap, deflated, 6);
  out.PutStream(to_unicode, "", deflated);

  // Identity, unless there are CIDs for missing characters: those show glyph 0.
  std::string cid_to_gid = "/Identity";
  // Two bytes for each CID, high byte first: CID 258 gives 01 02, and with 3000 glyphs CID 3001
  // gives 00 00. The CIDs of missing characters thus show the face's missing glyph, while
  // ToUnicode still tells them apart.
  if (!font.missing.empty()) {
    std::string map;
    map.reserve(font.advance.size() * 2);
    for (std::size_t cid = 0; cid < font.advance.size(); ++cid) {
      const std::size_t gid = cid < font.glyphs ? cid : 0;
      map += static_cast<char>((gid >> 8) & 0xFF);
      map += static_cast<char>(gid & 0xFF);
    }
    const int map_object = out.NewObject();
    Deflate(map, deflated, 6);
    out.PutStream(map_object, "", deflated);
    cid_to_gid = " ";
    AppendInt(cid_to_gid, map_object);
    cid_to_gid += " 0 R";
  }

  const int cid_font = out.NewObject();
  std::string c = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + font.file->base_font +
                  "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
                  "/FontDescriptor ";
  AppendInt(c, font.file->descriptor);
  // CIDs outside the width list were not recorded, so the default width of 0 serves for them.
  c += " 0 R/CIDToGIDMap" + cid_to_gid + "/DW 0/W " + widths + ">>";
  out.PutPacked(cid_font, c);

  const int type0 = out.NewObject();
  std::string t = "<</Type/Font/Subtype/Type0/BaseFont/" + font.file->base_font + "/Encoding" +
                  encoding + "/DescendantFonts[";
  AppendInt(t, cid_font);
  t += " 0 R]/ToUnicode ";
  AppendInt(t, to_unicode);
  t += " 0 R>>";
  out.PutPacked(type0, t);
  // The Type0 font is the object pages refer to; it leads to the CID font, and that to the
  // descriptor and the embedded file.
  return type0;
}

}  // namespace qpl
