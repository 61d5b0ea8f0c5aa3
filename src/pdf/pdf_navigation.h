#pragma once
// The navigation of a PDF file: its bookmarks (the outline), its links and its
// document information, gathered from the Printer's navigation calls while the
// pages are drawn and written with the file's last objects.
//
// Bookmarks nest by the kind of document: a project at the top, each unit
// under the project before it (at the top without one), a unit's summary, form
// file and table reports under that unit; the table reports of a form printed
// alone under the form; a text at the top. A unit listing's headings are
// bookmarks under it. Every document's bookmark leads to the top of its first
// page, a heading's to its line. The top level is shown open, the rest closed.
//
// A link is an invisible area of a page (no border) that leads to a named place
// anywhere in the file; one whose place was never named is left out. The
// annotations of a page are an object of their own, numbered when the page is
// written and written at the end, when every place is known.
//
// Heights are device units of the 300 dpi page, origin at its top (canvas.h).

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printing/canvas.h"

namespace qpl {

class PdfWriter;

// A text string of the document information or the outline for 8-bit text,
// read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise. Control
// characters become blanks. Printable ASCII is a literal string with "(", ")"
// and "\" escaped; anything else UTF-16BE with its byte order mark, in hex.
std::string PdfTextString(std::string_view text);

// The PDF date of a moment in the local time zone, "(D:20231114221320+01'00')",
// or in UTC, "(D:20231114211320Z)".
std::string PdfDate(std::time_t t, bool utc = false);

class PdfNavigation {
 public:
  // Forgets everything of the last file.
  void Clear();

  // Where the navigation stands when a document ends, to come back to when a
  // later document is dropped.
  struct Mark {
    int page = -1;
    std::size_t nodes = 0, roots = 0;
    int current = -1, project = -1, unit = -1, form = -1;
  };
  Mark Here() const;
  // Forgets the bookmarks, places, links and labels that came after mark.
  void RewindTo(const Mark& mark);

  void SetCommand(const CommandInfo& info) { command_ = info; }
  const CommandInfo& Command() const { return command_; }

  // A page starts: the calls below refer to it. Pages count from 0.
  void StartPage() { ++page_; }
  int Page() const { return page_; }

  void BeginDocument(DocumentKind kind, std::string_view title);
  void AddHeading(std::string_view title, int y, std::string_view anchor);
  void AddAnchor(std::string_view anchor, int y);
  void LabelPage(int number);
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor);
  // An annotation of the current page written by someone else: the object
  // goes into the page's /Annots with the links.
  void AddAnnotation(int object);

  // The /Annots entry of the page being written ("/Annots 12 0 R"); a page
  // without links has none. Pages are written in order, from 0.
  std::string AnnotsEntry(int page, PdfWriter& out);

  // Writes the outline and the annotations; page_objects are the pages'
  // objects, page_height the page's height in points. Returns what the
  // catalog adds ("/Outlines 20 0 R/PageMode/UseOutlines/PageLabels...").
  std::string Write(PdfWriter& out, const std::vector<int>& page_objects, double page_height);

  // The document information dictionary's entries; title_fallback when no
  // command was described.
  std::string InfoEntries(std::string_view title_fallback) const;

 private:
  // Texts one after the other in blocks of a fixed size (a text never spans
  // two), each known by its place: no text is moved once added, and the room
  // grows a block at a time.
  class Arena {
   public:
    std::uint32_t Size() const { return size_; }
    // Adds text (at most a block long); returns its place.
    std::uint32_t Add(std::string_view text);
    std::string_view At(std::uint32_t place, std::uint32_t size) const {
      if (size == 0) return {};
      return {blocks_[place >> kBits].get() + (place & (kBlock - 1)), size};
    }
    // Forgets the texts from place on, a place Size() returned.
    void Truncate(std::uint32_t place);

   private:
    static constexpr unsigned kBits = 16;
    static constexpr std::uint32_t kBlock = std::uint32_t{1} << kBits;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::uint32_t size_ = 0;  // the place the next text goes to, at the earliest
  };

  // Everything below is kept compact: a listing of a large unit has tens of
  // thousands of headings, each a bookmark, an anchor and links to it. Texts
  // live in shared arenas and are referred to by offset; anchors have integer
  // ids, and names map to ids in one open-addressed table.
  struct Place {
    int page = -1;  // -1: not placed (an anchor only links name so far)
    int y = -1;     // -1: the top of the page
  };
  // A bookmark. Children are a list through first/next, in the order added,
  // so every child comes after its parent in nodes_.
  struct Node {
    std::uint32_t title = 0, title_size = 0;  // a PDF text string in titles_
    Place place;
    int parent = -1;
    int first = -1, last = -1, next = -1;  // children; the next sibling
    int children = 0;
  };
  struct Anchor {
    std::uint32_t name = 0, name_size = 0;  // in names_
    Place place;
  };
  struct Link {
    int page;
    int left, top, right, bottom;
    std::uint32_t anchor;  // into anchors_
    int annotation = 0;    // another annotation's object instead; 0: a link
  };
  // A page whose label does not follow the page before it; a page 0 without
  // a run is labelled 1.
  struct LabelRun {
    int page, number;
  };

  int AddNode(std::string_view title, Place place, int parent);
  std::string_view Title(const Node& node) const { return titles_.At(node.title, node.title_size); }
  std::string_view Name(const Anchor& anchor) const {
    return names_.At(anchor.name, anchor.name_size);
  }
  // The id of the anchor of that name, made (not placed) when there is none.
  std::uint32_t AnchorId(std::string_view name);
  // The same for a name that ends in a number, by its stem; none when the
  // name is not one.
  std::optional<std::uint32_t> NumberedAnchorId(std::string_view name);
  // Appends the destination of place, the page's height in hundredths of a point.
  void AppendDestination(std::string& d, const Place& place, const std::vector<int>& page_objects,
                         long long page_height) const;

  CommandInfo command_;
  int page_ = -1;
  std::deque<Node> nodes_;
  Arena titles_;
  std::vector<int> roots_;
  // The bookmark of the current document and of the last document of the kinds
  // others nest under; -1 for none.
  int current_ = -1, project_ = -1, unit_ = -1, form_ = -1;
  std::deque<Anchor> anchors_;
  Arena names_;
  // A slot of the name table keeps the name's place beside its hash and id, so
  // that a probe compares names without reading the anchor.
  struct Slot {
    std::uint32_t tag = 0, id = 0;  // id: the anchor's id + 1, 0: free
    std::uint32_t name = 0, name_size = 0;
  };
  std::vector<Slot> slots_;
  std::size_t named_ = 0;  // anchors in slots_
  // Most names end in a number: a listing's lines ("listing 3 line 120"), the
  // entries of a cross-reference. Such a name is known by its stem, the text
  // before the number, and the number indexes the stem's ids: the lines of a
  // listing take one look-up of a stem used a moment ago, not a probe of the
  // table of names with a comparison of the whole name. Only numbers written
  // without leading zeros and below kLargestNumbered go this way, so that a
  // name always goes the same way and a stem's ids stay small.
  static constexpr std::uint32_t kLargestNumbered = 1u << 16;
  struct Stem {
    std::uint32_t name = 0, name_size = 0;  // in names_
    std::vector<std::uint32_t> ids;         // by number: the anchor's id + 1, 0: none
  };
  std::deque<Stem> stems_;
  std::vector<std::uint32_t> stem_slots_;        // the stems by the hash of their names: index + 1
  std::array<std::uint32_t, 4> recent_stems_{};  // index + 1, the last used first
  std::deque<Link> links_;                       // in page order
  std::deque<std::pair<int, int>> annots_;       // page and its annotations' object, by page
  std::vector<LabelRun> labels_;                 // by page
};

}  // namespace qpl
