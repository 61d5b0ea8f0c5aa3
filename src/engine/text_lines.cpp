#include "engine/text_lines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qpl {

TStrings& TStrings::operator=(const TStrings& other) {
  if (this == &other) return *this;
  TStrings copy;
  copy.Reserve(other.lengths_.size());
  for (int i = 0; i < other.Count(); ++i) copy.Add(other[i]);
  for (std::size_t k = 0; k < other.numbers_.size(); ++k)
    copy.numbers_.push_back(other.numbers_[k]);
  return *this = std::move(copy);
}

void TStrings::Clear() {
  // The own block is kept for the lines that come next, when no other list
  // holds a line of it: a project clears its line buffer and fills it again
  // for each unit and each summary, and a block given back to the system and
  // taken again each time costs the kernel's work on it both ways.
  std::shared_ptr<char[]> kept;
  if (own_ != kNone && own_size_ == kBlockSize && blocks_[own_].use_count() == 1)
    kept = std::move(blocks_[own_]);
  blocks_.clear();
  own_ = shared_ = kNone;
  own_used_ = 0;
  own_size_ = 0;
  block_size_ = kBlockSize;
  if (kept) {
    blocks_.push_back(std::move(kept));
    own_ = 0;
    own_size_ = kBlockSize;
  }
  // The index's memory goes too: a long file's index is not kept for the next one.
  starts_.clear();
  lengths_.clear();
  decltype(long_lengths_)().swap(long_lengths_);
  std::vector<std::uint64_t>().swap(group_low_);
  numbers_.clear();
  streamed_ = false;
  released_ = 0;
  released_blocks_ = 0;
}

void TStrings::StartAt(int i) {
  Clear();
  streamed_ = true;
  block_size_ = kBlockSize / 16;
  const auto k = static_cast<std::size_t>(std::max(i, 0));
  starts_.SkipTo(k);
  lengths_.SkipTo(k);
  // A group begun before line k: its lowest place is that of its first line here.
  group_low_.assign((k + (std::size_t{1} << kGroupBits) - 1) >> kGroupBits, ~std::uint64_t{0});
  released_ = k;
}

void TStrings::ReleaseBefore(int i) {
  if (!streamed_ || i <= 0) return;
  const std::size_t k = std::min(static_cast<std::size_t>(i), lengths_.size());
  if (k <= released_) return;
  released_ = k;
  // The texts of a streamed list lie in its own blocks in the order of its
  // lines: the blocks before the one of line k hold only lines before it.
  const std::size_t block =
      k < lengths_.size() ? static_cast<std::size_t>(Start(k) >> kBlockBits) : own_;
  for (; released_blocks_ < block && released_blocks_ < blocks_.size(); ++released_blocks_)
    blocks_[released_blocks_].reset();
  starts_.ReleaseBefore(k);
  lengths_.ReleaseBefore(k);
}

std::size_t TStrings::Checked(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= lengths_.size() ||
      static_cast<std::size_t>(i) < released_)
    throw std::out_of_range("TStrings: line index out of range");
  return static_cast<std::size_t>(i);
}

std::uint64_t TStrings::Store(std::string_view s) {
  // A text that would not fit in the rest of the own block starts a new one, and
  // so does one whose block has grown old among shared ones.
  if (own_ == kNone || own_used_ + s.size() >= own_size_ || blocks_.size() - own_ > kOwnAge) {
    own_size_ = std::max(block_size_, s.size() + 1);
    blocks_.push_back(std::shared_ptr<char[]>(new char[own_size_]));
    own_ = blocks_.size() - 1;
    own_used_ = 0;
  }
  const std::uint64_t at = (static_cast<std::uint64_t>(own_) << kBlockBits) | own_used_;
  if (!s.empty()) std::memcpy(blocks_[own_].get() + own_used_, s.data(), s.size());
  own_used_ += s.size();
  return at;
}

void TStrings::Push(std::uint64_t place, std::size_t length) {
  const std::size_t k = lengths_.size();
  if ((k & ((std::size_t{1} << kGroupBits) - 1)) == 0)
    group_low_.push_back(place);
  else if (place < group_low_.back())
    group_low_.back() = place;  // the group's other places stay within 32 bits of it
  starts_.push_back(static_cast<std::uint32_t>(place));
  lengths_.push_back(length < kLong ? static_cast<std::uint8_t>(length) : kLong);
  if (length >= kLong)
    long_lengths_.emplace_back(static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(length));
}

std::size_t TStrings::LongLength(std::size_t k) const {
  const auto at =
      std::lower_bound(long_lengths_.begin(), long_lengths_.end(), k,
                       [](const auto& entry, std::size_t line) { return entry.first < line; });
  return at->second;
}

void TStrings::SetLength(std::size_t k, std::size_t length) {
  const auto at =
      std::lower_bound(long_lengths_.begin(), long_lengths_.end(), k,
                       [](const auto& entry, std::size_t line) { return entry.first < line; });
  const bool listed = at != long_lengths_.end() && at->first == k;
  if (length >= kLong) {
    if (listed)
      at->second = static_cast<std::uint16_t>(length);
    else
      long_lengths_.emplace(at, static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(length));
    lengths_[k] = kLong;
    return;
  }
  if (listed) long_lengths_.erase(at);
  lengths_[k] = static_cast<std::uint8_t>(length);
}

void TStrings::Add(std::string_view s) {
  s = Limit(s);
  const std::uint64_t at = Store(s);
  Push(at, s.size());
}

void TStrings::AddLineOf(const TStrings& source, int i) {
  if (source.streamed_) {
    // Its block is soon given back: the text is kept here.
    Add(source[i]);
    return;
  }
  const std::uint64_t from = source.Start(source.Checked(i));
  const std::shared_ptr<char[]>& block =
      source.blocks_[static_cast<std::size_t>(from >> kBlockBits)];
  if (shared_ == kNone || blocks_[shared_] != block) {
    blocks_.push_back(block);
    shared_ = blocks_.size() - 1;
  }
  Push((static_cast<std::uint64_t>(shared_) << kBlockBits) | (from & (kBlockSize - 1)),
       source.Length(static_cast<std::size_t>(i)));
}

void TStrings::AddLineOf(const TStrings& source, int i, std::uint32_t number) {
  AddLineOf(source, i);
  while (numbers_.size() + 1 < lengths_.size()) numbers_.push_back(0);
  numbers_.push_back(number);
}

void TStrings::TrimToBytes() {
  for (int i = 0; i < Count(); ++i)
    if (Length(static_cast<std::size_t>(i)) > kReadLimit)
      Set(i, std::string((*this)[i].substr(0, kReadLimit)));
}

void TStrings::Set(int i, std::string_view s) {
  const std::size_t k = Checked(i);
  s = Limit(s);
  const std::uint64_t at = Start(k);
  const std::shared_ptr<char[]>& block = blocks_[static_cast<std::size_t>(at >> kBlockBits)];
  if (s.size() <= Length(k) && block.use_count() == 1) {
    // In place, in a block no other list holds: the line only gets shorter (or stays).
    if (!s.empty()) std::memmove(block.get() + (at & (kBlockSize - 1)), s.data(), s.size());
    SetLength(k, s.size());
    return;
  }
  const std::string kept(s);  // s may be a text of this list
  const std::uint64_t place = Store(kept);
  // A place below the group's lowest becomes it: the group's other lines lie in
  // blocks no newer than the newest, at most kOwnAge above the own block.
  std::uint64_t& low = group_low_[k >> kGroupBits];
  if (place < low) low = place;
  if (place - low < (std::uint64_t{1} << 32) - kBlockSize) {
    starts_[k] = static_cast<std::uint32_t>(place);
    SetLength(k, kept.size());
    return;
  }
  // Too far from the line's group to be found from it: the list is built anew.
  TStrings rebuilt;
  rebuilt.Reserve(lengths_.size());
  for (int j = 0; j < Count(); ++j) rebuilt.Add(j == i ? std::string_view(kept) : (*this)[j]);
  rebuilt.numbers_ = std::move(numbers_);
  *this = std::move(rebuilt);
}

std::vector<std::string> TStrings::Items() const {
  std::vector<std::string> items;
  items.reserve(lengths_.size());
  for (int i = 0; i < Count(); ++i) items.emplace_back((*this)[i]);
  return items;
}

void TStrings::Reserve(std::size_t lines) {
  starts_.reserve(lines);
  lengths_.reserve(lines);
  group_low_.reserve((lines >> kGroupBits) + 1);
}

}  // namespace qpl
