/*
 * Cuts a TrueType font down to the glyphs asked for, and reads metrics and character mappings from
 * a font. TrueTypeSubsetSupported is the gate: the subsetter and the TrueTypeFace constructor look
 * tables up with at(), which throws when one is missing, and take the sizes and counts it checks
 * for granted. The subsetter marks the wanted glyphs and their parts, strips hinting from the
 * outlines, rebuilds the tables that depend on them and then lays out a new file with fresh
 * checksums. Glyph numbers stay as they were, so text already encoded with them still fits the
 * subset. The fixed-point helpers at the end round halves away from zero.
 */
#include "pdf/truetype_subset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

namespace qpl {
namespace {

// Reads big-endian. A read that would run past the end gives 0, so the parsers below can read
// first and check afterwards, and a cut-off table looks like one filled with zeros.
std::uint16_t U16(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                                    static_cast<unsigned char>(b[at + 1]));
}
std::uint32_t U32(std::string_view b, std::size_t at) {
  return (std::uint32_t{U16(b, at)} << 16) | U16(b, at + 2);
}
// Overwrites two bytes in place and does not grow the string, so at + 1 must already lie inside
// it. Bits of v above the low 16 are dropped, which lets callers pass wrapped or negative values.
void Put16(std::string& out, std::size_t at, unsigned v) {
  out[at] = static_cast<char>((v >> 8) & 0xFF);
  out[at + 1] = static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, std::size_t at, std::uint32_t v) {
  Put16(out, at, v >> 16);
  Put16(out, at + 2, v & 0xFFFF);
}
void Append16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void Append32(std::string& out, std::uint32_t v) {
  Append16(out, v >> 16);
  Append16(out, v & 0xFFFF);
}

// Packs the four characters with the first in the top byte, so that numeric order of tags is their
// byte order, the order a font directory is sorted in.
std::uint32_t Tag(const char* t) {
  return (std::uint32_t{static_cast<unsigned char>(t[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(t[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(t[2])} << 8) | static_cast<unsigned char>(t[3]);
}

// The tables written, and those a subset leaves out: hinting, layout and device
// metrics. A font with any other table (outlines of another kind, variations,
// colour, bitmaps) is not ours to subset.
constexpr const char* kWritten[] = {"OS/2", "cmap", "glyf", "head", "hhea",
                                    "hmtx", "loca", "maxp", "name", "post"};
// These are accepted in the input but not copied. Tags are four characters long, so the space in
// "cvt " is part of the tag.
constexpr const char* kLeftOut[] = {"cvt ", "fpgm", "prep", "GDEF", "GPOS", "GSUB", "kern",
                                    "FFTM", "gasp", "hdmx", "LTSH", "VDMX", "PCLT", "DSIG"};

// Maps tags to views into font, which must outlive the result. One record that runs outside the
// file empties the whole map, so callers see either a complete directory or nothing. If a tag
// occurs twice, the later record wins.
std::map<std::uint32_t, std::string_view> Tables(std::string_view font) {
  std::map<std::uint32_t, std::string_view> tables;
  const unsigned count = U16(font, 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t record = 12 + std::size_t{16} * i;
    const std::uint32_t offset = U32(font, record + 8), length = U32(font, record + 12);
    // The length is compared with what remains after offset instead of adding the two, since a
    // 32-bit sum could wrap and pass. The offset test has to come first, or the subtraction itself
    // would wrap.
    if (record + 16 > font.size() || offset > font.size() || length > font.size() - offset)
      return {};
    tables[U32(font, record)] = font.substr(offset, length);
  }
  return tables;
}

// The Unicode blocks of OS/2's ulUnicodeRange bits, as the OpenType
// specification lists them: first and last character of each block, and its bit.
struct UnicodeBlock {
  std::uint32_t first, last;
  unsigned bit;
};
// The search in UnicodeRangeBit needs these sorted and without overlap. Bits may repeat, because
// one bit can cover several blocks: 9 stands for both 0x400-0x4FF and 0x500-0x52F.
constexpr UnicodeBlock kUnicodeBlocks[] = {
    {0x0, 0x7F, 0},        {0x80, 0xFF, 1},       {0x100, 0x17F, 2},     {0x180, 0x24F, 3},
    {0x250, 0x2AF, 4},     {0x2B0, 0x2FF, 5},     {0x300, 0x36F, 6},     {0x370, 0x3FF, 7},
    {0x400, 0x4FF, 9},     {0x500, 0x52F, 9},     {0x530, 0x58F, 10},    {0x590, 0x5FF, 11},
    {0x600, 0x6FF, 13},    {0x700, 0x74F, 71},    {0x750, 0x77F, 13},    {0x780, 0x7BF, 72},
    {0x7C0, 0x7FF, 14},    {0x900, 0x97F, 15},    {0x980, 0x9FF, 16},    {0xA00, 0xA7F, 17},
    {0xA80, 0xAFF, 18},    {0xB00, 0xB7F, 19},    {0xB80, 0xBFF, 20},    {0xC00, 0xC7F, 21},
    {0xC80, 0xCFF, 22},    {0xD00, 0xD7F, 23},    {0xD80, 0xDFF, 73},    {0xE00, 0xE7F, 24},
    {0xE80, 0xEFF, 25},    {0xF00, 0xFFF, 70},    {0x1000, 0x109F, 74},  {0x10A0, 0x10FF, 26},
    {0x1100, 0x11FF, 28},  {0x1200, 0x139F, 75},  {0x13A0, 0x13FF, 76},  {0x1400, 0x167F, 77},
    {0x1680, 0x169F, 78},  {0x16A0, 0x16FF, 79},  {0x1700, 0x177F, 84},  {0x1780, 0x17FF, 80},
    {0x1800, 0x18AF, 81},  {0x1900, 0x194F, 93},  {0x1950, 0x197F, 94},  {0x1980, 0x19DF, 95},
    {0x19E0, 0x19FF, 80},  {0x1A00, 0x1A1F, 96},  {0x1B00, 0x1B7F, 27},  {0x1B80, 0x1BBF, 112},
    {0x1C00, 0x1C4F, 113}, {0x1C50, 0x1C7F, 114}, {0x1D00, 0x1DBF, 4},   {0x1DC0, 0x1DFF, 6},
    {0x1E00, 0x1EFF, 29},  {0x1F00, 0x1FFF, 30},  {0x2000, 0x206F, 31},  {0x2070, 0x209F, 32},
    {0x20A0, 0x20CF, 33},  {0x20D0, 0x20FF, 34},  {0x2100, 0x214F, 35},  {0x2150, 0x218F, 36},
    {0x2190, 0x21FF, 37},  {0x2200, 0x22FF, 38},  {0x2300, 0x23FF, 39},  {0x2400, 0x243F, 40},
    {0x2440, 0x245F, 41},  {0x2460, 0x24FF, 42},  {0x2500, 0x257F, 43},  {0x2580, 0x259F, 44},
    {0x25A0, 0x25FF, 45},  {0x2600, 0x26FF, 46},  {0x2700, 0x27BF, 47},  {0x27C0, 0x27EF, 38},
    {0x27F0, 0x27FF, 37},  {0x2800, 0x28FF, 82},  {0x2900, 0x297F, 37},  {0x2980, 0x2AFF, 38},
    {0x2B00, 0x2BFF, 37},  {0x2C00, 0x2C5F, 97},  {0x2C60, 0x2C7F, 29},  {0x2C80, 0x2CFF, 8},
    {0x2D00, 0x2D2F, 26},  {0x2D30, 0x2D7F, 98},  {0x2D80, 0x2DDF, 75},  {0x2DE0, 0x2DFF, 9},
    {0x2E00, 0x2E7F, 31},  {0x2E80, 0x2FDF, 59},  {0x2FF0, 0x2FFF, 59},  {0x3000, 0x303F, 48},
    {0x3040, 0x309F, 49},  {0x30A0, 0x30FF, 50},  {0x3100, 0x312F, 51},  {0x3130, 0x318F, 52},
    {0x3190, 0x319F, 59},  {0x31A0, 0x31BF, 51},  {0x31C0, 0x31EF, 61},  {0x31F0, 0x31FF, 50},
    {0x3200, 0x32FF, 54},  {0x3300, 0x33FF, 55},  {0x3400, 0x4DBF, 59},  {0x4DC0, 0x4DFF, 99},
    {0x4E00, 0x9FFF, 59},  {0xA000, 0xA4CF, 83},  {0xA500, 0xA63F, 12},  {0xA640, 0xA69F, 9},
    {0xA700, 0xA71F, 5},   {0xA720, 0xA7FF, 29},  {0xA800, 0xA82F, 100}, {0xA840, 0xA87F, 53},
    {0xA880, 0xA8DF, 115}, {0xA900, 0xA92F, 116}, {0xA930, 0xA95F, 117}, {0xAA00, 0xAA5F, 118},
    {0xAC00, 0xD7AF, 56},  {0xD800, 0xDFFF, 57},  {0xE000, 0xF8FF, 60},  {0xF900, 0xFAFF, 61},
    {0xFB00, 0xFB4F, 62},  {0xFB50, 0xFDFF, 63},  {0xFE00, 0xFE0F, 91},  {0xFE10, 0xFE1F, 65},
    {0xFE20, 0xFE2F, 64},  {0xFE30, 0xFE4F, 65},  {0xFE50, 0xFE6F, 66},  {0xFE70, 0xFEFF, 67},
    {0xFF00, 0xFFEF, 68},  {0xFFF0, 0xFFFF, 69},
};

// The bit of ulUnicodeRange for a character of the Basic Multilingual Plane
// (the only ones a format 4 subtable maps), or 128 for none.
unsigned UnicodeRangeBit(std::uint32_t c) {
  const auto* end = std::end(kUnicodeBlocks);
  // Finds the first block that ends at or after c. Blocks have gaps between them, so the start
  // must be checked too: 0x860 lands on the block 0x900-0x97F, which starts after it, and gives
  // 128.
  const auto* block =
      std::lower_bound(std::begin(kUnicodeBlocks), end, c,
                       [](const UnicodeBlock& b, std::uint32_t v) { return b.last < v; });
  return block != end && block->first <= c ? block->bit : 128;
}

// The character-to-glyph pairs of a format 4 subtable whose glyph keep(glyph)
// is true for, by character, with the final segment and characters of glyph 0
// left out.
template <typename Keep>
std::vector<std::pair<std::uint32_t, std::uint32_t>> Format4Pairs(std::string_view sub, Keep keep) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const unsigned length = U16(sub, 2);
  const unsigned segments = U16(sub, 6) / 2;
  // The arrays follow a 14-byte header, with two bytes of padding after the end codes. With 3
  // segments the ends are at 14, the starts at 22, the deltas at 28, the offsets at 34 and the
  // glyph list at 40.
  const std::size_t ends = 14, starts = ends + 2 * std::size_t{segments} + 2;
  const std::size_t deltas = starts + 2 * std::size_t{segments};
  const std::size_t offsets = deltas + 2 * std::size_t{segments};
  const std::size_t glyph_ids = offsets + 2 * std::size_t{segments};
  const std::size_t glyph_count = length > glyph_ids ? (length - glyph_ids) / 2 : 0;
  std::size_t listed = segments;
  // The closing segment at 0xFFFF is a terminator, and Cmap adds its own.
  if (listed && U16(sub, starts + 2 * (listed - 1)) == 0xFFFF) --listed;
  for (std::size_t i = 0; i < listed; ++i) {
    const unsigned start = U16(sub, starts + 2 * i), end = U16(sub, ends + 2 * i);
    const unsigned delta = U16(sub, deltas + 2 * i), range = U16(sub, offsets + 2 * i);
    // c is wider than 16 bits, so the loop also ends when end is 0xFFFF.
    for (unsigned c = start; c <= end; ++c) {
      unsigned glyph = 0;
      if (range == 0) {
        glyph = (c + delta) & 0xFFFF;
      } else {
        // The range offset counts bytes from its own slot in the offsets array, so the slots from
        // i to the end of that array are taken off to get an index into the glyph list. With 3
        // segments, i = 1 and range 4, the first character gives 2 + 0 + 1 - 3 = 0. An offset
        // pointing before the list wraps to a huge index, which the next test catches.
        const std::size_t index = range / 2 + (c - start) + i - segments;
        if (index >= glyph_count) break;
        glyph = U16(sub, glyph_ids + 2 * index);
      }
      if (glyph && keep(glyph)) pairs.emplace_back(c, glyph);
    }
  }
  return pairs;
}

// The one format 4 subtable of a supported font's cmap, or empty.
std::string_view Format4(std::string_view cmap) {
  // Gives up, with an empty view, on a font whose Unicode mapping this code could not reproduce
  // whole: one with variation sequences (format 14), or a Unicode record in a format other than 4.
  std::string_view found;
  const unsigned count = U16(cmap, 2);
  for (unsigned i = 0; i < count; ++i) {
    const unsigned platform = U16(cmap, 4 + 8 * i), encoding = U16(cmap, 6 + 8 * i);
    const std::uint32_t offset = U32(cmap, 8 + 8 * i);
    if (offset + 4 > cmap.size()) return {};
    const unsigned format = U16(cmap, offset);
    const bool unicode = (platform == 0 && (encoding == 3 || encoding == 4)) ||
                         (platform == 3 && (encoding == 1 || encoding == 10));
    if (format == 14) return {};
    if (!unicode) continue;
    const std::string_view sub = cmap.substr(offset, U16(cmap, offset + 2));
    // Several encoding records may share one subtable, which is recognised by its address. Two
    // different Unicode subtables are refused, because the subset writes a single one for all its
    // records.
    if (format != 4 || (!found.empty() && found.data() != sub.data())) return {};
    found = sub;
  }
  return found;
}

// The encoding records of the subset's cmap: those of the Unicode and Windows
// platforms, in the order of the font.
std::vector<std::pair<unsigned, unsigned>> UnicodeRecords(std::string_view cmap) {
  // The platform and encoding test must stay the same as in Format4, since Cmap points each record
  // returned here at the one subtable it writes.
  std::vector<std::pair<unsigned, unsigned>> records;
  const unsigned count = U16(cmap, 2);
  for (unsigned i = 0; i < count; ++i) {
    const unsigned platform = U16(cmap, 4 + 8 * i), encoding = U16(cmap, 6 + 8 * i);
    if ((platform == 0 && (encoding == 3 || encoding == 4)) ||
        (platform == 3 && (encoding == 1 || encoding == 10)))
      records.emplace_back(platform, encoding);
  }
  return records;
}

// The outline table together with its index. The index holds count + 1 entries, so a glyph's end
// is the start of the next one, and equal entries mean a glyph without an outline.
struct Glyf {
  std::string_view glyf, loca;
  bool long_offsets;
  unsigned count;
  std::string_view Glyph(unsigned g) const {
    if (g >= count) return {};
    std::uint32_t from = 0, to = 0;
    if (long_offsets) {
      from = U32(loca, 4 * std::size_t{g});
      to = U32(loca, 4 * std::size_t{g} + 4);
    } else {
      // Short entries store half the byte offset: 0x0010 means byte 32.
      from = 2 * std::uint32_t{U16(loca, 2 * std::size_t{g})};
      to = 2 * std::uint32_t{U16(loca, 2 * std::size_t{g} + 2)};
    }
    // With both tests passed, from is inside the table as well, so substr cannot throw. A damaged
    // entry reads as an empty glyph.
    if (to < from || to > glyf.size()) return {};
    return glyf.substr(from, to - from);
  }
};

// Bits of the flags word that opens a component. They decide how many bytes the component takes
// and whether another one or instructions follow.
constexpr unsigned kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020,
                   kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080, kHaveInstructions = 0x0100;

// Calls f(offset of the component's flags) for each component of a composite glyph.
template <typename F>
void ForEachComponent(std::string_view glyph, F f) {
  // Components start after the contour count and the bounding box, ten bytes in all.
  std::size_t at = 10;
  while (at + 4 <= glyph.size()) {
    const unsigned flags = U16(glyph, at);
    // Flags and glyph number take 4 bytes, the two arguments 4 or 2, and then comes an optional
    // transform. Word arguments with a single scale make 4 + 4 + 2 = 10.
    std::size_t size = 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale)
      size += 2;
    else if (flags & kHaveXYScale)
      size += 4;
    else if (flags & kHaveTwoByTwo)
      size += 8;
    // A component cut off by the end of the glyph is not reported, so f can read or write anywhere
    // within the size it is given.
    if (at + size > glyph.size()) return;
    f(at, size);
    if (!(flags & kMoreComponents)) return;
    at += size;
  }
}

// Marks a glyph and, for a composite, the glyphs it is built from, at any nesting up to the depth
// limit. The limit also ends the recursion when a composite refers back to itself. Glyph numbers
// past the count are ignored, so kept must hold glyf.count entries.
void AddWithParts(const Glyf& glyf, unsigned g, std::vector<bool>& kept, int depth) {
  if (g >= glyf.count) return;
  kept[g] = true;
  const std::string_view glyph = glyf.Glyph(g);
  // A contour count of zero or more means a simple glyph, which has no parts to follow. The count
  // is signed, hence the cast.
  if (depth > 6 || glyph.size() < 10 || static_cast<std::int16_t>(U16(glyph, 0)) >= 0) return;
  ForEachComponent(glyph, [&](std::size_t at, std::size_t) {
    AddWithParts(glyf, U16(glyph, at + 2), kept, depth + 1);
  });
}

// A glyph as the subset holds it: the hinting instructions and any padding
// after the outline left out.
std::string Unhinted(std::string_view glyph) {
  if (glyph.size() < 10) return {};
  const int contours = static_cast<std::int16_t>(U16(glyph, 0));
  if (contours < 0) {
    std::size_t end = glyph.size();
    // Instructions of a composite come after its last component, so the end of that component is
    // where to cut.
    ForEachComponent(glyph, [&](std::size_t at, std::size_t size) {
      if (!(U16(glyph, at) & kMoreComponents) && (U16(glyph, at) & kHaveInstructions))
        end = at + size;
    });
    std::string out(glyph.substr(0, end));
    // With the instructions gone their flag has to go too, or a reader would look for an
    // instruction count after the last component. The flags are rewritten while the same bytes are
    // being walked. That works because the length does not change and the walker has read a
    // component's flags before calling.
    ForEachComponent(out, [&](std::size_t at, std::size_t) {
      Put16(out, at, U16(out, at) & ~kHaveInstructions);
    });
    return out;
  }
  if (contours == 0) return {};
  // Ten header bytes, then one two-byte end point for each contour: with 2 contours the
  // instruction count is at 14. The last end point is the index of the last point, so one more is
  // the number of points.
  const std::size_t instructions_at = 10 + 2 * std::size_t(contours);
  if (glyph.size() < instructions_at + 2) return {};  // cut short: no outline to keep
  const unsigned points = U16(glyph, instructions_at - 2) + 1u;
  const std::size_t flags_at = instructions_at + 2 + U16(glyph, instructions_at);
  // The outline's real end: its flags, then its x and y coordinates.
  std::size_t at = flags_at, xs = 0, ys = 0;
  // Adds up how many bytes the coordinates take, without decoding them. A flag with bit 0x08 is
  // followed by a repeat count: flag 0x09 with count 3 stands for 4 points, and as each of its
  // coordinates takes two bytes, xs and ys both grow by 8.
  for (unsigned p = 0; p < points && at < glyph.size();) {
    const unsigned flag = static_cast<unsigned char>(glyph[at++]);
    unsigned repeat = 1;
    if (flag & 0x08) {
      if (at >= glyph.size()) break;
      repeat += static_cast<unsigned char>(glyph[at++]);
    }
    // The short-vector bit means one byte. Without it, the second bit means the coordinate is
    // unchanged and takes no bytes, and otherwise it is a two-byte delta.
    const std::size_t x = (flag & 0x02) ? 1 : (flag & 0x10) ? 0 : 2;
    const std::size_t y = (flag & 0x04) ? 1 : (flag & 0x20) ? 0 : 2;
    xs += x * repeat;
    ys += y * repeat;
    p += repeat;
  }
  // The sum can pass the end of a damaged glyph, so it is held to the bytes present.
  const std::size_t end = std::min(glyph.size(), at + xs + ys);
  std::string out(glyph.substr(0, instructions_at + 2));
  Put16(out, instructions_at, 0);
  if (end > flags_at) out += glyph.substr(flags_at, end - flags_at);
  return out;
}

// Sums big-endian 32-bit words and lets the sum wrap. A last partial word is filled with zeros, so
// bytes 01 02 03 count as 0x01020300, and padding a table with zeros does not change its checksum.
std::uint32_t Checksum(std::string_view b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < b.size() ? static_cast<unsigned char>(b[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// Writes a cmap with one format 4 subtable shared by the font's Unicode records. The pairs must be
// in rising order of character, because both the grouping into segments and the readers' search
// depend on it.
std::string Cmap(std::string_view cmap,
                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
  std::string out;
  // Four zero bytes are version 0 and a record count of 0: a valid header with no mapping.
  if (pairs.empty()) {
    Append32(out, 0);
    return out;
  }
  // Segments are runs of consecutive characters; one whose glyphs run on too
  // is a delta, any other lists its glyphs.
  struct Segment {
    std::size_t first, last;  // indexes into pairs
    // Glyph minus character, or 0 for a segment that lists its glyphs. A run whose glyphs equal
    // its characters also gets 0 and is listed, which maps the same way.
    int delta;
  };
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (segments.empty() || pairs[i].first != pairs[i - 1].first + 1) {
      segments.push_back(
          {i, i, static_cast<int>(pairs[i].second) - static_cast<int>(pairs[i].first)});
      continue;
    }
    Segment& s = segments.back();
    // One break in the glyph run turns the whole segment into a listed one, as delta is not set
    // again afterwards. Characters 0x41 to 0x43 with glyphs 36 to 38 keep the delta -29, written
    // as 0xFFE3.
    if (pairs[i].second != pairs[i - 1].second + 1) s.delta = 0;
    s.last = i;
  }
  // The format requires the last segment to end at 0xFFFF, so one is added unless the characters
  // already reach it.
  const bool final_segment = pairs.back().first != 0xFFFF;
  const unsigned count = static_cast<unsigned>(segments.size()) + (final_segment ? 1 : 0);
  std::string sub;
  Append16(sub, 4);
  Append16(sub, 0);  // length, below
  Append16(sub, 0);  // language
  // Search hints for readers: the largest power of two not above the segment count. For 5 segments
  // the selector is 2, the range 8 and the rest 10 - 8 = 2.
  unsigned selector = 0;
  while ((2u << selector) <= count) ++selector;
  const unsigned range = 2 * (1u << selector);
  Append16(sub, count * 2);
  Append16(sub, range);
  Append16(sub, selector);
  Append16(sub, count * 2 > range ? count * 2 - range : 0);
  for (const Segment& s : segments) Append16(sub, pairs[s.last].first);
  if (final_segment) Append16(sub, 0xFFFF);
  Append16(sub, 0);
  for (const Segment& s : segments) Append16(sub, pairs[s.first].first);
  if (final_segment) Append16(sub, 0xFFFF);
  for (const Segment& s : segments) Append16(sub, static_cast<unsigned>(s.delta) & 0xFFFF);
  // A delta of 1 takes 0xFFFF round to glyph 0, the missing glyph.
  if (final_segment) Append16(sub, 1);
  const std::size_t offsets_at = sub.size();
  sub.append(2 * std::size_t{count}, '\0');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].delta != 0) continue;
    // The next free place, counted in two-byte slots from the start of the offsets array, so the
    // distance from slot i is here - i slots. With 3 segments and nothing listed yet, segment 1
    // gets 2 * (3 - 1) = 4, the inverse of the index sum in Format4Pairs.
    const std::size_t here = (sub.size() - offsets_at) / 2;
    Put16(sub, offsets_at + 2 * i, static_cast<unsigned>(2 * (here - i)));
    for (std::size_t p = segments[i].first; p <= segments[i].last; ++p)
      Append16(sub, pairs[p].second);
  }
  // The length can be filled in only now that the glyph lists are in place.
  Put16(sub, 2, static_cast<unsigned>(sub.size()));

  const auto records = UnicodeRecords(cmap);
  Append16(out, 0);
  Append16(out, static_cast<unsigned>(records.size()));
  for (const auto& [platform, encoding] : records) {
    Append16(out, platform);
    Append16(out, encoding);
    // Relative to the start of the cmap, just past the records: with 2 records, 4 + 16 = 20.
    Append32(out, static_cast<std::uint32_t>(4 + 8 * records.size()));
  }
  return out + sub;
}

// Keeps the records with name ids 0 to 6 in language 0x409, in the font's order, and stores a text
// shared by several records once. A record whose text runs outside the table is dropped.
std::string Name(std::string_view name) {
  struct Record {
    unsigned platform, encoding, language, id;
    std::string_view text;
  };
  std::vector<Record> records;
  const unsigned count = U16(name, 2), strings = U16(name, 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t at = 6 + 12 * std::size_t{i};
    Record r{U16(name, at), U16(name, at + 2), U16(name, at + 4), U16(name, at + 6), {}};
    const std::size_t length = U16(name, at + 8),
                      offset = strings + std::size_t{U16(name, at + 10)};
    if (r.id > 6 || r.language != 0x409 || offset + length > name.size()) continue;
    r.text = name.substr(offset, length);
    records.push_back(r);
  }
  // Each text once; the texts in the reverse order of the records that first
  // name them.
  std::vector<std::string_view> texts;
  for (const Record& r : records)
    if (std::find(texts.begin(), texts.end(), r.text) == texts.end()) texts.push_back(r.text);
  std::string out, pool;
  std::map<std::string_view, std::size_t> offsets;
  for (auto t = texts.rbegin(); t != texts.rend(); ++t) {
    // The views compare by content, so records with equal text find the same offset even if the
    // font stored it twice.
    offsets[*t] = pool.size();
    pool += *t;
  }
  Append16(out, 0);
  Append16(out, static_cast<unsigned>(records.size()));
  Append16(out, static_cast<unsigned>(6 + 12 * records.size()));
  for (const Record& r : records) {
    Append16(out, r.platform);
    Append16(out, r.encoding);
    Append16(out, r.language);
    Append16(out, r.id);
    Append16(out, static_cast<unsigned>(r.text.size()));
    Append16(out, static_cast<unsigned>(offsets[r.text]));
  }
  return out + pool;
}

}  // namespace

// Checks more than the presence of tables: the sizes tested here are what later fixed-offset reads
// and writes rely on. Any table outside the two lists makes the font unsupported, since dropping
// it unseen could change how the font looks.
bool TrueTypeSubsetSupported(std::string_view font) {
  if (U32(font, 0) != 0x00010000) return false;
  const auto tables = Tables(font);
  if (tables.empty()) return false;
  for (const auto& [tag, bytes] : tables) {
    bool known = false;
    for (const char* t : kWritten) known = known || Tag(t) == tag;
    for (const char* t : kLeftOut) known = known || Tag(t) == tag;
    if (!known) return false;
  }
  for (const char* t : kWritten)
    if (!tables.count(Tag(t))) return false;
  const std::string_view head = tables.at(Tag("head")), maxp = tables.at(Tag("maxp"));
  const std::string_view hhea = tables.at(Tag("hhea")), post = tables.at(Tag("post"));
  const std::string_view os2 = tables.at(Tag("OS/2")), name = tables.at(Tag("name"));
  const std::string_view hmtx = tables.at(Tag("hmtx")), loca = tables.at(Tag("loca"));
  if (head.size() != 54 || U16(head, 52) != 0 || U16(head, 50) > 1) return false;
  // The full 32-byte form is needed because the subsetter overwrites hinting fields up to offset
  // 27, and a count of at least one glyph because glyph 0 is kept unconditionally.
  if (maxp.size() != 32 || U32(maxp, 0) != 0x00010000 || U16(maxp, 4) == 0) return false;
  // At least one full metric must exist, since advances are looked up with metrics - 1 as the
  // upper limit.
  if (hhea.size() != 36 || U16(hhea, 34) == 0 || U16(hhea, 34) > U16(maxp, 4)) return false;
  const std::size_t metrics = U16(hhea, 34), glyphs = U16(maxp, 4);
  // Full metrics take 4 bytes, and the glyphs after them have a bearing of 2 bytes. With 100
  // glyphs and 60 metrics that is 240 + 80 = 320 bytes.
  if (hmtx.size() < 4 * metrics + 2 * (glyphs - metrics)) return false;
  if (loca.size() < (glyphs + 1) * (U16(head, 50) ? 4 : 2)) return false;
  if (post.size() < 32 || (U32(post, 0) != 0x00020000 && U32(post, 0) != 0x00030000)) return false;
  // 68 bytes reach just past the last character field, at offset 66, which the subsetter rewrites.
  if (os2.size() < 68 || U16(name, 0) != 0) return false;
  return !Format4(tables.at(Tag("cmap"))).empty();
}

// Gives 0 for a font whose directory cannot be read or that has no maxp, so it can be asked before
// the support check.
unsigned TrueTypeGlyphCount(std::string_view font) {
  const auto tables = Tables(font);
  const auto maxp = tables.find(Tag("maxp"));
  return maxp == tables.end() ? 0 : U16(maxp->second, 4);
}

// The font must have passed TrueTypeSubsetSupported. used is indexed by glyph number. It may be
// shorter than the glyph count, and entries beyond the count are ignored.
std::string TrueTypeSubset(std::string_view font, const std::vector<bool>& used) {
  const auto tables = Tables(font);
  auto table = [&](const char* tag) { return tables.at(Tag(tag)); };
  const std::string_view head = table("head"), hmtx = table("hmtx"), cmap = table("cmap");
  const Glyf glyf{table("glyf"), table("loca"), U16(head, 50) == 1, U16(table("maxp"), 4)};

  // The glyphs kept: those asked for, the missing glyph and their parts.
  const std::size_t asked = std::min<std::size_t>(used.size(), glyf.count);
  std::vector<bool> kept(glyf.count, false);
  AddWithParts(glyf, 0, kept, 0);
  for (std::size_t g = 0; g < asked; ++g)
    if (used[g]) AddWithParts(glyf, static_cast<unsigned>(g), kept, 0);
  // Dropped glyphs below the highest kept one remain as empty entries, and those after it are cut.
  // With glyphs 0, 36 and 40 kept, 41 remain.
  unsigned count = glyf.count;
  while (count > 1 && !kept[count - 1]) --count;

  // The characters of the glyphs asked for.
  const auto pairs =
      Format4Pairs(Format4(cmap), [&](std::uint32_t g) { return g < asked && used[g]; });

  std::vector<std::string> glyphs(count);
  std::size_t padded = 0;
  for (unsigned g = 0; g < count; ++g) {
    if (kept[g]) glyphs[g] = Unhinted(glyf.Glyph(g));
    // Measured as if each glyph were padded to an even length, which short offsets need because
    // they store half the position.
    padded += glyphs[g].size() + glyphs[g].size() % 2;
  }
  // The largest position a short entry can hold is 2 * 0xFFFF = 0x1FFFE, and the end of the last
  // glyph needs an entry too.
  const bool short_offsets = padded < 0x1FFFF;
  std::string glyf_out, loca_out;
  for (unsigned g = 0; g < count; ++g) {
    if (short_offsets)
      Append16(loca_out, static_cast<unsigned>(glyf_out.size() / 2));
    else
      Append32(loca_out, static_cast<std::uint32_t>(glyf_out.size()));
    glyf_out += glyphs[g];
    if (short_offsets && glyphs[g].size() % 2) glyf_out += '\0';
  }
  if (short_offsets)
    Append16(loca_out, static_cast<unsigned>(glyf_out.size() / 2));
  else
    Append32(loca_out, static_cast<std::uint32_t>(glyf_out.size()));
  // A table of no glyphs at all holds one byte, which some readers need.
  if (glyf_out.empty()) glyf_out.assign(1, '\0');

  const unsigned metrics = U16(table("hhea"), 34);
  // Glyphs past the last full metric share its advance. Dropped glyphs report 0, which lets runs
  // of them fold together below.
  auto advance = [&](unsigned g) -> unsigned {
    if (!kept[g]) return 0;
    return U16(hmtx, 4 * std::size_t{std::min(g, metrics - 1)});
  };
  auto bearing = [&](unsigned g) -> unsigned {
    if (!kept[g]) return 0;
    return g < metrics ? U16(hmtx, 4 * std::size_t{g} + 2)
                       : U16(hmtx, 4 * std::size_t{metrics} + 2 * std::size_t{g - metrics});
  };
  // Trailing glyphs with equal advances need only the first one written in full. Advances 600,
  // 500, 500, 500 leave 2 full metrics and two bare bearings.
  unsigned long_metrics = count;
  while (long_metrics > 1 && advance(long_metrics - 1) == advance(long_metrics - 2)) --long_metrics;
  std::string hmtx_out;
  for (unsigned g = 0; g < count; ++g) {
    if (g < long_metrics) Append16(hmtx_out, advance(g));
    Append16(hmtx_out, bearing(g));
  }

  std::string hhea_out(table("hhea"));
  Put16(hhea_out, 34, long_metrics);
  std::string maxp_out(table("maxp"));
  Put16(maxp_out, 4, count);
  Put16(maxp_out, 14, 1);  // zones: the glyph zone only, no twilight
  // Limits for the twilight zone, storage, functions, stack and instructions. With the font
  // programs and glyph instructions gone, none are needed.
  for (std::size_t at = 16; at <= 26; at += 2) Put16(maxp_out, at, 0);
  std::string head_out(head);
  // The file-wide adjustment must be zero while checksums are taken. The real value goes in last.
  Put32(head_out, 8, 0);
  Put16(head_out, 50, short_offsets ? 0 : 1);
  // Version 3 says that there are no glyph names, so the 32-byte header is the whole table.
  std::string post_out(table("post").substr(0, 32));
  Put32(post_out, 0, 0x00030000);

  std::string os2_out(table("OS/2"));
  std::array<std::uint32_t, 4> ranges{};
  for (const auto& pair : pairs) {
    const unsigned bit = UnicodeRangeBit(pair.first);
    if (bit < 128) ranges[bit / 32] |= 1u << (bit % 32);
  }
  for (std::size_t i = 0; i < 4; ++i)
    Put32(os2_out, 42 + 4 * i, U32(os2_out, 42 + 4 * i) & ranges[i]);
  // The pairs are in character order, so the ends of the list are the lowest and highest
  // characters. With no pairs both fields are 0xFFFF.
  Put16(os2_out, 64, pairs.empty() ? 0xFFFF : std::min<std::uint32_t>(pairs.front().first, 0xFFFF));
  Put16(os2_out, 66, pairs.empty() ? 0xFFFF : std::min<std::uint32_t>(pairs.back().first, 0xFFFF));

  // Listed in tag order, since the directory is written by walking this array and readers may
  // search it by tag.
  const std::pair<const char*, std::string> out_tables[] = {
      {"OS/2", os2_out},  {"cmap", Cmap(cmap, pairs)}, {"glyf", glyf_out},
      {"head", head_out}, {"hhea", hhea_out},          {"hmtx", hmtx_out},
      {"loca", loca_out}, {"maxp", maxp_out},          {"name", Name(table("name"))},
      {"post", post_out}};
  constexpr std::size_t kCount = std::size(out_tables);

  // The directory by tag, the tables' bytes from the smallest to the largest,
  // each on a four-byte boundary.
  std::array<std::size_t, kCount> order{};
  for (std::size_t i = 0; i < kCount; ++i) order[i] = i;
  // Being stable, the sort keeps tables of equal size in tag order, so the same input gives the
  // same bytes.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return out_tables[a].second.size() < out_tables[b].second.size();
  });
  std::array<std::size_t, kCount> offsets{};
  std::string body;
  // 12 + 160 = 172 bytes, a multiple of four, so aligning within body also aligns within the file.
  const std::size_t directory = 12 + 16 * kCount;
  for (std::size_t i : order) {
    offsets[i] = directory + body.size();
    body += out_tables[i].second;
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  std::string out;
  Append32(out, 0x00010000);
  Append16(out, kCount);
  // The same search hints as in the cmap, here in units of 16-byte records: ten tables give
  // selector 3, range 128 and a rest of 32.
  unsigned selector = 0;
  while ((2u << selector) <= kCount) ++selector;
  Append16(out, 16u << selector);
  Append16(out, selector);
  Append16(out, static_cast<unsigned>(kCount * 16 - (16u << selector)));
  std::size_t head_at = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    Append32(out, Tag(out_tables[i].first));
    Append32(out, Checksum(out_tables[i].second));
    Append32(out, static_cast<std::uint32_t>(offsets[i]));
    Append32(out, static_cast<std::uint32_t>(out_tables[i].second.size()));
    if (out_tables[i].first == std::string_view("head")) head_at = offsets[i];
  }
  out += body;
  // Sets the adjustment so that the words of the finished file sum to the constant the format
  // prescribes. It has to follow all other writes, since a later change would upset the sum.
  Put32(out, head_at + 8, 0xB1B0AFBAu - Checksum(out));
  return out;
}

namespace {

std::int16_t S16(std::string_view b, std::size_t at) {
  return static_cast<std::int16_t>(U16(b, at));
}

}  // namespace

// Stricter than the subset check: the units per em must not be zero, and glyph 0 must not be a
// composite. Meant to be asked before constructing a face, whose table lookups throw on a missing
// table.
bool TrueTypeFace::Readable(std::string_view font) {
  if (!TrueTypeSubsetSupported(font)) return false;
  const auto tables = Tables(font);
  const Glyf glyf{tables.at(Tag("glyf")), tables.at(Tag("loca")),
                  U16(tables.at(Tag("head")), 50) == 1, U16(tables.at(Tag("maxp")), 4)};
  const std::string_view missing = glyf.Glyph(0);
  return U16(tables.at(Tag("head")), 18) != 0 && (missing.size() < 10 || S16(missing, 0) >= 0);
}

TrueTypeFace::TrueTypeFace(std::string_view font) {
  const auto tables = Tables(font);
  const std::string_view head = tables.at(Tag("head")), hhea = tables.at(Tag("hhea"));
  const std::string_view os2 = tables.at(Tag("OS/2")), post = tables.at(Tag("post"));
  cmap4_ = Format4(tables.at(Tag("cmap")));
  hmtx_ = tables.at(Tag("hmtx"));
  glyphs_ = U16(tables.at(Tag("maxp")), 4);
  metrics_ = U16(hhea, 34);
  units_per_em_ = U16(head, 18);
  ascender_ = S16(hhea, 4);
  descender_ = S16(hhea, 6);
  // Falls back to the OS/2 typographic values, then to its Windows ones, when the heights before
  // them are both zero. The Windows descent is stored as a positive distance, so it is negated to
  // match the others. An OS/2 table too short for these fields reads as zeros.
  if (ascender_ == 0 && descender_ == 0) {
    ascender_ = S16(os2, 68);
    descender_ = S16(os2, 70);
    if (ascender_ == 0 && descender_ == 0) {
      ascender_ = U16(os2, 74);
      descender_ = -static_cast<int>(U16(os2, 76));
    }
  }
  underline_thickness_ = S16(post, 10);
  // Moves the stored position down by half the thickness, so the thickness must be read first:
  // -100 with thickness 50 gives -125.
  underline_position_ = S16(post, 8) - underline_thickness_ / 2;
  average_width_ = S16(os2, 2);
  const Glyf glyf{tables.at(Tag("glyf")), tables.at(Tag("loca")), U16(head, 50) == 1, glyphs_};
  const std::string_view missing = glyf.Glyph(0);
  missing_glyph_outline_ = missing.size() >= 10 && S16(missing, 0) > 0;
}

// Looks a character up by binary search over the segment ends, which relies on the subtable being
// sorted. Glyph 0 is the answer for whatever cannot be mapped: characters above 0xFFFF, gaps
// between segments, and glyph numbers the font does not have.
unsigned TrueTypeFace::GlyphOf(char32_t c) const {
  if (c > 0xFFFF) return 0;
  const unsigned segments = U16(cmap4_, 6) / 2;
  const std::size_t ends = 14, starts = ends + 2 * std::size_t{segments} + 2;
  const std::size_t deltas = starts + 2 * std::size_t{segments};
  const std::size_t offsets = deltas + 2 * std::size_t{segments};
  // The first segment that ends at or after c.
  std::size_t low = 0, high = segments;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (U16(cmap4_, ends + 2 * mid) < c)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == segments || U16(cmap4_, starts + 2 * low) > c) return 0;
  const unsigned delta = U16(cmap4_, deltas + 2 * low), range = U16(cmap4_, offsets + 2 * low);
  unsigned glyph = 0;
  if (range == 0) {
    glyph = (c + delta) & 0xFFFF;
  } else {
    // The byte address follows from the offset's own slot. With 3 segments, segment 1, range 4 and
    // a character 2 past the start: 34 + 2 + 4 + 4 = 44, the third entry of the list at 40.
    const std::size_t at =
        offsets + 2 * low + range + 2 * std::size_t{c - U16(cmap4_, starts + 2 * low)};
    if (at + 2 > cmap4_.size()) return 0;
    glyph = U16(cmap4_, at);
    // A listed 0 means missing and must stay 0, so the delta is left off.
    if (glyph) glyph = (glyph + delta) & 0xFFFF;
  }
  return glyph < glyphs_ ? glyph : 0;
}

// Glyphs past the last full metric share its advance. metrics_ must be at least 1, or the
// subtraction would wrap.
unsigned TrueTypeFace::Advance(unsigned glyph) const {
  return U16(hmtx_, 4 * std::size_t{std::min(glyph, metrics_ - 1)});
}

// Multiplies by a 16.16 factor. Taking 1 off for negative products makes halves round away from
// zero in both directions: 1.5 (0x18000) times 3 gives 5, and -1.5 times 3 gives -5.
long FixedMultiply(long a, long b) {
  const long long ab = static_cast<long long>(a) * b;
  return static_cast<long>((ab + 0x8000 - (ab < 0 ? 1 : 0)) >> 16);
}

// The quotient in 16.16, worked out on magnitudes so that rounding is the same for both signs: 1 /
// 3 is (65536 + 1) / 3 = 21845. Dividing by zero gives 0x7FFFFFFF with the sign of a.
long FixedDivide(long a, long b) {
  const bool negative = (a < 0) != (b < 0);
  const unsigned long long ua = static_cast<unsigned long long>(a < 0 ? -a : a);
  const unsigned long long ub = static_cast<unsigned long long>(b < 0 ? -b : b);
  const unsigned long long q = ub > 0 ? ((ua << 16) + (ub >> 1)) / ub : 0x7FFFFFFFULL;
  return negative ? -static_cast<long>(q) : static_cast<long>(q);
}

// a * b / c with the product kept in 64 bits and rounded once, at the division: 7 * 3 / 2 is (21 +
// 1) / 2 = 11, and -7 gives -11. A zero c gives 0x7FFFFFFF with the sign the product would have.
long MultiplyDivide(long a, long b, long c) {
  const bool negative = ((a < 0) != (b < 0)) != (c < 0);
  const unsigned long long ua = static_cast<unsigned long long>(a < 0 ? -a : a);
  const unsigned long long ub = static_cast<unsigned long long>(b < 0 ? -b : b);
  const unsigned long long uc = static_cast<unsigned long long>(c < 0 ? -c : c);
  const unsigned long long d = uc > 0 ? (ua * ub + (uc >> 1)) / uc : 0x7FFFFFFFULL;
  return negative ? -static_cast<long>(d) : static_cast<long>(d);
}

}  // namespace qpl
