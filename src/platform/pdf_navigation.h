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

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"

namespace qpl {

class PdfWriter;

// A text string of the document information or the outline for 8-bit text,
// read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise. Control
// characters become blanks. Printable ASCII is a literal string with "(", ")"
// and "\" escaped; anything else UTF-16BE with its byte order mark, in hex.
std::string PdfTextString(std::string_view text);

// The PDF date of a moment in the local time zone: "(D:20231114221320+01'00')".
std::string PdfDate(std::time_t t);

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
  struct Place {
    int page = 0;
    int y = -1;  // -1: the top of the page
  };
  struct Node {
    std::string title;  // a PDF text string
    Place place;
    int parent = -1;
    std::vector<int> children;
    int object = 0;
  };
  struct Link {
    int left, top, right, bottom;
    std::string anchor;
  };

  int AddNode(std::string title, Place place, int parent);
  std::string Destination(const Place& place, const std::vector<int>& page_objects,
                          double page_height) const;

  CommandInfo command_;
  int page_ = -1;
  std::vector<Node> nodes_;
  std::vector<int> roots_;
  // The bookmark of the current document and of the last document of the kinds
  // others nest under; -1 for none.
  int current_ = -1, project_ = -1, unit_ = -1, form_ = -1;
  std::map<std::string, Place, std::less<>> anchors_;
  std::map<int, std::vector<Link>> links_;  // by page
  std::map<int, int> annots_;               // page: its annotations' object
  std::map<int, int> labels_;               // page: its label
};

}  // namespace qpl
