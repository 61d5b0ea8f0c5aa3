/*
 * Turns a binary form stream into its text form in one forward pass, writing each piece as soon as
 * it is read. After the header, the root object is written by recursion: an object writes its
 * properties and then its child objects, and a property value can be a list or collection that
 * holds further values. The reader's position, the output string and the nesting depth are shared
 * by the whole recursion, so reads must happen exactly in stream order. Input that is cut short or
 * malformed ends the run with an EStreamError, and the text written up to then stays in the
 * output.
 */
#include "formats/form_converter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/form_float.h"
#include "host/errors.h"
#include "host/utf8.h"

namespace qpl {
namespace {

// The byte in front of each value, which fixes how the bytes after it are read. The numbers belong
// to the stream format and cannot be renumbered. vaNull stands before no value: it ends lists,
// collections and child lists.
enum ValueType : std::uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
  vaDouble = 21,
  vaQWord = 22,
};

// vaQWord is left out because it is read unsigned. A code let in here also needs its case in
// Integer, which takes eight bytes for whatever it does not list.
bool IsIntegerType(std::uint8_t code) {
  return code == vaInt8 || code == vaInt16 || code == vaInt32 || code == vaInt64;
}

// Counted in codes of the value (bytes or UTF-16 units), not in characters written: a code written
// as #13 counts as one.
constexpr std::size_t kPieceLength = 64;
constexpr std::size_t kBinaryLineBytes = 32;

// Serves one conversion. It keeps a view of the input and a reference to the output, so both must
// outlive it.
class Converter {
 public:
  Converter(std::string_view input, std::string& output) : in_(input), out_(output) {}

  void Run() {
    ReadHeader();
    Object(0);
    out_ += "\r\n";
  }

 private:
  // The offset is where the reader stands now, so after a bad type byte has been consumed it
  // points one past that byte.
  [[noreturn]] void Fail(const std::string& message) const {
    throw EStreamError(message + " at offset " + std::to_string(in_.Offset()));
  }

  void ReadHeader() {
    if (in_.Left() < 4) Fail("Not a binary form file: too short");
    const std::uint8_t first = in_.Peek("the form header");
    // A first byte of 0xFF means a resource header is wrapped around the stream; without it the
    // signature must come at once.
    if (first == 0xFF) {
      in_.U8("the resource header");
      if (in_.U16("the resource type") != 10)
        Fail("Not a binary form file: resource type is not 10");
      // The resource name is either 0xFF and a 16-bit number or a zero-terminated string. It is
      // read only to get past it.
      if (in_.Peek("the resource name") == 0xFF) {
        in_.U8("the resource name");
        in_.U16("the resource name");
      } else {
        in_.ZeroTerminated("the resource name");
      }
      in_.U16("the resource flags");
      // The size is not used: end markers in the stream say where the form stops.
      in_.U32("the resource size");
    }
    if (in_.Left() < 4 || in_.Bytes(4, "the stream signature") != "TPF0")
      Fail("Not a binary form file: no component stream signature");
  }

  // Each cycle of the recursion passes through here, in Object, List or Collection, so the limit
  // also bounds the call stack on deeply nested input.
  void Enter() {
    if (++depth_ > kMaxFormNesting)
      Fail("Form nesting deeper than " + std::to_string(kMaxFormNesting) + " levels");
  }
  void Leave() { --depth_; }

  void NewLine(int level) {
    out_ += "\r\n";
    out_.append(2 * static_cast<std::size_t>(level), ' ');
  }

  // The reader returns unsigned values; the cast to the signed type of the same width restores the
  // sign, so the byte 0xFF gives -1. The caller has already consumed the type code.
  std::int64_t Integer(std::uint8_t code) {
    switch (code) {
      case vaInt8:
        return static_cast<std::int8_t>(in_.U8("an 8-bit integer"));
      case vaInt16:
        return static_cast<std::int16_t>(in_.U16("a 16-bit integer"));
      case vaInt32:
        return static_cast<std::int32_t>(in_.U32("a 32-bit integer"));
      default:
        return static_cast<std::int64_t>(in_.U64("a 64-bit integer"));
    }
  }

  // An object whose header starts at the current position (indent written).
  void Object(int level) {
    Enter();
    std::uint8_t flags = 0;
    // Flags are optional. Without them this byte is the length of the class name, so it is only
    // peeked at and consumed when its high four bits are all set: 0xF2 means a position follows.
    if ((in_.Peek("an object") & 0xF0) == 0xF0) flags = in_.U8("the object flags");
    bool has_position = (flags & 2) != 0;
    std::int64_t position = 0;
    if (has_position) {
      const std::uint8_t code = in_.U8("the child position");
      if (!IsIntegerType(code)) Fail("Child position is not an integer");
      position = Integer(code);
    }
    const std::string_view class_name = in_.ShortString("the class name");
    const std::string_view name = in_.ShortString("the object name");

    // Bit 0 is tested first, so an object with both bits 0 and 2 set is written as inherited.
    out_ += (flags & 1) ? "inherited " : (flags & 4) ? "inline " : "object ";
    if (!name.empty()) {
      out_ += name;
      out_ += ": ";
    }
    out_ += class_name;
    if (has_position) {
      out_ += " [";
      out_ += std::to_string(position);
      out_ += "]";
    }
    Properties(level + 1);
    // A zero byte in place of a child ends the list. It must be consumed below, or the parent
    // would take it for the end of its own children.
    while (in_.Peek("the end of the child list") != vaNull) {
      NewLine(level + 1);
      Object(level + 1);
    }
    in_.U8("the end of the child list");
    NewLine(level);
    out_ += "end";
    Leave();
  }

  // Name = value lines up to the empty name that ends the list.
  void Properties(int level) {
    for (;;) {
      const std::string_view name = in_.ShortString("a property name");
      if (name.empty()) return;
      NewLine(level);
      out_ += name;
      out_ += " = ";
      Value(level);
    }
  }

  // Writes at the current place in the line; level is the indent of that line and matters only to
  // values that go on over further lines.
  void Value(int level) {
    const std::uint8_t code = in_.U8("a value type");
    switch (code) {
      case vaNull:
        Fail("End marker where a value is expected");
      case vaList:
        List(level);
        return;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64:
        out_ += std::to_string(Integer(code));
        return;
      case vaQWord:
        out_ += std::to_string(in_.U64("a 64-bit unsigned integer"));
        return;
      case vaExtended:
        out_ += FormExtendedText(in_.Bytes(10, "an extended value"));
        return;
      case vaSingle: {
        const std::uint32_t bits = in_.U32("a single value");
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out_ += FormFloatText(f);
        out_ += 's';
        return;
      }
      case vaDate:
      // Both are the same eight bytes of a double; only the suffix d tells a date from a plain
      // number in the text.
      case vaDouble: {
        const std::uint64_t bits = in_.U64("a double value");
        double d;
        std::memcpy(&d, &bits, sizeof d);
        out_ += FormFloatText(d);
        if (code == vaDate) out_ += 'd';
        return;
      }
      case vaCurrency: {
        // The stored integer is written unscaled, with a c after it to mark the type.
        const auto scaled = static_cast<std::int64_t>(in_.U64("a currency value"));
        out_ += FormFloatText(static_cast<long double>(scaled));
        out_ += 'c';
        return;
      }
      case vaString:
        Text8(in_.ShortString("a string"), level);
        return;
      case vaLString: {
        const std::uint32_t length = in_.U32("a long string length");
        Text8(in_.Bytes(length, "a long string"), level);
        return;
      }
      case vaWString: {
        // The count is of two-byte units and is held in 64 bits so that doubling it cannot wrap:
        // 0x80000000 becomes 0x100000000, not 0.
        const std::uint64_t count = in_.U32("a wide string length");
        const std::string_view bytes = in_.Bytes(2 * count, "a wide string");
        units_.resize(count);
        for (std::size_t i = 0; i < count; ++i)
          units_[i] =
              static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
        TextWide(level);
        return;
      }
      case vaUTF8String: {
        const std::uint32_t length = in_.U32("a UTF-8 string length");
        DecodeUtf8(in_.Bytes(length, "a UTF-8 string"));
        TextWide(level);
        return;
      }
      case vaIdent:
        out_ += in_.ShortString("an identifier");
        return;
      case vaFalse:
        out_ += "False";
        return;
      case vaTrue:
        out_ += "True";
        return;
      case vaNil:
        out_ += "nil";
        return;
      case vaBinary: {
        const std::uint32_t length = in_.U32("a binary length");
        Binary(in_.Bytes(length, "binary data"), level);
        return;
      }
      case vaSet:
        Set();
        return;
      case vaCollection:
        Collection(level);
        return;
      default:
        Fail("Unknown value type " + std::to_string(code));
    }
  }

  void List(int level) {
    Enter();
    out_ += '(';
    while (in_.Peek("the end of a list") != vaNull) {
      NewLine(level + 1);
      Value(level + 1);
    }
    in_.U8("the end of a list");
    out_ += ')';
    Leave();
  }

  void Collection(int level) {
    Enter();
    out_ += '<';
    for (;;) {
      // The byte is an end marker, the type code of an optional index, or the list marker that
      // opens the item's properties.
      const std::uint8_t start = in_.Peek("a collection item");
      if (start == vaNull) break;
      NewLine(level + 1);
      out_ += "item";
      if (IsIntegerType(start)) {
        in_.U8("a collection item index");
        out_ += " [";
        out_ += std::to_string(Integer(start));
        out_ += "]";
      }
      if (in_.U8("a collection item") != vaList)
        Fail("Collection item does not start with a list marker");
      // An item takes a nesting level besides the collection's own, so a collection inside an item
      // starts two levels deeper.
      Enter();
      Properties(level + 2);
      NewLine(level + 1);
      out_ += "end";
      Leave();
    }
    in_.U8("the end of a collection");
    out_ += '>';
    Leave();
  }

  void Set() {
    out_ += '[';
    bool first = true;
    for (;;) {
      const std::string_view name = in_.ShortString("a set element");
      if (name.empty()) break;
      if (!first) out_ += ", ";
      out_ += name;
      first = false;
    }
    out_ += ']';
  }

  void Binary(std::string_view bytes, int level) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto hex = [&](std::string_view chunk) {
      const std::size_t at = out_.size();
      out_.resize(at + 2 * chunk.size());
      char* p = out_.data() + at;
      for (char c : chunk) {
        const auto b = static_cast<std::uint8_t>(c);
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 15];
      }
    };
    out_ += '{';
    // Fewer than 32 bytes stay on the value's line; 40 bytes give two lines below it, of 32 and 8
    // bytes.
    if (bytes.size() < kBinaryLineBytes) {
      hex(bytes);
    } else {
      const std::size_t lines = (bytes.size() + kBinaryLineBytes - 1) / kBinaryLineBytes;
      // Two digits a byte, and for each line the line break and the indent of level + 1: 2 + 2 *
      // (level + 1) characters.
      out_.reserve(out_.size() + bytes.size() * 2 +
                   lines * (4 + 2 * static_cast<std::size_t>(level)));
      for (std::size_t at = 0; at < bytes.size(); at += kBinaryLineBytes) {
        NewLine(level + 1);
        hex(bytes.substr(at, kBinaryLineBytes));
      }
    }
    out_ += '}';
  }

  // UTF-8 to UTF-16 units, leniently: a lead byte with all its continuation
  // bytes gives the value they spell, overlong forms and surrogates included;
  // any other byte stands for itself.
  void DecodeUtf8(std::string_view bytes) {
    units_.clear();
    while (!bytes.empty()) {
      const utf8::Sequence q = utf8::Decode(bytes);
      bytes.remove_prefix(q.length);
      const char32_t cp = q.code_point;
      // Above 0xFFFF a code point takes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
      // 0xD83D and 0xDE00.
      if (cp > 0xFFFF) {
        units_.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units_.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        units_.push_back(static_cast<std::uint16_t>(cp));
      }
    }
  }

  // A run of codes quoted: printable ones between quotes, the others as #n.
  template <typename Code, typename Printable>
  void Quoted(const Code* codes, std::size_t n, Printable printable) {
    if (n == 0) {
      out_ += "''";
      return;
    }
    // Tracks whether a quote is open, so that neighbouring codes share one pair: A, 13, 10, B
    // becomes 'A'#13#10'B'.
    bool quoted = false;
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned>(codes[i]);
      if (printable(c)) {
        if (!quoted) out_ += '\'';
        quoted = true;
        out_ += static_cast<char>(c);
      } else {
        if (quoted) out_ += '\'';
        quoted = false;
        out_ += '#';
        out_ += std::to_string(c);
      }
    }
    if (quoted) out_ += '\'';
  }

  // A text value: on the value's line up to 64 codes, else in pieces of 64 on
  // lines of their own one level deeper, joined by " +".
  template <typename Code, typename Printable>
  void Text(const Code* codes, std::size_t n, int level, Printable printable) {
    if (n <= kPieceLength) {
      Quoted(codes, n, printable);
      return;
    }
    // 130 codes give pieces of 64, 64 and 2, with " +" after the first two.
    for (std::size_t at = 0; at < n; at += kPieceLength) {
      NewLine(level + 1);
      Quoted(codes + at, std::min(kPieceLength, n - at), printable);
      if (at + kPieceLength < n) out_ += " +";
    }
  }

  // Bytes from 128 up go between the quotes unchanged, so the output holds them in the input's own
  // encoding. The quote itself (39) is written as #39, never doubled.
  void Text8(std::string_view bytes, int level) {
    Text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), level,
         [](unsigned c) { return c >= 32 && c != 39; });
  }

  // Units above 127 are written as numbers, which keeps the narrowing to char in Quoted from
  // losing anything.
  void TextWide(int level) {
    Text(units_.data(), units_.size(), level,
         [](unsigned c) { return c >= 32 && c <= 127 && c != 39; });
  }

  ByteReader in_;
  std::string& out_;
  int depth_ = 0;
  // Scratch for the wide or UTF-8 string being written; each such value overwrites it, and its
  // memory is reused.
  std::vector<std::uint16_t> units_;
};

}  // namespace

// Appends to output without clearing it first.
void ObjectResourceToText(std::string_view input, std::string& output) {
  Converter(input, output).Run();
}

}  // namespace qpl
