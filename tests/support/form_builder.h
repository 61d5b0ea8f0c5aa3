/*
 * Calls append to one growing byte string and return the builder, so the order of calls is the
 * layout of the stream. Value writers put a type byte first and then a little-endian or
 * length-prefixed payload, built from Byte, Little, Raw and Short. Property, child, list and
 * collection blocks stay open until the caller asks for their closing zero byte. Stream and
 * Resource wrap a copy of the bytes, so a builder can be read, extended and read again.
 */
#pragma once
// Writes binary form files (a resource header and a component stream) from calls
// that follow the stream's structure:
//
//   FormBuilder b;
//   b.Object("TForm1", "Form1").Prop("Caption").String("Hi").EndProps()
//     .Object("TButton", "Button1").Prop("Left").Int(8).EndProps().EndChildren()
//   .EndChildren();
//   std::string dfm = b.Resource("TFORM1");
//
// Every call appends bytes; nothing is checked, so damaged streams are easy too.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qpl::test {

class FormBuilder {
 public:
  // Object flags.
  static constexpr std::uint8_t kInherited = 0xF1;
  // The flags share the high nibble and differ in one low bit, so they can be or-ed: kInherited |
  // kChildPos is 0xF3.
  static constexpr std::uint8_t kChildPos = 0xF2;
  static constexpr std::uint8_t kInline = 0xF4;

  FormBuilder& Byte(std::uint8_t b) {
    body_ += static_cast<char>(b);
    return *this;
  }
  FormBuilder& Raw(std::string_view bytes) {
    body_ += bytes;
    return *this;
  }
  FormBuilder& Little(std::uint64_t v, int n) {
    // Least significant byte first: Little(0x1234, 2) appends 34 12. n must not exceed 8, since a
    // shift by 64 bits is undefined.
    for (int i = 0; i < n; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  FormBuilder& Short(std::string_view s) {
    // One length byte covers at most 255 characters. An empty s writes a single 0, the same byte
    // that EndProps writes.
    Byte(static_cast<std::uint8_t>(s.size()));
    return Raw(s);
  }

  // An object header: flags byte (0 for none), child position, class and name.
  FormBuilder& Object(std::string_view cls, std::string_view name, std::uint8_t flags = 0,
                      std::optional<std::int64_t> position = std::nullopt) {
    // Zero flags write nothing at all, not a zero byte. The position is independent of the flags
    // here, so a caller who wants both kChildPos and a position passes both.
    if (flags != 0) Byte(flags);
    if (position) Int(*position);
    Short(cls);
    return Short(name);
  }
  FormBuilder& Prop(std::string_view name) { return Short(name); }
  FormBuilder& EndProps() { return Byte(0); }
  FormBuilder& EndChildren() { return Byte(0); }

  // Values.
  FormBuilder& Int(std::int64_t v) {
    // The narrowest encoding wins: Int(8) writes 02 08, while Int(200) is past 127 and writes 03
    // C8 00. Call Int16, Int32 or Int64 directly to force a wider form.
    if (v >= INT8_MIN && v <= INT8_MAX) return Int8(static_cast<std::int8_t>(v));
    if (v >= INT16_MIN && v <= INT16_MAX) return Int16(static_cast<std::int16_t>(v));
    if (v >= INT32_MIN && v <= INT32_MAX) return Int32(static_cast<std::int32_t>(v));
    return Int64(v);
  }
  FormBuilder& Int8(std::int8_t v) { return Byte(2).Little(static_cast<std::uint8_t>(v), 1); }
  FormBuilder& Int16(std::int16_t v) { return Byte(3).Little(static_cast<std::uint16_t>(v), 2); }
  FormBuilder& Int32(std::int32_t v) { return Byte(4).Little(static_cast<std::uint32_t>(v), 4); }
  FormBuilder& Int64(std::int64_t v) { return Byte(19).Little(static_cast<std::uint64_t>(v), 8); }
  FormBuilder& QWord(std::uint64_t v) { return Byte(22).Little(v, 8); }
  // The 80-bit value comes in as its two raw parts because C++ has no portable type for it; 1.0 is
  // mantissa 0x8000000000000000 with sign_exponent 0x3FFF.
  FormBuilder& Extended(std::uint64_t mantissa, std::uint16_t sign_exponent) {
    return Byte(5).Little(mantissa, 8).Little(sign_exponent, 2);
  }
  FormBuilder& Single(float f) {
    std::uint32_t bits;
    // Copying the bits and shifting them out gives the same bytes on any host order: 1.0f is
    // 0x3F800000 and ends as 00 00 80 3F.
    std::memcpy(&bits, &f, 4);
    return Byte(15).Little(bits, 4);
  }
  FormBuilder& Double(double d, std::uint8_t code = 21) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Byte(code).Little(bits, 8);
  }
  FormBuilder& Date(double d) { return Double(d, 17); }
  FormBuilder& Currency(std::int64_t scaled) {
    return Byte(16).Little(static_cast<std::uint64_t>(scaled), 8);
  }
  // An 8-bit string: short up to 255 bytes, long above.
  FormBuilder& String(std::string_view s) {
    if (s.size() <= 255) return Byte(6).Short(s);
    return Byte(12).Little(s.size(), 4).Raw(s);
  }
  // Uses the long form at any size: LString("Hi") starts 0C 02 00 00 00 where String would start
  // 06 02.
  FormBuilder& LString(std::string_view s) { return Byte(12).Little(s.size(), 4).Raw(s); }
  FormBuilder& WString(std::u16string_view s) {
    // The length counts 16-bit units, not bytes or characters, so a surrogate pair counts as two.
    Byte(18).Little(s.size(), 4);
    for (char16_t c : s) Little(c, 2);
    return *this;
  }
  FormBuilder& Utf8(std::string_view s) { return Byte(20).Little(s.size(), 4).Raw(s); }
  FormBuilder& Ident(std::string_view s) { return Byte(7).Short(s); }
  FormBuilder& Bool(bool b) { return Byte(b ? 9 : 8); }
  FormBuilder& Nil() { return Byte(13); }
  FormBuilder& Binary(std::string_view bytes) {
    return Byte(10).Little(bytes.size(), 4).Raw(bytes);
  }
  FormBuilder& Set(std::initializer_list<std::string_view> names) {
    // The set closes itself, unlike List and Collection; an empty one is 0B 00.
    Byte(11);
    for (auto n : names) Short(n);
    return Byte(0);
  }
  FormBuilder& List() { return Byte(1); }
  FormBuilder& EndList() { return Byte(0); }
  FormBuilder& Collection() { return Byte(14); }
  FormBuilder& Item(std::optional<std::int64_t> index = std::nullopt) {
    // The index goes before the byte that opens the item: Item(3) writes 02 03 01, Item() only 01.
    if (index) Int(*index);
    return Byte(1);
  }
  FormBuilder& EndItem() { return Byte(0); }
  FormBuilder& EndCollection() { return Byte(0); }

  const std::string& Body() const { return body_; }
  // The bare component stream.
  std::string Stream() const { return "TPF0" + body_; }
  // The component stream behind a resource header named name.
  std::string Resource(std::string_view name = "TFORM1") const {
    std::string s = "\xFF\x0A";
    // Zero bytes are added as single characters, because appending a literal stops at its first
    // zero.
    s += '\0';
    s += name;
    s += '\0';
    s += "\x30\x10";
    const std::string stream = Stream();
    // The size includes the four bytes of "TPF0" and is written low byte first.
    for (int i = 0; i < 4; ++i) s += static_cast<char>(stream.size() >> (8 * i));
    return s + stream;
  }

 private:
  std::string body_;
};

// n bytes 0, k, 2k, ... (mod 256): binary values that show their byte order.
inline std::string CountingBytes(std::size_t n, unsigned step = 1, unsigned start = 0) {
  std::string s;
  // Values wrap at 256: CountingBytes(4, 100) gives 0, 100, 200, 44.
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((start + i * step) & 0xFF);
  return s;
}

}  // namespace qpl::test
