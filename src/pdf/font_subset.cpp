#include "pdf/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <map>
#include <mutex>

#include "host/errors.h"
#include "host/file_io.h"
#include "pdf/truetype_subset.h"

namespace qpl {
namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;
using Input = std::unique_ptr<hb_subset_input_t, InputDeleter>;

// The tables of a TrueType font a PDF viewer reads for an embedded CID font:
// the outlines and their metrics, and the tables the font formats of viewers
// on every system insist on. The hinting programs are dropped with the flag. Layout tables (GSUB,
// GPOS, GDEF, kern), device metrics and the rest are of no use in a PDF: the PDF positions every
// glyph itself.
constexpr const char* kKeptTables[] = {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "cvt ",
                                       "fpgm", "prep", "post", "name", "OS/2", "cmap"};

bool Kept(hb_tag_t tag) {
  for (const char* t : kKeptTables)
    if (hb_tag_from_string(t, 4) == tag) return true;
  return false;
}

}  // namespace

struct FontSubsetter::Impl {
  std::string path;
  std::string_view bytes;
  // A font our own subsetter handles (the pinned faces) needs no HarfBuzz;
  // any other is subset by HarfBuzz.
  bool own = false;
  Blob blob;
  Face face;
  std::vector<hb_tag_t> dropped;  // the face's tables that a subset leaves out
};

FontSubsetter::FontSubsetter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  const std::string_view bytes = SharedMappedFile(path, std::size_t{256} << 20);
  impl_->bytes = bytes;
  impl_->own = TrueTypeSubsetSupported(bytes);
  if (impl_->own) return;
  if (!bytes.empty())
    impl_->blob.reset(hb_blob_create_or_fail(bytes.data(), static_cast<unsigned>(bytes.size()),
                                             HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  if (!impl_->blob) throw EInOutError("Cannot read the font file " + path);
  impl_->face.reset(hb_face_create(impl_->blob.get(), 0));
  if (hb_face_get_glyph_count(impl_->face.get()) == 0)
    throw EInOutError("The font file " + path + " holds no TrueType font");
  unsigned count = hb_face_get_table_tags(impl_->face.get(), 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(count);
  hb_face_get_table_tags(impl_->face.get(), 0, &count, tags.data());
  tags.resize(count);
  for (hb_tag_t tag : tags)
    if (!Kept(tag)) impl_->dropped.push_back(tag);
}

FontSubsetter::~FontSubsetter() = default;

unsigned FontSubsetter::GlyphCount() const {
  return impl_->own ? TrueTypeGlyphCount(impl_->bytes) : hb_face_get_glyph_count(impl_->face.get());
}

std::size_t FontSubsetter::FileSize() const { return impl_->bytes.size(); }

std::string FontSubsetter::Subset(const std::vector<bool>& used) const {
  if (impl_->own) return TrueTypeSubset(impl_->bytes, used);
  Input input(hb_subset_input_create_or_fail());
  if (!input) throw EInOutError("Cannot subset the font file " + impl_->path + ": out of memory");
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                             HB_SUBSET_FLAGS_NAME_LEGACY |
                                             HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  const std::size_t count = std::min<std::size_t>(used.size(), GlyphCount());
  for (std::size_t g = 0; g < count; ++g)
    if (used[g]) hb_set_add(glyphs, static_cast<hb_codepoint_t>(g));
  // No characters beyond the glyphs: the subsetter would otherwise keep the
  // glyphs of whatever characters it is given by default.
  hb_set_clear(hb_subset_input_unicode_set(input.get()));
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : impl_->dropped) hb_set_add(drop, tag);

  Face subset(hb_subset_or_fail(impl_->face.get(), input.get()));
  if (!subset) throw EInOutError("Cannot subset the font file " + impl_->path);
  Blob data(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(data.get(), &length);
  if (!bytes || length == 0) throw EInOutError("Cannot subset the font file " + impl_->path);
  return std::string(bytes, length);
}

const FontSubsetter& SharedFontSubsetter(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<FontSubsetter>> subsetters;
  std::lock_guard<std::mutex> lock(mutex);
  auto& s = subsetters[path];
  if (!s) s = std::make_unique<FontSubsetter>(path);
  return *s;
}

}  // namespace qpl
