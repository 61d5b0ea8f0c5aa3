#include "pdf/pdf_writer.h"

#include <libdeflate.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "pdf/page_compressor.h"

namespace qpl {

namespace {

// An unsigned number of at least width digits, padded with zeros.
void AppendPadded(std::string& out, unsigned long long v, std::size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto digits = static_cast<std::size_t>(r.ptr - buf);
  if (digits < width) out.append(width - digits, '0');
  out.append(buf, digits);
}

}  // namespace

void AppendInt(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Never through the C library's formatting: a decimal comma of the user's
// locale would break the syntax.
void AppendReal(std::string& out, double v) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  while (s.ends_with('0')) s.remove_suffix(1);
  if (s.ends_with('.')) s.remove_suffix(1);
  if (s == "-0") s = "0";
  out += s;
}

void AppendHex4(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789ABCDEF";
  out += kHex[(v >> 12) & 15];
  out += kHex[(v >> 8) & 15];
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void AppendHex2(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789ABCDEF";
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

void AppendUtf16Hex(std::string& out, char32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    AppendHex4(out, 0xD800 + static_cast<unsigned>(cp >> 10));
    AppendHex4(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
  } else {
    AppendHex4(out, static_cast<unsigned>(cp));
  }
}

std::string TextString(std::u32string_view s) {
  std::string out = "<FEFF";
  for (char32_t c : s) AppendUtf16Hex(out, c);
  out += '>';
  return out;
}

void Deflate(std::string_view in, std::string& out, int level) {
  // A compressor per level and thread, made once: making one costs more than
  // compressing a page.
  struct Compressor {
    libdeflate_compressor* c = nullptr;
    ~Compressor() { libdeflate_free_compressor(c); }
  };
  thread_local Compressor compressors[13];
  if (level < 1) level = 1;
  if (level > 12) level = 12;
  Compressor& compressor = compressors[level];
  if (!compressor.c) compressor.c = libdeflate_alloc_compressor(level);
  if (!compressor.c) throw EInOutError("Cannot compress the PDF content (out of memory)");
  out.resize(libdeflate_zlib_compress_bound(compressor.c, in.size()));
  const std::size_t length =
      libdeflate_zlib_compress(compressor.c, in.data(), in.size(), out.data(), out.size());
  if (length == 0) throw EInOutError("Cannot compress the PDF content");
  out.resize(length);
}

// ---------------------------------------------------------------------------
// PdfWriter

namespace {
// Objects of one object stream: enough for the dictionaries to compress well,
// few enough that a reader finds one without unpacking much.
constexpr std::size_t kPackedPerStream = 200;
// An object stream that reaches this size is written: it holds the link lists
// of pages full of links (a cross-reference has one for every use).
constexpr std::size_t kLargePack = std::size_t{128} * 1024;
// A stream of the file's structure this long (the dictionaries of a few hundred
// pages or bookmarks, the cross-reference of a long listing) takes the fastest
// level: level 6 packs it about a tenth smaller in two and a half times the
// time, which a long listing's structure costs in every hundred pages. A
// shorter one, as a short listing's file holds, takes level 6.
constexpr std::size_t kFastStructure = std::size_t{8} * 1024;
int StructureLevel(std::size_t size) { return size >= kFastStructure ? 1 : 6; }
}  // namespace

// The state of the digest at an offset of the file, filled in once the bytes
// before it are digested.
struct DigestPoint {
  std::uint64_t offset = 0;
  bool filled = false;
  Md5 state;
};

// Digests the bytes handed over in their order on a thread of its own, and
// notes the state at the points asked for.
class FileDigest {
 public:
  ~FileDigest() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // From now on the bytes handed over follow offset, whose digest is state.
  void Start(const Md5& state, std::uint64_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitIdle(lock);
    state_ = state;
    hashed_ = offset;
    points_.clear();
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  // Takes the next bytes; bytes is left empty, with a buffer to reuse.
  void Add(std::string& bytes) {
    std::string chunk;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
      }
      chunk.swap(bytes);
      queued_ += chunk.size();
      queue_.push_back(std::move(chunk));
      // Woken for a block's worth or a few chunks: a document's end passes a
      // short one.
      if (!sleeping_ || (queued_ < kWakeForBytes && queue_.size() < kWakeFor)) return;
      sleeping_ = false;
    }
    work_.notify_one();
  }
  // The state at offset, where the bytes handed over are to reach.
  std::shared_ptr<DigestPoint> Point(std::uint64_t offset) {
    auto point = std::make_shared<DigestPoint>();
    point->offset = offset;
    std::lock_guard<std::mutex> lock(mutex_);
    if (Idle() && offset == hashed_) {
      point->state = state_;
      point->filled = true;
    } else {
      points_.push_back(point);
    }
    return point;
  }
  // The state at a point once Drain has passed it.
  Md5 At(const DigestPoint& point) {
    std::lock_guard<std::mutex> lock(mutex_);
    return point.state;
  }
  // The state once every byte handed over is digested. The points within the
  // bytes that follow them, unflushed, are filled in; the points past them
  // are forgotten.
  Md5 Drain(std::string_view unflushed) {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitIdle(lock);
    Md5 state = state_;
    std::size_t at = 0;
    for (const auto& point : points_) {
      if (point->offset - hashed_ > unflushed.size()) break;
      const auto upto = static_cast<std::size_t>(point->offset - hashed_);
      state.Update(unflushed.substr(at, upto - at));
      at = upto;
      point->state = state;
      point->filled = true;
    }
    points_.clear();
    return state_;
  }

 private:
  bool Idle() const { return queue_.empty() && !busy_; }
  // Under the lock: until every chunk handed over is digested.
  void AwaitIdle(std::unique_lock<std::mutex>& lock) {
    if (Idle()) return;
    if (sleeping_) {
      sleeping_ = false;
      work_.notify_one();
    }
    ++awaiting_;
    done_.wait(lock, [this] { return Idle(); });
    --awaiting_;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<DigestPoint>> reached;
    std::vector<Md5> states;
    for (;;) {
      if (!stop_ && queue_.empty()) {
        sleeping_ = true;
        work_.wait(lock, [this] { return stop_ || !sleeping_; });
      }
      if (stop_) return;
      if (queue_.empty()) continue;
      std::string chunk = std::move(queue_.front());
      queue_.pop_front();
      queued_ -= chunk.size();
      busy_ = true;
      const std::uint64_t start = hashed_, end = start + chunk.size();
      reached.clear();
      while (!points_.empty() && points_.front()->offset <= end) {
        reached.push_back(std::move(points_.front()));
        points_.pop_front();
      }
      Md5 state = state_;
      lock.unlock();
      states.clear();
      std::size_t at = 0;
      for (const auto& point : reached) {
        const std::size_t upto = static_cast<std::size_t>(std::max(point->offset, start) - start);
        state.Update(std::string_view(chunk).substr(at, upto - at));
        at = upto;
        states.push_back(state);
      }
      state.Update(std::string_view(chunk).substr(at));
      chunk.clear();
      lock.lock();
      state_ = state;
      hashed_ = end;
      busy_ = false;
      for (std::size_t i = 0; i < reached.size(); ++i) {
        reached[i]->state = states[i];
        reached[i]->filled = true;
      }
      if (spare_.size() < 4 && chunk.capacity() <= (1u << 20)) spare_.push_back(std::move(chunk));
      if (awaiting_ > 0 && Idle()) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  std::deque<std::shared_ptr<DigestPoint>> points_;  // by offset
  Md5 state_;
  std::uint64_t hashed_ = 0;  // the bytes state_ digests
  bool busy_ = false, stop_ = false;
  // The thread waits for chunks, to be woken once a few are queued.
  static constexpr std::size_t kWakeFor = 4, kWakeForBytes = std::size_t{1} << 16;
  std::size_t queued_ = 0;  // bytes in queue_
  bool sleeping_ = false;
  int awaiting_ = 0;  // threads waiting until all is digested
  std::thread thread_;
};

namespace {
// A file this long has its further bytes digested apart: a shorter one starts
// no thread.
constexpr std::uint64_t kDigestApart = std::uint64_t{256} << 10;

// Whether this process may run on more than one core: on one, a thread of the
// digest's own would only take turns with this one.
bool ManyCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}
}  // namespace

PdfWriter::PdfWriter(ByteSink& sink) : sink_(sink) {}

PdfWriter::~PdfWriter() = default;

Md5 PdfWriter::Digest() const {
  if (!apart_) return digest_;
  Md5 digest = digester_->Drain(buffer_);
  digest.Update(buffer_);
  return digest;
}

void PdfWriter::DigestHere(const Md5& digest) {
  if (apart_) digester_->Drain(buffer_);
  apart_ = false;
  digest_ = digest;
}

void PdfWriter::Reset() {
  buffer_.clear();
  written_ = 0;
  offsets_.assign(1, 0);
  object_streams_ = false;
  packed_.clear();
  pack_.clear();
  pack_offsets_.clear();
  pack_bodies_.clear();
  packs_.reset();
  packs_apart_.clear();
  packs_written_ = 0;
  DigestHere(Md5{});
}

PdfWriter::Mark PdfWriter::Here() const {
  Mark mark{Offset(), offsets_.size(), pack_, pack_offsets_, pack_bodies_, digest_, nullptr};
  if (apart_) mark.point = digester_->Point(mark.offset);
  return mark;
}

void PdfWriter::RewindTo(const Mark& mark) {
  // Streams still compressed apart came after any mark.
  if (packs_) packs_->Clear();
  packs_apart_.clear();
  packs_written_ = 0;
  // Once the bytes so far are digested, every point up to here is known.
  if (apart_) digester_->Drain(buffer_);
  DigestHere(mark.point ? digester_->At(*mark.point) : mark.digest);
  if (mark.offset >= written_) {
    buffer_.resize(static_cast<std::size_t>(mark.offset - written_));
  } else {
    buffer_.clear();
    written_ = mark.offset;
  }
  offsets_.resize(mark.objects);
  // The objects that waited to be packed wait again, wherever a later stream put them.
  if (packed_.size() > mark.objects) packed_.resize(mark.objects);
  pack_ = mark.pack;
  pack_offsets_ = mark.pack_offsets;
  pack_bodies_ = mark.pack_bodies;
  for (int number : pack_)
    if (static_cast<std::size_t>(number) < packed_.size())
      packed_[static_cast<std::size_t>(number)] = Packed{};
}

void PdfWriter::Begin(int reserved, bool object_streams) {
  Reset();
  offsets_.assign(static_cast<std::size_t>(reserved) + 1, 0);
  object_streams_ = object_streams;
  Put(object_streams ? "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n" : "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

int PdfWriter::NewObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size()) - 1;
}

void PdfWriter::BeginObject(int number) {
  WritePacksApart(0);
  offsets_[static_cast<std::size_t>(number)] = Offset();
  std::string head;
  AppendInt(head, number);
  head += " 0 obj\n";
  Put(head);
}

void PdfWriter::PutObject(int number, std::string_view body) {
  BeginObject(number);
  Put(body);
  Put("\nendobj\n");
}

void PdfWriter::PutPacked(int number, std::string_view body) {
  if (!object_streams_) {
    PutObject(number, body);
    return;
  }
  pack_.push_back(number);
  AppendInt(pack_offsets_, number);
  pack_offsets_ += ' ';
  AppendInt(pack_offsets_, static_cast<long long>(pack_bodies_.size()));
  pack_offsets_ += ' ';
  pack_bodies_ += body;
  pack_bodies_ += '\n';
  if (pack_.size() >= kPackedPerStream || pack_bodies_.size() >= kLargePack) WritePack();
}

void PdfWriter::WritePack() {
  if (pack_.empty()) return;
  const int stream = NewObject();
  packed_.resize(offsets_.size());
  for (std::size_t i = 0; i < pack_.size(); ++i)
    packed_[static_cast<std::size_t>(pack_[i])] = Packed{stream, static_cast<int>(i)};
  std::string extra = "/Type/ObjStm/N ";
  AppendInt(extra, static_cast<long long>(pack_.size()));
  extra += "/First ";
  AppendInt(extra, static_cast<long long>(pack_offsets_.size()));
  // The offsets and the bodies in one buffer, and the stream, kept for the
  // next pack: a large pack's fresh memory costs as much as compressing it.
  pack_offsets_ += pack_bodies_;
  if (packs_) {
    packs_apart_.emplace_back(stream, std::move(extra));
    packs_->Submit(pack_offsets_);
    // Those compressed already are written, a few left in flight.
    WritePacksApart(packs_->InFlight());
  } else {
    DeflatePack(pack_offsets_, pack_deflated_);
    PutStream(stream, extra, pack_deflated_);
  }
  pack_.clear();
  pack_offsets_.clear();
  pack_bodies_.clear();
}

void PdfWriter::DeflatePack(std::string_view content, std::string& deflated) {
  Deflate(content, deflated, StructureLevel(content.size()));
}

void PdfWriter::WritePacksApart(std::size_t keep) {
  if (!packs_ || writing_packs_ || !PacksApartLeft()) return;
  // What the streams write goes straight out.
  writing_packs_ = true;
  try {
    packs_->Collect(keep, [this](std::string_view deflated) {
      const auto& [number, dict] = packs_apart_[packs_written_++];
      PutStream(number, dict, deflated);
    });
  } catch (...) {
    writing_packs_ = false;
    throw;
  }
  writing_packs_ = false;
  if (!PacksApartLeft()) {
    packs_apart_.clear();
    packs_written_ = 0;
  }
}

void PdfWriter::CompressPacksApart(std::size_t workers) {
  WritePacksApart(0);
  if (workers == 0)
    packs_.reset();
  else
    packs_ = std::make_unique<PageCompressor>(DeflatePack, workers);
}

void PdfWriter::PutStream(int number, std::string_view dict_extra, std::string_view deflated) {
  BeginObject(number);
  std::string head = "<</Length ";
  AppendInt(head, static_cast<long long>(deflated.size()));
  head += "/Filter/FlateDecode";
  head += dict_extra;
  head += ">>\nstream\n";
  Put(head);
  Put(deflated);
  Put("\nendstream\nendobj\n");
}

void PdfWriter::Put(std::string_view bytes) {
  if (PacksApartLeft()) WritePacksApart(0);
  if (!apart_) digest_.Update(bytes);
  buffer_ += bytes;
  if (buffer_.size() >= (1u << 16)) Flush();
}

void PdfWriter::Flush() {
  if (buffer_.empty()) return;
  try {
    sink_.Write(buffer_);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  written_ += buffer_.size();
  if (apart_) {
    digester_->Add(buffer_);
    return;
  }
  buffer_.clear();
  static const bool many_cores = ManyCores();
  if (written_ >= kDigestApart && many_cores) {
    if (!digester_) digester_ = std::make_unique<FileDigest>();
    digester_->Start(digest_, written_);
    apart_ = true;
  }
}

void PdfWriter::End(int root, int info) {
  if (object_streams_) WritePack();
  WritePacksApart(0);
  // Two equal halves: the file was made once and never changed.
  const std::string digest = HexOf(Digest().Final());
  const std::string id = "/ID[<" + digest + "><" + digest + ">]";
  if (object_streams_) {
    // The cross-reference as a stream: per object its type (0 free, 1 at an
    // offset, 2 packed), the offset or the object stream, and the generation or
    // the index in the stream.
    const int number = NewObject();
    offsets_[static_cast<std::size_t>(number)] = Offset();
    packed_.resize(offsets_.size());
    std::string rows;
    rows.reserve(offsets_.size() * 11);
    auto field = [&rows](std::uint64_t v, int bytes) {
      for (int b = bytes - 1; b >= 0; --b) rows += static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      if (i == 0) {
        field(0, 1);
        field(0, 8);
        field(0xFFFF, 2);
      } else if (packed_[i].stream != 0) {
        field(2, 1);
        field(static_cast<std::uint64_t>(packed_[i].stream), 8);
        field(static_cast<std::uint64_t>(packed_[i].index), 2);
      } else {
        field(1, 1);
        field(offsets_[i], 8);
        field(0, 2);
      }
    }
    std::string extra = "/Type/XRef/Size ";
    AppendInt(extra, static_cast<long long>(offsets_.size()));
    extra += "/W[1 8 2]/Root ";
    AppendInt(extra, root);
    extra += " 0 R/Info ";
    AppendInt(extra, info);
    extra += " 0 R";
    extra += id;
    std::string deflated;
    Deflate(rows, deflated, StructureLevel(rows.size()));
    PutStream(number, extra, deflated);
    std::string tail = "startxref\n";
    AppendInt(tail, static_cast<long long>(offsets_[static_cast<std::size_t>(number)]));
    tail += "\n%%EOF\n";
    Put(tail);
    Flush();
    return;
  }
  const std::uint64_t xref = Offset();
  std::string x = "xref\n0 ";
  AppendInt(x, static_cast<long long>(offsets_.size()));
  x += "\n0000000000 65535 f \n";
  for (std::size_t i = 1; i < offsets_.size(); ++i) {
    AppendPadded(x, offsets_[i], 10);
    x += " 00000 n \n";
  }
  x += "trailer\n<</Size ";
  AppendInt(x, static_cast<long long>(offsets_.size()));
  x += "/Root ";
  AppendInt(x, root);
  x += " 0 R/Info ";
  AppendInt(x, info);
  x += " 0 R";
  x += id;
  x += ">>\nstartxref\n";
  AppendInt(x, static_cast<long long>(xref));
  x += "\n%%EOF\n";
  Put(x);
  Flush();
}

}  // namespace qpl
