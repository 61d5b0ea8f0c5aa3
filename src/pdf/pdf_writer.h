#pragma once
// The syntax of a PDF file: numbers and strings as PDF writes them, and the file
// itself (numbered objects, streams, the cross-reference and the trailer) over a
// sink of bytes. Numbers never depend on the user's locale.
//
// Objects are written as they are complete; a number can be taken before its
// object is written (the page tree before the pages), and the cross-reference at
// the end lists every object at the offset it was written at.
//
// A file begun with object streams (PDF 1.5) may pack small objects: they are
// collected, a few hundred at a time, into compressed object streams, and the
// cross-reference is then a compressed stream too. A long listing's pages,
// bookmarks and links are thousands of small dictionaries that compress well.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/pdf_digest.h"

namespace qpl {

// Where the bytes of a file go. Write takes all of them or throws.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// A sink that keeps the bytes in memory.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_ += bytes; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

void AppendInt(std::string& out, long long v);
// A real with at most four decimals, without trailing zeros ("0.24", "842", "-1.5").
void AppendReal(std::string& out, double v);
// Four upper-case hexadecimal digits.
void AppendHex4(std::string& out, unsigned v);
// Two upper-case hexadecimal digits.
void AppendHex2(std::string& out, unsigned v);
// A character as UTF-16 in hexadecimal: four digits, or eight for a surrogate pair.
void AppendUtf16Hex(std::string& out, char32_t cp);
// A text string (of the document information or the outline): UTF-16 with its
// byte order mark, in hexadecimal, "<FEFF...>".
std::string TextString(std::u32string_view s);

// Deflates in into out (replacing it) in the zlib format FlateDecode reads, at a
// level from 1 (the fastest) to 12; throws EInOutError on failure.
void Deflate(std::string_view in, std::string& out, int level);

// The digest of a long file's bytes, taken on a thread of its own as they are
// passed to the sink (pdf_writer.cpp).
class FileDigest;
struct DigestPoint;
class PageCompressor;

class PdfWriter {
 public:
  explicit PdfWriter(ByteSink& sink);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Starts a file with its header; the objects 1 to reserved are numbered for
  // the caller, to be written whenever it likes. With object_streams the file
  // is PDF 1.5 and PutPacked packs.
  void Begin(int reserved, bool object_streams = false);
  // Forgets the file: nothing buffered, no objects.
  void Reset();
  // Numbers a new object.
  int NewObject();
  // Starts object number at the current offset; what follows is its body and
  // its "endobj".
  void BeginObject(int number);
  // Object number whose body is a dictionary (or any other value).
  void PutObject(int number, std::string_view body);
  // The same, packed into an object stream when the file has them. No stream
  // can be packed.
  void PutPacked(int number, std::string_view body);
  // Object number as a stream of deflated data, its dictionary holding Length,
  // Filter and then dict_extra.
  void PutStream(int number, std::string_view dict_extra, std::string_view deflated);
  // Appends bytes; they reach the sink in blocks.
  void Put(std::string_view bytes);
  // Writes what is still to be packed, the cross-reference and the trailer
  // naming the catalog and the document information, and passes everything to
  // the sink. The file's identifier is the digest of the bytes before the
  // cross-reference: the same content gives the same file.
  void End(int root, int info);
  // Passes what is buffered to the sink. When the sink throws, what was
  // buffered is dropped.
  void Flush();

  // Where the next byte goes (while object streams are compressed apart, as
  // below: after those written).
  std::uint64_t Offset() const { return written_ + buffer_.size(); }

  // From now on, object streams are compressed on this many threads of their
  // own while the next objects are collected, and each is written where it
  // would have been written here: anything else written (an object, a stream,
  // the end) first writes the streams before it. 0: those left are written and
  // streams are compressed here again. Reset ends it too.
  void CompressPacksApart(std::size_t workers);
  // How an object stream's content is compressed, wherever it is.
  static void DeflatePack(std::string_view content, std::string& deflated);

  // A point of the file to come back to: its length and its objects.
  struct Mark {
    std::uint64_t offset = 0;
    std::size_t objects = 0;
    // The objects that were waiting to be packed.
    std::vector<int> pack;
    std::string pack_offsets, pack_bodies;
    // The digest up to offset: here, or, once the bytes are digested apart,
    // where that thread keeps it.
    Md5 digest;
    std::shared_ptr<DigestPoint> point;
  };
  // (Not while object streams are compressed apart and some are left.)
  Mark Here() const;
  // Forgets the bytes and the objects that came after mark. Bytes the sink
  // already took are the sink's to drop (down to mark.offset).
  void RewindTo(const Mark& mark);
  int ObjectCount() const { return static_cast<int>(offsets_.size()) - 1; }

 private:
  // Writes the objects collected for packing as one object stream.
  void WritePack();
  // Writes the object streams compressed apart, in order, until no more than
  // keep of them are left.
  void WritePacksApart(std::size_t keep);
  bool PacksApartLeft() const { return packs_written_ != packs_apart_.size(); }
  // The digest of every byte so far.
  Md5 Digest() const;
  // Digests the bytes here again from now on, digest_ being theirs so far.
  void DigestHere(const Md5& digest);

  ByteSink& sink_;
  std::string buffer_;
  std::uint64_t written_ = 0;              // bytes that reached the sink
  std::vector<std::uint64_t> offsets_{0};  // by object number
  bool object_streams_ = false;
  // Where a packed object is: its object stream (0 for none) and its index there.
  struct Packed {
    int stream = 0, index = 0;
  };
  std::vector<Packed> packed_;  // by object number
  std::vector<int> pack_;       // the objects waiting to be packed
  std::string pack_offsets_, pack_bodies_;
  std::string pack_deflated_;  // the last object stream written, its room kept
  // Object streams compressed apart, in order: their numbers and dictionaries.
  std::unique_ptr<PageCompressor> packs_;
  bool writing_packs_ = false;
  std::vector<std::pair<int, std::string>> packs_apart_;
  std::size_t packs_written_ = 0;  // of packs_apart_
  // Of every byte so far while they are digested here: a file's first bytes,
  // until it is long enough for a thread to take them over.
  Md5 digest_;
  std::unique_ptr<FileDigest> digester_;
  bool apart_ = false;  // the bytes that reach the sink go to digester_
};

}  // namespace qpl
