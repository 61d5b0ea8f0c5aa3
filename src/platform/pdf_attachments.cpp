/*
 * Embeds files in a PDF and builds the entries that lead to them. Attach writes a stream and a
 * file specification when a name and content pair is new, records it in files_, and writes an
 * annotation on each call. CatalogEntries turns the same records into the name tree and the /AF
 * array, so it has to run after the last Attach to list everything.
 */
#include "platform/pdf_attachments.h"

#include <algorithm>

#include "platform/pdf_navigation.h"
#include "platform/pdf_writer.h"
#include "platform/runtime.h"

namespace qpl {

namespace {

// A string of bytes as a PDF literal: parentheses and backslashes escaped,
// anything outside printable ASCII in octal. Bytes, not text: a name's UTF-8
// stays as it is.
std::string LiteralBytes(std::string_view bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      // Three octal digits are written even for small values, so a digit that follows cannot be
      // read as part of the escape: byte 0xE9 becomes \351.
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  out += ')';
  return out;
}

// A PDF name of a MIME type: "/" written as #2F.
std::string MimeName(std::string_view type) {
  std::string out = "/";
  for (char c : type) {
    if (c == '/')
      out += "#2F";
    else
      out += c;
  }
  return out;
}

// The paperclip's place: left of the header, above the frame, in device units.
constexpr int kIconLeft = 300, kIconTop = 22, kIconSize = 44;
constexpr double kPointsPerUnit = 72.0 / 300.0;

}  // namespace

std::string_view SourceMimeType(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Only the part after the last dot counts, in any case; a name without a dot falls through to
  // application/octet-stream.
  const std::string ext = dot == std::string_view::npos ? "" : UpperCase(name.substr(dot + 1));
  for (const char* pascal : {"PAS", "PP", "INC", "DPR", "LPR", "DPK"})
    if (ext == pascal) return "text/x-pascal";
  if (ext == "TXT" || ext == "LFM") return "text/plain";
  return "application/octet-stream";
}

int PdfAttachments::Attach(PdfWriter& out, std::string_view name, std::string_view bytes,
                           double page_height) {
  const Md5::Digest digest = Md5Of(bytes);
  // Both name and digest must match, so equal bytes under a second name are embedded again.
  auto same = std::find_if(files_.begin(), files_.end(),
                           [&](const File& f) { return f.name == name && f.digest == digest; });
  int filespec = 0;
  if (same != files_.end()) {
    filespec = same->filespec;
  } else {
    const int stream = out.NewObject();
    std::string extra = "/Type/EmbeddedFile/Subtype";
    extra += MimeName(SourceMimeType(name));
    extra += "/Params<</Size ";
    // Size and CheckSum describe the bytes before compression, not the deflated data stored in the
    // stream.
    AppendInt(extra, static_cast<long long>(bytes.size()));
    extra += "/CheckSum<" + HexOf(digest) + ">>>";
    std::string deflated;
    Deflate(bytes, deflated, 6);
    out.PutStream(stream, extra, deflated);

    filespec = out.NewObject();
    std::string spec = "<</Type/Filespec/F" + LiteralBytes(name) + "/UF" + PdfTextString(name);
    spec += "/EF<</F ";
    AppendInt(spec, stream);
    spec += " 0 R/UF ";
    AppendInt(spec, stream);
    spec += " 0 R>>/AFRelationship/Source/Desc" + PdfTextString("Source of the listing") + ">>";
    out.PutPacked(filespec, spec);

    std::string key(name);
    // Tries the bare name, then " (2)", " (3)" and so on against every recorded key, which also
    // steps past a file whose own name already ends that way.
    for (int n = 2;
         std::any_of(files_.begin(), files_.end(), [&](const File& f) { return f.key == key; });
         ++n)
      key = std::string(name) + " (" + std::to_string(n) + ")";
    files_.push_back(File{std::string(name), key, digest, filespec});
  }

  const int annotation = out.NewObject();
  std::string annot = "<</Type/Annot/Subtype/FileAttachment/Rect[";
  AppendReal(annot, kIconLeft * kPointsPerUnit);
  annot += ' ';
  // PDF's y axis runs up from the page bottom, so the offsets are subtracted: at a height of 842
  // the icon spans 826.16 to 836.72.
  AppendReal(annot, page_height - (kIconTop + kIconSize) * kPointsPerUnit);
  annot += ' ';
  AppendReal(annot, (kIconLeft + kIconSize) * kPointsPerUnit);
  annot += ' ';
  AppendReal(annot, page_height - kIconTop * kPointsPerUnit);
  // Shown on the screen, not printed (no Print flag).
  annot += "]/Name/Paperclip/F 0/FS ";
  AppendInt(annot, filespec);
  annot += " 0 R/Contents" + PdfTextString(name) + ">>";
  out.PutPacked(annotation, annot);
  return annotation;
}

std::string PdfAttachments::CatalogEntries() const {
  if (files_.empty()) return std::string();
  // The name tree's keys in the order of their bytes.
  std::vector<const File*> sorted;
  for (const File& f : files_) sorted.push_back(&f);
  // Sorts pointers and leaves files_ in order of embedding, which /AF follows below and Truncate
  // relies on to drop the latest files.
  std::sort(sorted.begin(), sorted.end(),
            [](const File* a, const File* b) { return a->key < b->key; });
  std::string names = "/Names<</EmbeddedFiles<</Names[";
  std::string af = "/AF[";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i) names += ' ';
    names += LiteralBytes(sorted[i]->key);
    names += ' ';
    AppendInt(names, sorted[i]->filespec);
    names += " 0 R";
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (i) af += ' ';
    AppendInt(af, files_[i].filespec);
    af += " 0 R";
  }
  return names + "]>>>>" + af + "]";
}

}  // namespace qpl
