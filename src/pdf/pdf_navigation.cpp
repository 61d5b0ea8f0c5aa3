/*
 * Collects what a reader navigates a PDF by while its pages are made, then writes it as PDF
 * objects and dictionary entries. Bookmarks form a tree held as indexes into one list, and links
 * name anchors by ids that exist before the anchors have a place, so a link may point forward.
 * BeginDocument, AddHeading, AddAnchor, AddLink and LabelPage record against the current page, and
 * RewindTo takes back what came after a mark. AnnotsEntry reserves an object for a page's
 * annotations while that page is written; Write fills these objects once all places are known,
 * then adds the page labels and the outline.
 */
#include "pdf/pdf_navigation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/utf8.h"
#include "pdf/pdf_writer.h"
#include "pdf/pinned_fonts.h"

namespace qpl {

namespace {

// A bookmark's title is for reading in a side panel: a heading longer than this
// is cut there.
constexpr std::size_t kLongestTitle = 255;

// The whole text is read one way: a single invalid UTF-8 sequence makes all of it Windows-1252,
// one character per byte.
std::u32string Decode(std::string_view text) {
  std::u32string out;
  if (utf8::IsValid(text)) {
    for (std::size_t i = 0; i < text.size();) {
      const utf8::Sequence s = utf8::Decode(text.substr(i));
      out += s.code_point;
      i += s.length;
    }
  } else {
    for (unsigned char b : text) out += Cp1252(b);
  }
  // Control characters, line breaks among them, become spaces one for one, so a title stays on one
  // line.
  for (char32_t& c : out)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) c = U' ';
  return out;
}

}  // namespace

// Returns a complete PDF string token, delimiters included, that callers put straight after a key
// such as /Title. The length limit holds for every caller, the document information as well as the
// bookmarks.
std::string PdfTextString(std::string_view text) {
  std::u32string chars = Decode(text);
  if (chars.size() > kLongestTitle) {
    // One place is kept for the ellipsis: 300 characters become 254 and the ellipsis, 255 in all.
    // The ellipsis is not ASCII, so a cut title goes through TextString.
    chars.resize(kLongestTitle - 1);
    chars += U'\u2026';
  }
  const bool ascii =
      std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x20 && c < 0x7F; });
  if (!ascii) return TextString(chars);
  std::string out = "(";
  for (char32_t c : chars) {
    // Parentheses and the backslash are syntax inside a literal string; unescaped, a title such as
    // "a)" would end the string early.
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += ')';
  return out;
}

// Gives a literal string such as (D:20240131120000+01'00'), or one ending in Z for UTC.
std::string PdfDate(std::time_t t, bool utc) {
  std::tm local{};
  if (utc) {
    gmtime_r(&t, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    return std::string("(D:") + stamp + "Z)";
  }
  localtime_r(&t, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  // The zone's offset in minutes, at most a day either way.
  int offset = static_cast<int>(local.tm_gmtoff / 60 % 1440);
  // The sign is taken before the division into hours, which would lose it for offsets under an
  // hour: -1800 seconds are -30 minutes and give -00'30'. An offset of -12600 seconds gives -210
  // minutes and -03'30'.
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d'%02d'", sign, offset / 60, offset % 60);
  return std::string("(D:") + stamp + zone + ")";
}

// Copies the text and returns its place: the block's index in the high bits, the offset within it
// in the low kBits. A text never runs across separately allocated blocks, so it can be read back
// in one piece; the rest of a block too short for it stays unused. Blocks don't move when others
// are added, so stored characters keep their address.
std::uint32_t PdfNavigation::Arena::Add(std::string_view text) {
  if (text.empty()) return size_;
  std::uint32_t place = size_;
  const auto size = static_cast<std::uint32_t>(text.size());
  if ((place >> kBits) >= blocks_.size() || (place & (kBlock - 1)) + size > kBlock) {
    // A new block; a text longer than a block has blocks of its own.
    const std::uint32_t count = (size + kBlock - 1) >> kBits;
    // The long text is one allocation of count blocks, followed by count - 1 empty entries that
    // keep index and place in step. A text of 2 * kBlock + 1 bytes takes three entries, and size_
    // then points past them, so the next text starts a new block.
    place = static_cast<std::uint32_t>(blocks_.size()) << kBits;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::size_t{count} << kBits));
    for (std::uint32_t i = 1; i < count; ++i) blocks_.emplace_back();
    size_ = count > 1 ? static_cast<std::uint32_t>(blocks_.size()) << kBits : place + size;
  } else {
    size_ += size;
  }
  std::memcpy(blocks_[place >> kBits].get() + (place & (kBlock - 1)), text.data(), text.size());
  return place;
}

// Places at or after the given one become invalid and their room is used again. The block count is
// rounded up, so a block partly in use stays: kBlock + 1 keeps two blocks, kBlock keeps one.
void PdfNavigation::Arena::Truncate(std::uint32_t place) {
  size_ = place;
  blocks_.resize(std::min<std::size_t>(blocks_.size(), (std::size_t{place} + kBlock - 1) >> kBits));
}

// Puts every member back to its default, command_ included, so the command's settings must be
// given after this call.
void PdfNavigation::Clear() { *this = PdfNavigation(); }

// A mark holds counts and indexes, not copies. That is enough because nodes and roots are only
// added at the end of their lists.
PdfNavigation::Mark PdfNavigation::Here() const {
  return {page_, nodes_.size(), roots_.size(), current_, project_, unit_, form_};
}

// The mark must come from Here and not lie ahead of the present state, since the lists are cut to
// its counts. Names and stems are kept, so ids given out earlier stay good.
void PdfNavigation::RewindTo(const Mark& mark) {
  const int kept = static_cast<int>(mark.nodes);
  if (mark.nodes < nodes_.size()) {
    // Titles are stored in the order of their nodes, so everything from the first dropped node's
    // title on belongs to dropped nodes.
    titles_.Truncate(nodes_[mark.nodes].title);
    nodes_.resize(mark.nodes);
  }
  // Children come after their parents: cut every list at its first child dropped.
  for (Node& node : nodes_) {
    // Also passes over nodes without children, whose last is -1.
    if (node.last < kept) continue;
    int count = 0, last = -1;
    // Siblings are in rising order of index, so the walk stops at the first dropped child without
    // reading it; that node is already gone from the list.
    for (int c = node.first; c >= 0 && c < kept; c = nodes_[static_cast<std::size_t>(c)].next) {
      ++count;
      last = c;
    }
    node.children = count;
    node.last = last;
    if (last < 0)
      node.first = -1;
    else
      nodes_[static_cast<std::size_t>(last)].next = -1;
  }
  roots_.resize(mark.roots);
  current_ = mark.current;
  project_ = mark.project;
  unit_ = mark.unit;
  form_ = mark.form;
  page_ = mark.page;
  // An anchor's name stays known (links may refer to it); its later place goes.
  for (Anchor& a : anchors_)
    if (a.place.page > mark.page) a.place = Place{};
  // Cuts a list at its first item on a page after the mark's; items of the mark's own page stay.
  // This relies on the list being in page order. The entries of annots_ are pairs, whose first is
  // the page.
  auto after = [&](auto& list) {
    const auto from = std::find_if(list.begin(), list.end(), [&](const auto& item) {
      if constexpr (requires { item.page; })
        return item.page > mark.page;
      else
        return item.first > mark.page;
    });
    list.erase(from, list.end());
  };
  after(links_);
  after(annots_);
  after(labels_);
}

// Adds the bookmark as the last child of its parent, or at the top level when parent is negative.
// The title must already be a PDF string token, as Write copies it unchanged. A parent exists
// before its children, so a child's index is always the greater one, which RewindTo depends on.
int PdfNavigation::AddNode(std::string_view title, Place place, int parent) {
  const int index = static_cast<int>(nodes_.size());
  Node node;
  node.title = titles_.Add(title);
  node.title_size = static_cast<std::uint32_t>(title.size());
  node.place = place;
  node.parent = parent;
  nodes_.push_back(node);
  if (parent < 0) {
    roots_.push_back(index);
  } else {
    // Taken only after push_back, which may move the nodes and leave an earlier reference
    // dangling.
    Node& p = nodes_[static_cast<std::size_t>(parent)];
    if (p.last >= 0)
      nodes_[static_cast<std::size_t>(p.last)].next = index;
    else
      p.first = index;
    p.last = index;
    ++p.children;
  }
  return index;
}

namespace {

// A name's hash, eight bytes at a time: names are a few words each.
std::uint64_t NameHash(std::string_view name) {
  // The length is part of the seed because the last bytes are padded with zeros: "a" and "a"
  // followed by a zero byte load the same word and differ only here.
  std::uint64_t h = 14695981039346656037ull ^ name.size();
  const char* p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  if (left > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, left);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  // The last multiplication carries the low bits into the high half, from which AnchorId takes its
  // tag.
  return h * 0xBF58476D1CE4E5B9ull;
}

}  // namespace

// Finds the anchor of a name made of a stem and a number without storing the whole name: "Sheet12"
// is entry 12 of the ids of "Sheet". Gives nullopt for names of another shape, which AnchorId then
// keeps in its own table. The choice depends on the name alone, so a name is always looked for in
// the same place.
std::optional<std::uint32_t> PdfNavigation::NumberedAnchorId(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && digits < 6 && name[name.size() - 1 - digits] >= '0' &&
         name[name.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0 || digits == name.size()) return std::nullopt;
  const char* first = name.data() + name.size() - digits;
  const char before = name[name.size() - digits - 1];
  // A digit before the counted ones means a number of more than six digits. A leading zero is
  // refused because "a07" and "a7" would otherwise share entry 7; "a0" is accepted.
  if ((before >= '0' && before <= '9') || (first[0] == '0' && digits > 1)) return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t k = 0; k < digits; ++k)
    number = number * 10 + static_cast<std::uint32_t>(first[k] - '0');
  if (number >= kLargestNumbered) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - digits);

  // The stem: one of the last few used, else from the table of stems.
  std::uint32_t found = 0;
  // Entries are stem indexes plus one and fill from the front, so the first 0 ends the list.
  for (std::size_t r = 0; r < recent_stems_.size() && recent_stems_[r] != 0; ++r) {
    const Stem& st = stems_[recent_stems_[r] - 1];
    if (names_.At(st.name, st.name_size) == stem) {
      found = recent_stems_[r];
      // The one found goes first.
      std::copy_backward(recent_stems_.begin(), recent_stems_.begin() + static_cast<long>(r),
                         recent_stems_.begin() + static_cast<long>(r) + 1);
      recent_stems_[0] = found;
      break;
    }
  }
  if (found == 0) {
    // At most three quarters of the slots are used, so a probe always meets a free one and ends.
    // The size is 16 doubled some number of times, which lets size - 1 serve as the mask.
    if (4 * (stems_.size() + 1) > 3 * stem_slots_.size()) {
      std::vector<std::uint32_t> grown(std::max<std::size_t>(16, 2 * stem_slots_.size()), 0);
      const std::size_t mask = grown.size() - 1;
      for (const std::uint32_t index : stem_slots_) {
        if (index == 0) continue;
        const Stem& st = stems_[index - 1];
        std::size_t i = NameHash(names_.At(st.name, st.name_size)) & mask;
        while (grown[i] != 0) i = (i + 1) & mask;
        grown[i] = index;
      }
      stem_slots_ = std::move(grown);
    }
    const std::size_t mask = stem_slots_.size() - 1;
    std::size_t i = NameHash(stem) & mask;
    for (; stem_slots_[i] != 0; i = (i + 1) & mask) {
      const Stem& st = stems_[stem_slots_[i] - 1];
      if (names_.At(st.name, st.name_size) == stem) break;
    }
    if (stem_slots_[i] == 0) {
      stems_.push_back(Stem{names_.Add(stem), static_cast<std::uint32_t>(stem.size()), {}});
      // The size after push_back is the new stem's index plus one, which keeps 0 free to mean an
      // empty slot.
      stem_slots_[i] = static_cast<std::uint32_t>(stems_.size());
    }
    found = stem_slots_[i];
    // Moves every entry back by one; the stem used longest ago drops out.
    std::copy_backward(recent_stems_.begin(), recent_stems_.end() - 1, recent_stems_.end());
    recent_stems_[0] = found;
  }
  std::vector<std::uint32_t>& ids = stems_[found - 1].ids;
  // At least doubles the list, up to the limit: with 10 entries, number 12 makes it 20. The number
  // was checked against kLargestNumbered, so it fits even when the limit cuts the growth.
  if (number >= ids.size())
    ids.resize(
        std::min<std::size_t>(std::max<std::size_t>(number + 1, 2 * ids.size()), kLargestNumbered),
        0);
  // Entries are anchor ids plus one, 0 for a number not met yet. The new anchor carries no name,
  // since its stem and number already identify it.
  if (ids[number] == 0) {
    anchors_.push_back(Anchor{0, 0, Place{}});
    ids[number] = static_cast<std::uint32_t>(anchors_.size());
  }
  return ids[number] - 1;
}

// Returns the index of the name's anchor in anchors_, making one without a place when the name is
// new. Numbered and other names share that list, so callers needn't know which kind they have.
std::uint32_t PdfNavigation::AnchorId(std::string_view name) {
  if (const auto id = NumberedAnchorId(name)) return *id;
  const std::uint64_t h = NameHash(name);
  // A probe reads a name only when the hashes agree, and growing reads none.
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  // The first slot comes from the tag alone, so that growing can place an entry again from what
  // the slot itself holds.
  auto home = [](std::uint32_t tag, std::size_t mask) {
    return static_cast<std::size_t>(tag * 2654435761u) & mask;
  };
  // Only names in this table count here; numbered ones take no slot.
  if (4 * (named_ + 1) > 3 * slots_.size()) {
    // Grow to keep the table at most three quarters full.
    std::vector<Slot> grown(std::max<std::size_t>(64, 2 * slots_.size()));
    const std::size_t mask = grown.size() - 1;
    for (const Slot& s : slots_) {
      if (s.id == 0) continue;
      std::size_t i = home(s.tag, mask);
      while (grown[i].id != 0) i = (i + 1) & mask;
      grown[i] = s;
    }
    slots_ = std::move(grown);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(tag, mask);
  for (; slots_[i].id != 0; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // Different names can share a tag, so the names themselves decide.
    if (s.tag == tag && names_.At(s.name, s.name_size) == name) return s.id - 1;
  }
  const auto id = static_cast<std::uint32_t>(anchors_.size());
  const Anchor anchor{names_.Add(name), static_cast<std::uint32_t>(name.size()), Place{}};
  anchors_.push_back(anchor);
  ++named_;
  slots_[i] = Slot{tag, id + 1, anchor.name, anchor.name_size};
  return id;
}

// Hangs the document's bookmark under the open project, unit or form according to its kind, or at
// the top level when that one is absent. It becomes current_, the parent of the headings that
// follow. A y of -1 stands for the top of the page.
void PdfNavigation::BeginDocument(DocumentKind kind, std::string_view title) {
  int parent = -1;
  switch (kind) {
    case DocumentKind::Project:
    case DocumentKind::Text:
      break;
    case DocumentKind::Unit:
      parent = project_;
      break;
    case DocumentKind::Summary:
    case DocumentKind::Form:
      parent = unit_;
      break;
    case DocumentKind::Table:
      parent = unit_ >= 0 ? unit_ : form_;
      break;
  }
  current_ = AddNode(PdfTextString(title), Place{std::max(page_, 0), -1}, parent);
  switch (kind) {
    case DocumentKind::Project:
      project_ = current_;
      // A new project closes the unit and form before it, or its first summary would land under
      // the previous project's unit.
      unit_ = form_ = -1;
      break;
    case DocumentKind::Unit:
      unit_ = current_;
      form_ = -1;
      break;
    case DocumentKind::Form:
      form_ = current_;
      break;
    case DocumentKind::Text:
      // After a text nothing is open, so a unit that follows it starts at the top level.
      project_ = unit_ = form_ = -1;
      break;
    case DocumentKind::Summary:
    case DocumentKind::Table:
      break;
  }
}

// The heading doesn't become current_, so all headings of a document are siblings, directly under
// its bookmark.
void PdfNavigation::AddHeading(std::string_view title, int y, std::string_view anchor) {
  const Place place{std::max(page_, 0), std::max(y, 0)};
  AddNode(PdfTextString(title), place, current_);
  if (!anchor.empty()) AddAnchor(anchor, y);
}

// Also gives a place to an anchor that a link named earlier. RewindTo empties places on dropped
// pages, so a page made again can set them anew.
void PdfNavigation::AddAnchor(std::string_view anchor, int y) {
  // The first place of a name counts.
  Anchor& a = anchors_[AnchorId(anchor)];
  if (a.place.page < 0) a.place = Place{std::max(page_, 0), std::max(y, 0)};
}

void PdfNavigation::LabelPage(int number) {
  if (page_ < 0 || number <= 0) return;
  // Only a label that does not follow the page before it is kept.
  if (!labels_.empty() && labels_.back().page == page_) labels_.pop_back();
  // The number the page would show without a label of its own. With page 0 labelled 1 nothing is
  // kept; page 5 labelled 10 is kept, as 6 would follow; page 6 labelled 11 is not, as 10 + (6 -
  // 5) gives 11.
  const int follows =
      labels_.empty() ? page_ + 1 : labels_.back().number + (page_ - labels_.back().page);
  if (number != follows) labels_.push_back(LabelRun{page_, number});
}

// The rectangle is in device units with y growing downwards, so bottom must exceed top; empty ones
// are dropped. The anchor may still lack a place, which Write checks.
void PdfNavigation::AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
  if (page_ < 0 || right <= left || bottom <= top) return;
  links_.push_back(Link{page_, left, top, right, bottom, AnchorId(anchor)});
}

// Lists an annotation object made elsewhere among the page's links. Write looks at the object
// number first and then uses neither the rectangle nor the anchor, which are only filled with
// zeros.
void PdfNavigation::AddAnnotation(int object) {
  if (page_ < 0) return;
  links_.push_back(Link{page_, 0, 0, 0, 0, 0, object});
}

// Returns the /Annots entry for the page's dictionary, or an empty string for a page without
// links. Only the object number is settled here; Write supplies the content. Asking again for a
// page replaces its number. The binary searches need links_ and annots_ in page order.
std::string PdfNavigation::AnnotsEntry(int page, PdfWriter& out) {
  const auto link = std::lower_bound(links_.begin(), links_.end(), page,
                                     [](const Link& l, int p) { return l.page < p; });
  if (link == links_.end() || link->page != page) return std::string();
  const int object = out.NewObject();
  const auto at = std::lower_bound(annots_.begin(), annots_.end(), page,
                                   [](const auto& a, int p) { return a.first < p; });
  if (at != annots_.end() && at->first == page)
    at->second = object;
  else
    annots_.insert(at, {page, object});
  std::string entry = "/Annots ";
  AppendInt(entry, object);
  entry += " 0 R";
  return entry;
}

namespace {

// A length in points given in hundredths, as AppendReal writes it: no trailing
// zeros, no decimal point without decimals. Device units are 0.24 points, so
// that every position of a page is a whole number of hundredths.
void AppendHundredths(std::string& out, long long v) {
  // The sign is written apart because the whole part of -50 is 0, which would lose it: -50 gives
  // -0.5. Likewise 1205 gives 12.05, 1250 gives 12.5 and 1200 gives 12.
  if (v < 0) {
    out += '-';
    v = -v;
  }
  AppendInt(out, v / 100);
  const int cents = static_cast<int>(v % 100);
  if (cents == 0) return;
  out += '.';
  out += static_cast<char>('0' + cents / 10);
  if (cents % 10 != 0) out += static_cast<char>('0' + cents % 10);
}

// Device units to hundredths of a point.
constexpr long long kHundredths = 24;

// The same as AppendHundredths, into a buffer the caller makes long enough
// (at most 24 bytes); returns the end of what it wrote. Tens of thousands of
// links are written this way, each a few numbers.
char* PutHundredths(char* out, long long v) {
  if (v < 0) {
    *out++ = '-';
    v = -v;
  }
  out = std::to_chars(out, out + 21, v / 100).ptr;
  const int cents = static_cast<int>(v % 100);
  if (cents == 0) return out;
  *out++ = '.';
  *out++ = static_cast<char>('0' + cents / 10);
  if (cents % 10 != 0) *out++ = static_cast<char>('0' + cents % 10);
  return out;
}

// Copies the text without a terminating zero and returns the end, where the next piece goes.
char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// The place's page must be a valid index of page_objects, which callers check. PDF measures y
// upwards from the bottom, so it is turned over: with a height of 84200 hundredths, y = 100 gives
// 84200 - 2400 = 81800, written 818. The null leaves the reader's zoom as it is.
void PdfNavigation::AppendDestination(std::string& d, const Place& place,
                                      const std::vector<int>& page_objects,
                                      long long page_height) const {
  d += '[';
  AppendInt(d, page_objects[static_cast<std::size_t>(place.page)]);
  d += " 0 R/XYZ 0 ";
  AppendHundredths(d, place.y < 0 ? page_height : page_height - place.y * kHundredths);
  d += " null]";
}

// To be called once the pages and their annotation entries are done, as it needs every page's
// object number. Writes the annotation arrays and the outline, and returns the entries for the
// catalog.
std::string PdfNavigation::Write(PdfWriter& out, const std::vector<int>& page_objects,
                                 double page_height) {
  const int pages = static_cast<int>(page_objects.size());
  auto valid = [&](const Place& p) { return p.page >= 0 && p.page < pages; };
  const auto height = static_cast<long long>(std::llround(page_height * 100));

  // The annotations of every page that has links, those that lead nowhere left out.
  auto link = links_.begin();
  std::string list;  // a page's, its room kept for the next
  for (const auto& [page, object] : annots_) {
    list.clear();
    list += '[';
    while (link != links_.end() && link->page < page) ++link;
    // Links and annotation objects are both in page order, so one pass over links_ serves all
    // pages.
    for (; link != links_.end() && link->page == page; ++link) {
      if (link->annotation != 0) {
        AppendInt(list, link->annotation);
        list += " 0 R\n";
        continue;
      }
      const Place& target = anchors_[link->anchor].place;
      // Leaves out a link whose anchor never got a place or lies past the last page. If no link of
      // a page remains, its array is written empty, because the page already refers to it.
      if (!valid(target)) continue;
      // An annotation's /Type is optional: tens of thousands of links go without it.
      char text[256];
      // The fixed pieces take 65 bytes, the five lengths at most 24 each and the page's object
      // number at most 11: 196 of the 256.
      char* at = PutText(text, "<</Subtype/Link/Rect[");
      at = PutHundredths(at, link->left * kHundredths);
      *at++ = ' ';
      // A rectangle is left, bottom, right, top in PDF, with both y values turned over.
      at = PutHundredths(at, height - link->bottom * kHundredths);
      *at++ = ' ';
      at = PutHundredths(at, link->right * kHundredths);
      *at++ = ' ';
      at = PutHundredths(at, height - link->top * kHundredths);
      at = PutText(at, "]/Border[0 0 0]/Dest[");
      // The destination, as AppendDestination writes it.
      at = std::to_chars(at, at + 21, page_objects[static_cast<std::size_t>(target.page)]).ptr;
      at = PutText(at, " 0 R/XYZ 0 ");
      at = PutHundredths(at, target.y < 0 ? height : height - target.y * kHundredths);
      at = PutText(at, " null]>>\n");
      list.append(text, static_cast<std::size_t>(at - text));
    }
    list += ']';
    out.PutPacked(object, list);
  }

  // Page labels: decimal numbers, a new range wherever a page's label does not
  // follow the page before it; a page without a label follows.
  std::string catalog = "/PageLabels<</Nums[";
  if (pages > 0) {
    const bool first_run = !labels_.empty() && labels_.front().page == 0;
    auto run = [&](int page, int number) {
      if (page > 0) catalog += ' ';
      AppendInt(catalog, page);
      catalog += "<</S/D";
      if (number != 1) {
        catalog += "/St ";
        AppendInt(catalog, number);
      }
      catalog += ">>";
    };
    // The label tree must have an entry for page 0, so a range from 1 is put there when no run
    // starts on it, as LabelPage assumes. A single run of page 5 from 10 gives 0<</S/D>>
    // 5<</S/D/St 10>>.
    if (!first_run) run(0, 1);
    for (const LabelRun& r : labels_)
      if (r.page < pages) run(r.page, r.number);
  }
  catalog += "]>>";
  if (nodes_.empty() || pages == 0) return catalog;

  // The outline's object, then one for each bookmark in order.
  const int root = out.NewObject();
  // Reserves one number per bookmark right after the root's, because bookmarks refer to siblings
  // not yet written. Nothing else may take an object number in between: object() computes root + 1
  // + index.
  for (std::size_t i = 0; i < nodes_.size(); ++i) out.NewObject();
  auto object = [root](int index) { return root + 1 + index; };
  auto ref = [](std::string& s, const char* key, int object) {
    s += key;
    AppendInt(s, object);
    s += " 0 R";
  };
  auto node = [&](int index) -> const Node& { return nodes_[static_cast<std::size_t>(index)]; };
  auto put = [&](int index, int parent_object, int prev, int next, int depth) {
    const Node& n = node(index);
    std::string item = "<</Title";
    item += Title(n);
    ref(item, "/Parent ", parent_object);
    if (prev >= 0) ref(item, "/Prev ", object(prev));
    if (next >= 0) ref(item, "/Next ", object(next));
    if (n.children > 0) {
      ref(item, "/First ", object(n.first));
      ref(item, "/Last ", object(n.last));
      item += "/Count ";
      // A positive count shows a bookmark open, a negative one closed. Only the top level is open,
      // and its children are closed themselves, so the number of direct children is the number
      // that shows.
      AppendInt(item, depth == 0 ? n.children : -n.children);
    }
    if (valid(n.place)) {
      item += "/Dest";
      AppendDestination(item, n.place, page_objects, height);
    }
    item += ">>";
    out.PutPacked(object(index), item);
  };
  // The top level is open: its bookmarks and their children show.
  int visible = 0;
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    const Node& n = node(roots_[i]);
    // Two top-level bookmarks with three children and none give 4 + 1 = 5 visible entries.
    visible += 1 + n.children;
    put(roots_[i], root, i > 0 ? roots_[i - 1] : -1, i + 1 < roots_.size() ? roots_[i + 1] : -1, 0);
  }
  // Each node writes its children, since a child's neighbours are known from the parent's list.
  // With the roots written above, every bookmark is written exactly once.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    const int depth = [&] {
      int d = 0;
      for (int p = n.parent; p >= 0; p = node(p).parent) ++d;
      return d;
    }();
    for (int c = n.first, prev = -1; c >= 0; prev = c, c = node(c).next)
      put(c, object(static_cast<int>(i)), prev, node(c).next, depth + 1);
  }
  std::string outlines = "<</Type/Outlines";
  // A first bookmark has no earlier one to hang under, so roots_ isn't empty when nodes_ isn't.
  ref(outlines, "/First ", object(roots_.front()));
  ref(outlines, "/Last ", object(roots_.back()));
  outlines += "/Count ";
  AppendInt(outlines, visible);
  outlines += ">>";
  out.PutPacked(root, outlines);

  std::string entries;
  ref(entries, "/Outlines ", root);
  // UseOutlines makes a reader show the bookmark panel when it opens the file.
  return entries + "/PageMode/UseOutlines" + catalog;
}

// Returns the entries of the information dictionary without its brackets. Title and creator are
// always present, by way of their fallbacks; subject and dates appear only when the command gives
// them.
std::string PdfNavigation::InfoEntries(std::string_view title_fallback) const {
  std::string info = "/Title";
  info += PdfTextString(command_.title.empty() ? title_fallback : command_.title);
  if (!command_.subject.empty()) info += "/Subject" + PdfTextString(command_.subject);
  info += "/Creator";
  info += PdfTextString(command_.creator.empty() ? "QPL 32bit Version 1.0" : command_.creator);
  if (command_.created) {
    // Written once: the file is not changed after it is made.
    const std::string date = PdfDate(*command_.created, command_.utc_dates);
    info += "/CreationDate" + date + "/ModDate" + date;
  }
  return info;
}

}  // namespace qpl
