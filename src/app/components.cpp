#include "app/components.h"

#include <cstring>
#include <stdexcept>

namespace qpl {

TStrings& TStrings::operator=(const TStrings& other) {
  if (this == &other) return *this;
  TStrings copy;
  std::size_t bytes = 0;
  for (std::uint16_t n : other.lengths_) bytes += n;
  copy.Reserve(other.lengths_.size(), bytes);
  for (int i = 0; i < other.Count(); ++i) copy.Add(other[i]);
  return *this = std::move(copy);
}

void TStrings::Clear() {
  blocks_.clear();
  end_ = 0;
  // The index's memory goes too: a long file's index is not kept for the next one.
  std::vector<std::uint32_t>().swap(starts_);
  std::vector<std::uint16_t>().swap(lengths_);
  std::vector<std::uint64_t>().swap(group_starts_);
}

std::size_t TStrings::Checked(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= lengths_.size())
    throw std::out_of_range("TStrings: line index out of range");
  return static_cast<std::size_t>(i);
}

std::uint64_t TStrings::Store(std::string_view s) {
  // A text that would not fit in the rest of the last block starts the next; the
  // end of the texts always lies inside a block.
  const std::uint64_t capacity = static_cast<std::uint64_t>(blocks_.size()) << kBlockBits;
  if (end_ + s.size() >= capacity) {
    end_ = capacity;
    blocks_.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
  }
  const std::uint64_t at = end_;
  if (!s.empty()) std::memcpy(blocks_.back().get() + (at & (kBlockSize - 1)), s.data(), s.size());
  end_ += s.size();
  return at;
}

void TStrings::Add(std::string_view s) {
  s = Limit(s);
  const std::uint64_t at = Store(s);
  if ((lengths_.size() & ((std::size_t{1} << kGroupBits) - 1)) == 0) group_starts_.push_back(at);
  starts_.push_back(static_cast<std::uint32_t>(at));
  lengths_.push_back(static_cast<std::uint16_t>(s.size()));
}

void TStrings::Set(int i, std::string_view s) {
  const std::size_t k = Checked(i);
  s = Limit(s);
  if (s.size() <= lengths_[k]) {
    // In place: the line only gets shorter (or stays).
    const std::uint64_t at = Start(k);
    if (!s.empty())
      std::memmove(
          blocks_[static_cast<std::size_t>(at >> kBlockBits)].get() + (at & (kBlockSize - 1)),
          s.data(), s.size());
    lengths_[k] = static_cast<std::uint16_t>(s.size());
    return;
  }
  const std::string kept(s);  // s may be a text of this list
  const std::uint64_t base = group_starts_[k >> kGroupBits];
  if (end_ + kept.size() + kBlockSize - base < (std::uint64_t{1} << 32)) {
    starts_[k] = static_cast<std::uint32_t>(Store(kept));
    lengths_[k] = static_cast<std::uint16_t>(kept.size());
    return;
  }
  // Too far from the line's group to be found from it: the list is built anew.
  TStrings rebuilt;
  rebuilt.Reserve(lengths_.size(), static_cast<std::size_t>(end_));
  for (int j = 0; j < Count(); ++j) rebuilt.Add(j == i ? std::string_view(kept) : (*this)[j]);
  *this = std::move(rebuilt);
}

std::vector<std::string> TStrings::Items() const {
  std::vector<std::string> items;
  items.reserve(lengths_.size());
  for (int i = 0; i < Count(); ++i) items.emplace_back((*this)[i]);
  return items;
}

void TStrings::Reserve(std::size_t lines, std::size_t bytes) {
  (void)bytes;  // the blocks come as they are needed
  starts_.reserve(lines);
  lengths_.reserve(lines);
  group_starts_.reserve((lines >> kGroupBits) + 1);
}

}  // namespace qpl
