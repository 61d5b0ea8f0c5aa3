#pragma once
// The files embedded in a PDF: each an embedded file stream (its bytes as they
// are, deflated, with their size and MD5 in its parameters), a file
// specification naming it, an entry of the catalog's EmbeddedFiles name tree
// and of its associated files (/AF, the relationship Source), and a file
// attachment annotation (a paperclip beside the header of the page that
// begins the document it was printed as), which viewers open the file from.
//
// The same name with the same bytes is embedded once, however many documents
// show it; a name given to other bytes too gets a key of its own in the name
// tree ("Main.pas (2)") and keeps its name.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf_digest.h"

namespace qpl {

class PdfWriter;

class PdfAttachments {
 public:
  // Embeds bytes under name (unless they are embedded under it already) and
  // returns the object of the annotation that shows it at the top left of a
  // page page_height points high: for the page's /Annots.
  int Attach(PdfWriter& out, std::string_view name, std::string_view bytes, double page_height);

  // The catalog's entries, "/Names<</EmbeddedFiles...>>/AF[...]"; nothing when
  // no file was embedded.
  std::string CatalogEntries() const;

  std::size_t Count() const { return files_.size(); }
  // Forgets the files embedded after the first count (their objects were dropped).
  void Truncate(std::size_t count) {
    if (count < files_.size()) files_.resize(count);
  }
  void Clear() { files_.clear(); }

 private:
  struct File {
    std::string name;  // as given
    std::string key;   // in the name tree: unique
    Md5::Digest digest;
    int filespec;
  };
  std::vector<File> files_;
};

// The MIME type of an embedded file, by its name's extension: text/x-pascal,
// text/plain or application/octet-stream.
std::string_view SourceMimeType(std::string_view name);

}  // namespace qpl
