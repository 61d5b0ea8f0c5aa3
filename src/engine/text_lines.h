#pragma once
// The lines of text the listings work on: the line buffer and the work lists,
// which the window shows as its memo and list boxes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/utf8.h"

namespace qpl {

// A sequence that grows in pages of a fixed number of elements: growing never
// copies what is there, so an index being built is never held twice.
template <typename T>
class PagedVector {
 public:
  static constexpr unsigned kPageBits = 10;
  static constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t k) { return pages_[k >> kPageBits][k & (kPageSize - 1)]; }
  const T& operator[](std::size_t k) const { return pages_[k >> kPageBits][k & (kPageSize - 1)]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(T value) {
    if ((size_ & (kPageSize - 1)) == 0 && (size_ >> kPageBits) == pages_.size())
      pages_.push_back(std::make_unique<T[]>(kPageSize));
    (*this)[size_++] = value;
  }
  void reserve(std::size_t n) { pages_.reserve((n + kPageSize - 1) >> kPageBits); }
  // Gives back the memory of the pages that hold only elements before k; those
  // elements may no longer be read.
  void ReleaseBefore(std::size_t k) {
    for (std::size_t page = released_; page < (k >> kPageBits) && page < pages_.size(); ++page)
      pages_[page].reset();
    released_ = std::max(released_, std::min(k >> kPageBits, pages_.size()));
  }
  // Makes an empty sequence one of n elements that may not be read, as if
  // ReleaseBefore(n) had given them back.
  void SkipTo(std::size_t n) {
    clear();
    pages_.resize(n >> kPageBits);
    if ((n & (kPageSize - 1)) != 0) pages_.push_back(std::make_unique<T[]>(kPageSize));
    size_ = n;
    released_ = n >> kPageBits;
  }
  // Empties it and gives its memory back.
  void clear() {
    std::vector<std::unique_ptr<T[]>>().swap(pages_);
    size_ = 0;
    released_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> pages_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // the pages before it are given back
};

// An ordered list of 8-bit text lines, duplicates kept (list boxes and the memo).
//
// The texts are kept one after the other in blocks of a fixed size (a text never
// spans two), with a small index of five bytes per line beside them (a line of
// 255 characters or more takes eight more), so that a list of a million lines costs
// little more than their bytes and adding a line allocates nothing but a new block
// or index page now and then. A list can hold a line of another list without
// copying it (AddLineOf): the two then share the block, which lives as long as
// either needs it, and neither changes it in place any more.
class TStrings {
 public:
  // Longest line a reader sees, in characters; characters after it are never
  // seen by a listing. A list of Windows-1252 text cuts its longer lines at
  // kReadLimit bytes itself (TrimToBytes).
  static constexpr std::size_t kReadLimit = 4096;

  TStrings() = default;
  TStrings(const TStrings& other) { *this = other; }
  TStrings& operator=(const TStrings& other);
  TStrings(TStrings&&) noexcept = default;
  TStrings& operator=(TStrings&&) noexcept = default;

  int Count() const { return static_cast<int>(lengths_.size()); }
  bool Empty() const { return lengths_.empty(); }
  void Clear();
  void Add(std::string_view s);
  // Adds line i of source, the same text as Add(source[i]), kept once for both.
  void AddLineOf(const TStrings& source, int i);
  // The same, with a number of the caller's kept beside the line (where it was
  // found, say), so that a list of lines of a file need not copy them to say where
  // they come from.
  void AddLineOf(const TStrings& source, int i, std::uint32_t number);
  // The number line i was added with; 0 for a line added without one.
  std::uint32_t Number(int i) const {
    const std::size_t k = Checked(i);
    return k < numbers_.size() ? numbers_[k] : 0;
  }
  // The text of line i; valid until the list next changes.
  std::string_view operator[](int i) const {
    const std::size_t k = Checked(i);
    return {At(Start(k)), Length(k)};
  }
  void Set(int i, std::string_view s);
  // Cuts every line longer than kReadLimit bytes at kReadLimit bytes: the lines
  // of a file that turned out not to be UTF-8, a byte a character.
  void TrimToBytes();
  // The lines as strings (a copy).
  std::vector<std::string> Items() const;
  // Makes room for lines lines without growing the index on the way.
  void Reserve(std::size_t lines);

  // A list read as a stream, a window moving over a file too long to hold
  // whole: its lines are added with Add only, read near the newest, and the
  // lines behind are given back (ReleaseBefore). Another list that takes one
  // of its lines (AddLineOf) copies the text rather than holding its block.
  // Clear ends it.
  void Stream() { streamed_ = true; }
  // Gives back the memory of the lines before line i of a streamed list: lines
  // before i may no longer be read (operator[] throws std::out_of_range).
  void ReleaseBefore(int i);
  // Makes this list an empty streamed one whose first line will be line i, the
  // lines before it given back: a window over part of a file, whose few lines
  // go into blocks of a sixteenth of the size.
  void StartAt(int i);

 private:
  static constexpr unsigned kBlockBits = 20;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A line's place (its block's number in blocks_ and its offset in it, as one
  // number) is kept in 32 bits and made whole by the lowest place of its group of
  // lines: the places of a group lie within fewer than 4096 blocks of each other,
  // as own texts go into a block no more than kOwnAge blocks older than the newest.
  static constexpr unsigned kGroupBits = 8;
  static constexpr std::size_t kOwnAge = 2048;

  // The first kReadLimit characters, a character of several UTF-8 bytes counted
  // once and never cut (a byte that starts no sequence is one character).
  static std::string_view Limit(std::string_view s) {
    return s.size() > kReadLimit ? s.substr(0, utf8::PrefixOfChars(s, kReadLimit)) : s;
  }
  std::size_t Checked(int i) const;
  std::uint64_t Start(std::size_t k) const {
    const std::uint64_t base = group_low_[k >> kGroupBits];
    return base + static_cast<std::uint32_t>(starts_[k] - static_cast<std::uint32_t>(base));
  }
  const char* At(std::uint64_t place) const {
    return blocks_[static_cast<std::size_t>(place >> kBlockBits)].get() +
           (place & (kBlockSize - 1));
  }
  // A line's length: in lengths_ when below kLong, else in long_lengths_.
  static constexpr std::uint8_t kLong = 255;
  std::size_t Length(std::size_t k) const {
    const std::uint8_t length = lengths_[k];
    return length < kLong ? length : LongLength(k);
  }
  std::size_t LongLength(std::size_t k) const;
  void SetLength(std::size_t k, std::size_t length);
  // Stores s in this list's own block; returns its place.
  std::uint64_t Store(std::string_view s);
  // Appends a line at place.
  void Push(std::uint64_t place, std::size_t length);

  std::vector<std::shared_ptr<char[]>> blocks_;
  std::size_t own_ = kNone;              // the block own texts go into
  std::size_t own_used_ = 0;             // its bytes in use
  std::size_t own_size_ = 0;             // and its size
  std::size_t block_size_ = kBlockSize;  // of a new block (a text larger takes one of its size)
  std::size_t shared_ = kNone;           // the block of another list's line last added
  PagedVector<std::uint32_t> starts_;
  PagedVector<std::uint8_t> lengths_;
  // The lengths of the lines of kLong characters or more, by line, in order.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> long_lengths_;
  std::vector<std::uint64_t> group_low_;
  // The lines' numbers, up to the last line added with one; empty in a list
  // without numbers.
  PagedVector<std::uint32_t> numbers_;
  bool streamed_ = false;
  std::size_t released_ = 0;         // the first line that may still be read
  std::size_t released_blocks_ = 0;  // the blocks before it are given back
};

}  // namespace qpl
