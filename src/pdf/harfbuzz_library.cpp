// HarfBuzz, loaded when a run of text is first shaped or a face other than
// the pinned ones is subset: the pinned faces are measured with FreeType and
// subset by truetype_subset.cpp, so a listing they draw does not pay for
// mapping HarfBuzz and the libraries it brings (GLib, Graphite, PCRE, PNG,
// Brotli). Each function of HarfBuzz this program calls is defined here under
// its own name, so pinned_fonts.cpp and font_subset.cpp include <hb.h> as
// ever, as fontconfig_library.cpp does for Fontconfig. Without the library the
// first call is an EInOutError naming it.

#include <dlfcn.h>
#include <hb-subset.h>
#include <hb.h>

#include <string>

#include "host/errors.h"

#ifndef QPL_LIBHARFBUZZ_SUBSET_SONAME
#define QPL_LIBHARFBUZZ_SUBSET_SONAME "libharfbuzz-subset.so.0"
#endif

namespace {

// The subsetter's library, which brings HarfBuzz's own.
void* Library() {
  static void* const library = ::dlopen(QPL_LIBHARFBUZZ_SUBSET_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library)
    throw qpl::EInOutError(std::string("Cannot load the text shaping library ") +
                           QPL_LIBHARFBUZZ_SUBSET_SONAME);
  return library;
}

template <typename F>
F Function(const char* name) {
  void* f = ::dlsym(Library(), name);
  if (!f) throw qpl::EInOutError(std::string("The text shaping library has no ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

// The library's function of that name, looked up on the first call.
#define QPL_HARFBUZZ(name)                                  \
  static const auto f = Function<decltype(&::name)>(#name); \
  return f

extern "C" {

hb_blob_t* hb_blob_create(const char* data, unsigned int length, hb_memory_mode_t mode,
                          void* user_data, hb_destroy_func_t destroy) {
  QPL_HARFBUZZ(hb_blob_create)(data, length, mode, user_data, destroy);
}

hb_blob_t* hb_blob_create_or_fail(const char* data, unsigned int length, hb_memory_mode_t mode,
                                  void* user_data, hb_destroy_func_t destroy) {
  QPL_HARFBUZZ(hb_blob_create_or_fail)(data, length, mode, user_data, destroy);
}

void hb_blob_destroy(hb_blob_t* blob) { QPL_HARFBUZZ(hb_blob_destroy)(blob); }

const char* hb_blob_get_data(hb_blob_t* blob, unsigned int* length) {
  QPL_HARFBUZZ(hb_blob_get_data)(blob, length);
}

hb_buffer_t* hb_buffer_create(void) { QPL_HARFBUZZ(hb_buffer_create)(); }

void hb_buffer_destroy(hb_buffer_t* buffer) { QPL_HARFBUZZ(hb_buffer_destroy)(buffer); }

void hb_buffer_add_utf32(hb_buffer_t* buffer, const uint32_t* text, int text_length,
                         unsigned int item_offset, int item_length) {
  QPL_HARFBUZZ(hb_buffer_add_utf32)(buffer, text, text_length, item_offset, item_length);
}

void hb_buffer_guess_segment_properties(hb_buffer_t* buffer) {
  QPL_HARFBUZZ(hb_buffer_guess_segment_properties)(buffer);
}

void hb_buffer_set_cluster_level(hb_buffer_t* buffer, hb_buffer_cluster_level_t cluster_level) {
  QPL_HARFBUZZ(hb_buffer_set_cluster_level)(buffer, cluster_level);
}

hb_direction_t hb_buffer_get_direction(const hb_buffer_t* buffer) {
  QPL_HARFBUZZ(hb_buffer_get_direction)(buffer);
}

hb_glyph_info_t* hb_buffer_get_glyph_infos(hb_buffer_t* buffer, unsigned int* length) {
  QPL_HARFBUZZ(hb_buffer_get_glyph_infos)(buffer, length);
}

hb_glyph_position_t* hb_buffer_get_glyph_positions(hb_buffer_t* buffer, unsigned int* length) {
  QPL_HARFBUZZ(hb_buffer_get_glyph_positions)(buffer, length);
}

hb_face_t* hb_face_create(hb_blob_t* blob, unsigned int index) {
  QPL_HARFBUZZ(hb_face_create)(blob, index);
}

void hb_face_destroy(hb_face_t* face) { QPL_HARFBUZZ(hb_face_destroy)(face); }

unsigned int hb_face_get_glyph_count(const hb_face_t* face) {
  QPL_HARFBUZZ(hb_face_get_glyph_count)(face);
}

unsigned int hb_face_get_table_tags(const hb_face_t* face, unsigned int start_offset,
                                    unsigned int* table_count, hb_tag_t* table_tags) {
  QPL_HARFBUZZ(hb_face_get_table_tags)(face, start_offset, table_count, table_tags);
}

hb_blob_t* hb_face_reference_blob(hb_face_t* face) { QPL_HARFBUZZ(hb_face_reference_blob)(face); }

hb_font_t* hb_font_create(hb_face_t* face) { QPL_HARFBUZZ(hb_font_create)(face); }

void hb_font_destroy(hb_font_t* font) { QPL_HARFBUZZ(hb_font_destroy)(font); }

hb_position_t hb_font_get_glyph_h_advance(hb_font_t* font, hb_codepoint_t glyph) {
  QPL_HARFBUZZ(hb_font_get_glyph_h_advance)(font, glyph);
}

void hb_shape(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features,
              unsigned int num_features) {
  QPL_HARFBUZZ(hb_shape)(font, buffer, features, num_features);
}

void hb_set_add(hb_set_t* set, hb_codepoint_t codepoint) {
  QPL_HARFBUZZ(hb_set_add)(set, codepoint);
}

void hb_set_clear(hb_set_t* set) { QPL_HARFBUZZ(hb_set_clear)(set); }

hb_tag_t hb_tag_from_string(const char* str, int len) {
  QPL_HARFBUZZ(hb_tag_from_string)(str, len);
}

hb_subset_input_t* hb_subset_input_create_or_fail(void) {
  QPL_HARFBUZZ(hb_subset_input_create_or_fail)();
}

void hb_subset_input_destroy(hb_subset_input_t* input) {
  QPL_HARFBUZZ(hb_subset_input_destroy)(input);
}

void hb_subset_input_set_flags(hb_subset_input_t* input, unsigned value) {
  QPL_HARFBUZZ(hb_subset_input_set_flags)(input, value);
}

hb_set_t* hb_subset_input_glyph_set(hb_subset_input_t* input) {
  QPL_HARFBUZZ(hb_subset_input_glyph_set)(input);
}

hb_set_t* hb_subset_input_unicode_set(hb_subset_input_t* input) {
  QPL_HARFBUZZ(hb_subset_input_unicode_set)(input);
}

hb_set_t* hb_subset_input_set(hb_subset_input_t* input, hb_subset_sets_t set_type) {
  QPL_HARFBUZZ(hb_subset_input_set)(input, set_type);
}

hb_face_t* hb_subset_or_fail(hb_face_t* source, const hb_subset_input_t* input) {
  QPL_HARFBUZZ(hb_subset_or_fail)(source, input);
}

}  // extern "C"
