// The floor of the whole-process comparisons in bench/run.sh: the least a
// program can do to turn a source file into a PDF of the same pages. It reads
// the file, and writes its lines numbered, 57 to an A4 page in a box, in one of
// the standard fonts (nothing to measure, nothing to embed), each page's content
// deflated at the fastest level, and the cross-reference table. No styling, no
// headers, no settings: what is left of qpl-print's time above this one's is the
// price of everything else.
//
//   floor_writer INPUT OUTPUT.pdf
#include <libdeflate.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Reads the whole input into memory, then streams a PDF through Writer, which notes the byte
// offset of each object as it is written. Every page adds two objects, a deflated content stream
// and a page dictionary that refers to it. The page tree and the catalog get their numbers first
// but are written last, when the list of pages is known. End comes after all objects, because its
// table needs their final offsets.
constexpr int kLinesPerPage = 57;

// to_chars writes no terminating null, so the digits are appended by range; 24 bytes hold any
// 64-bit value with its sign.
void AppendInt(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) {}

  // Reserves a number, counted from 1, so that other objects can refer to it before its body
  // exists. Object must fill in the offset before End.
  int NewObject() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  void Object(int number, std::string_view body) {
    offsets_[static_cast<std::size_t>(number - 1)] = written_;
    std::string head;
    AppendInt(head, number);
    head += " 0 obj\n";
    Put(head);
    Put(body);
    Put("\nendobj\n");
  }
  // All output has to pass through here: written_ is the file position from which the offsets are
  // taken.
  void Put(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    written_ += static_cast<long long>(bytes.size());
  }
  void End(int root) {
    // Taken before the table is put out, since startxref must point at the table's first byte.
    const long long xref = written_;
    std::string x = "xref\n0 ";
    // One more than the objects reserved, for entry 0, the head of the free list.
    AppendInt(x, static_cast<long long>(offsets_.size()) + 1);
    x += "\n0000000000 65535 f \n";
    for (long long offset : offsets_) {
      char row[32];
      // A row must be exactly 20 bytes, hence the blank before the newline.
      std::snprintf(row, sizeof row, "%010lld 00000 n \n", offset);
      x += row;
    }
    x += "trailer\n<</Size ";
    AppendInt(x, static_cast<long long>(offsets_.size()) + 1);
    x += "/Root ";
    AppendInt(x, root);
    x += " 0 R>>\nstartxref\n";
    AppendInt(x, xref);
    x += "\n%%EOF\n";
    Put(x);
  }

 private:
  std::FILE* file_;
  long long written_ = 0;
  std::vector<long long> offsets_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_writer INPUT OUTPUT.pdf\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "floor_writer: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "floor_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  // Static because the stream uses it until fclose; setvbuf has to come before the first write.
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  Writer w(out);
  // The bytes above 127 mark the file as binary. The header is 15 bytes, so the font object starts
  // at offset 15.
  w.Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const int catalog = w.NewObject(), pages = w.NewObject(), font = w.NewObject();
  w.Object(font, "<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  std::vector<int> kids;
  std::string content, deflated;
  std::size_t at = 0;
  long long line_number = 0;
  while (at < text.size()) {
    // T* moves down 11 points before each line, so the first baseline is at 789 and the 57th at
    // 173.
    content = "q 0.5 w 28 28 539 786 re S Q\nBT /F1 8 Tf 11 TL 1 0 0 1 36 800 Tm\n";
    for (int line = 0; line < kLinesPerPage && at < text.size(); ++line) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view s(text.data() + at, end - at);
      if (s.ends_with('\r')) s.remove_suffix(1);
      // Without a final newline this passes the end of the text and stops both loops; with one, no
      // empty line is added.
      at = end + 1;
      content += "T*(";
      char number[32];
      std::snprintf(number, sizeof number, "%5lld ", ++line_number);
      content += number;
      for (char c : s) {
        // Unescaped, these would end or alter the PDF string: f(x) is written as f\(x\).
        if (c == '(' || c == ')' || c == '\\') content += '\\';
        content += c;
      }
      content += ")Tj\n";
    }
    content += "ET\n";
    // Grown to the worst case first, then cut to the size the compressor returns.
    deflated.resize(libdeflate_zlib_compress_bound(compressor, content.size()));
    deflated.resize(libdeflate_zlib_compress(compressor, content.data(), content.size(),
                                             deflated.data(), deflated.size()));
    const int stream = w.NewObject();
    std::string head = "<</Length ";
    AppendInt(head, static_cast<long long>(deflated.size()));
    head += "/Filter/FlateDecode>>\nstream\n";
    w.Object(stream, head + deflated + "\nendstream");
    const int page = w.NewObject();
    std::string dict = "<</Type/Page/Parent ";
    AppendInt(dict, pages);
    dict += " 0 R/Resources<</Font<</F1 ";
    AppendInt(dict, font);
    dict += " 0 R>>>>/Contents ";
    AppendInt(dict, stream);
    dict += " 0 R>>";
    w.Object(page, dict);
    kids.push_back(page);
  }
  libdeflate_free_compressor(compressor);
  std::string list = "<</Type/Pages/MediaBox[0 0 595 842]/Count ";
  AppendInt(list, static_cast<long long>(kids.size()));
  list += "/Kids[";
  for (int kid : kids) {
    AppendInt(list, kid);
    list += " 0 R ";
  }
  list += "]>>";
  w.Object(pages, list);
  std::string root = "<</Type/Catalog/Pages ";
  AppendInt(root, pages);
  root += " 0 R>>";
  w.Object(catalog, root);
  w.End(catalog);
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "floor_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
