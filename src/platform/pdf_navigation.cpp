/*
 * Collects bookmarks, named places, link areas and page labels against a running page index while
 * pages are drawn, and turns them into PDF objects at the end. Bookmarks sit in one vector and
 * refer to one another by index, a parent before its children, so a dropped document can be undone
 * by cutting the tail. A page's annotation object is numbered by AnnotsEntry when the page goes
 * out, but filled by Write, since a link may lead to a later page. Write therefore has to follow
 * the last page and needs the page objects in page order.
 */
#include "platform/pdf_navigation.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/pdf_writer.h"
#include "platform/pinned_fonts.h"
#include "platform/utf8.h"

namespace qpl {

namespace {

// Device units to points.
constexpr double kPoints = 72.0 / 300.0;

// A bookmark's title is for reading in a side panel: a heading longer than this
// is cut there.
constexpr std::size_t kLongestTitle = 255;

// Validity is decided for the text as a whole: one malformed sequence makes every byte, including
// well-formed UTF-8 around it, read as Windows-1252.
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
  // Runs after decoding, on code points, so the C1 range 0x80 to 0x9F is blanked without touching
  // UTF-8 continuation bytes.
  for (char32_t& c : out)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) c = U' ';
  return out;
}

}  // namespace

std::string PdfTextString(std::string_view text) {
  std::u32string chars = Decode(text);
  // The limit counts characters, not bytes. A 300 character title keeps 254 and gets an ellipsis,
  // 255 in total; the ellipsis is not ASCII, so a shortened title takes the UTF-16 form below.
  if (chars.size() > kLongestTitle) {
    chars.resize(kLongestTitle - 1);
    chars += U'\u2026';
  }
  const bool ascii =
      std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x20 && c < 0x7F; });
  if (!ascii) return TextString(chars);
  std::string out = "(";
  for (char32_t c : chars) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += ')';
  return out;
}

std::string PdfDate(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  // The zone's offset in minutes, at most a day either way.
  int offset = static_cast<int>(local.tm_gmtoff / 60 % 1440);
  // The sign is taken before the division, or both fields would carry a minus. An offset of -12600
  // seconds is -210 minutes and gives -03'30'.
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d'%02d'", sign, offset / 60, offset % 60);
  return std::string("(D:") + stamp + zone + ")";
}

// The described command goes too, so SetCommand has to come after this.
void PdfNavigation::Clear() { *this = PdfNavigation(); }

// Nodes and roots are only ever appended, so their counts are enough to find the state again.
PdfNavigation::Mark PdfNavigation::Here() const {
  return {page_, nodes_.size(), roots_.size(), current_, project_, unit_, form_};
}

void PdfNavigation::RewindTo(const Mark& mark) {
  const int kept = static_cast<int>(mark.nodes);
  nodes_.resize(mark.nodes);
  // A surviving unit or project may have gained children from the dropped document; their indexes
  // would now point past the end of the vector.
  for (Node& node : nodes_)
    std::erase_if(node.children, [kept](int child) { return child >= kept; });
  roots_.resize(mark.roots);
  current_ = mark.current;
  project_ = mark.project;
  unit_ = mark.unit;
  form_ = mark.form;
  page_ = mark.page;
  // Places, links and labels are told apart by page alone, which relies on a later document
  // starting on a page of its own.
  std::erase_if(anchors_, [&](const auto& a) { return a.second.page > mark.page; });
  std::erase_if(links_, [&](const auto& l) { return l.first > mark.page; });
  std::erase_if(annots_, [&](const auto& a) { return a.first > mark.page; });
  std::erase_if(labels_, [&](const auto& l) { return l.first > mark.page; });
}

int PdfNavigation::AddNode(std::string title, Place place, int parent) {
  const int index = static_cast<int>(nodes_.size());
  // Links between nodes are indexes because this push may move the vector's elements.
  nodes_.push_back(Node{std::move(title), place, parent, {}, 0});
  if (parent < 0)
    roots_.push_back(index);
  else
    nodes_[static_cast<std::size_t>(parent)].children.push_back(index);
  return index;
}

void PdfNavigation::BeginDocument(DocumentKind kind, std::string_view title) {
  int parent = -1;
  // The parent comes from the state before this document; the second switch updates that state
  // only after the node exists. A table prefers the unit, so with a form under a unit its tables
  // become the form's siblings.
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
      // Whatever follows a text must not nest under a project or unit printed before it.
      project_ = unit_ = form_ = -1;
      break;
    case DocumentKind::Summary:
    case DocumentKind::Table:
      break;
  }
}

void PdfNavigation::AddHeading(std::string_view title, int y, std::string_view anchor) {
  const Place place{std::max(page_, 0), std::max(y, 0)};
  // Headings are children of the document's own bookmark, never of one another.
  AddNode(PdfTextString(title), place, current_);
  if (!anchor.empty()) AddAnchor(anchor, y);
}

void PdfNavigation::AddAnchor(std::string_view anchor, int y) {
  // The first place of a name counts.
  anchors_.emplace(std::string(anchor), Place{std::max(page_, 0), std::max(y, 0)});
}

void PdfNavigation::LabelPage(int number) {
  if (page_ >= 0 && number > 0) labels_[page_] = number;
}

void PdfNavigation::AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
  // An area outside any page or without extent is dropped. The anchor need not be known yet; Write
  // looks it up.
  if (page_ < 0 || right <= left || bottom <= top) return;
  links_[page_].push_back(Link{left, top, right, bottom, std::string(anchor)});
}

std::string PdfNavigation::AnnotsEntry(int page, PdfWriter& out) {
  // A page's first link must be added before this call, or the page is written without a reference
  // to its annotations.
  if (!links_.contains(page)) return std::string();
  const int object = out.NewObject();
  annots_[page] = object;
  std::string entry = "/Annots ";
  AppendInt(entry, object);
  entry += " 0 R";
  return entry;
}

std::string PdfNavigation::Destination(const Place& place, const std::vector<int>& page_objects,
                                       double page_height) const {
  std::string d = "[";
  AppendInt(d, page_objects[static_cast<std::size_t>(place.page)]);
  d += " 0 R/XYZ 0 ";
  // PDF measures upwards from the bottom edge. On a page 842 points high, y 300 is 72 points down
  // and gives 770. The null after it keeps the reader's zoom. The page index is not checked here;
  // callers test it first.
  AppendReal(d, place.y < 0 ? page_height : page_height - place.y * kPoints);
  d += " null]";
  return d;
}

std::string PdfNavigation::Write(PdfWriter& out, const std::vector<int>& page_objects,
                                 double page_height) {
  const int pages = static_cast<int>(page_objects.size());
  auto valid = [&](const Place& p) { return p.page >= 0 && p.page < pages; };

  // The annotations of every page that has links, those that lead nowhere left out.
  for (const auto& [page, object] : annots_) {
    // The object is written even if no link survives, because the page already refers to its
    // number.
    std::string list = "[";
    for (const Link& link : links_[page]) {
      const auto target = anchors_.find(link.anchor);
      if (target == anchors_.end() || !valid(target->second)) continue;
      list += "<</Type/Annot/Subtype/Link/Rect[";
      AppendReal(list, link.left * kPoints);
      list += ' ';
      // The rectangle wants its lower edge first, hence bottom before top after the flip.
      AppendReal(list, page_height - link.bottom * kPoints);
      list += ' ';
      AppendReal(list, link.right * kPoints);
      list += ' ';
      AppendReal(list, page_height - link.top * kPoints);
      list += "]/Border[0 0 0]/Dest";
      list += Destination(target->second, page_objects, page_height);
      list += ">>\n";
    }
    list += ']';
    out.PutPacked(object, list);
  }

  // Page labels: decimal numbers, a new range wherever a page's label does not
  // follow the page before it; a page without a label follows.
  std::string catalog = "/PageLabels<</Nums[";
  int expected = 0;
  for (int page = 0; page < pages; ++page) {
    const auto label = labels_.find(page);
    // With three pages and only the last labelled 1, the numbers are 1, 2, 1 and ranges start at
    // pages 0 and 2. Page 0 opens a range in any case.
    const int number = label != labels_.end() ? label->second : expected > 0 ? expected : 1;
    if (page == 0 || number != expected) {
      if (page > 0) catalog += ' ';
      AppendInt(catalog, page);
      catalog += "<</S/D";
      if (number != 1) {
        catalog += "/St ";
        AppendInt(catalog, number);
      }
      catalog += ">>";
    }
    expected = number + 1;
  }
  catalog += "]>>";
  // A first node has no parent to hang under, so past this point roots_ is not empty.
  if (nodes_.empty() || pages == 0) return catalog;

  const int root = out.NewObject();
  // Numbers are handed out before anything is written, since an item names its next sibling and
  // its children.
  for (Node& n : nodes_) n.object = out.NewObject();
  auto ref = [](std::string& s, const char* key, int object) {
    s += key;
    AppendInt(s, object);
    s += " 0 R";
  };
  auto siblings = [&](const std::vector<int>& list, int parent_object, int depth) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Node& n = nodes_[static_cast<std::size_t>(list[i])];
      std::string item = "<</Title" + n.title;
      ref(item, "/Parent ", parent_object);
      if (i > 0) ref(item, "/Prev ", nodes_[static_cast<std::size_t>(list[i - 1])].object);
      if (i + 1 < list.size())
        ref(item, "/Next ", nodes_[static_cast<std::size_t>(list[i + 1])].object);
      if (!n.children.empty()) {
        ref(item, "/First ", nodes_[static_cast<std::size_t>(n.children.front())].object);
        ref(item, "/Last ", nodes_[static_cast<std::size_t>(n.children.back())].object);
        item += "/Count ";
        const int count = static_cast<int>(n.children.size());
        // Negative means closed. Direct children suffice as the count because those children are
        // closed themselves.
        AppendInt(item, depth == 0 ? count : -count);
      }
      // A bookmark whose page is not in the file keeps its title but leads nowhere.
      if (valid(n.place)) item += "/Dest" + Destination(n.place, page_objects, page_height);
      item += ">>";
      out.PutPacked(n.object, item);
    }
  };
  // The top level is open: its bookmarks and their children show.
  int visible = 0;
  // Two top bookmarks with three children and none give 5.
  for (int r : roots_)
    visible += 1 + static_cast<int>(nodes_[static_cast<std::size_t>(r)].children.size());
  siblings(roots_, root, 0);
  for (const Node& n : nodes_) {
    const int depth = [&] {
      int d = 0;
      // Ends because a parent's index is lower than its child's. Only zero or not matters to
      // siblings.
      for (int p = n.parent; p >= 0; p = nodes_[static_cast<std::size_t>(p)].parent) ++d;
      return d;
    }();
    siblings(n.children, n.object, depth + 1);
  }
  std::string outlines = "<</Type/Outlines";
  ref(outlines, "/First ", nodes_[static_cast<std::size_t>(roots_.front())].object);
  ref(outlines, "/Last ", nodes_[static_cast<std::size_t>(roots_.back())].object);
  outlines += "/Count ";
  AppendInt(outlines, visible);
  outlines += ">>";
  out.PutPacked(root, outlines);

  std::string entries;
  ref(entries, "/Outlines ", root);
  return entries + "/PageMode/UseOutlines" + catalog;
}

std::string PdfNavigation::InfoEntries(std::string_view title_fallback) const {
  std::string info = "/Title";
  info += PdfTextString(command_.title.empty() ? title_fallback : command_.title);
  if (!command_.subject.empty()) info += "/Subject" + PdfTextString(command_.subject);
  info += "/Creator";
  info += PdfTextString(command_.creator.empty() ? "QPL 32bit Version 1.0" : command_.creator);
  // A creation time of 0 stands for none given, and the entry is left out.
  if (command_.created != 0) info += "/CreationDate" + PdfDate(command_.created);
  return info;
}

}  // namespace qpl
