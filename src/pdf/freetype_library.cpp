// FreeType, loaded when a face other than the pinned ones is first opened (a
// fallback face, or a pinned file whose tables truetype_subset.h does not
// read): the pinned faces' metrics come from their tables, so a listing they
// draw does not pay for mapping FreeType and the libraries it brings (zlib,
// libpng, Brotli). Each function of FreeType this program calls is defined
// here under its own name, so pinned_fonts.cpp includes FreeType's headers as
// ever, as fontconfig_library.cpp does for Fontconfig. Without the library
// FT_Init_FreeType fails, and no such face opens.

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <string>

#include "host/errors.h"

#ifndef QPL_LIBFREETYPE_SONAME
#define QPL_LIBFREETYPE_SONAME "libfreetype.so.6"
#endif

namespace {

void* Library() {
  static void* const library = ::dlopen(QPL_LIBFREETYPE_SONAME, RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <typename F>
F Function(const char* name) {
  void* library = Library();
  void* f = library ? ::dlsym(library, name) : nullptr;
  if (!f) throw qpl::EInOutError(std::string("The font engine has no ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

// The library's function of that name, looked up on the first call.
#define QPL_FREETYPE(name)                                  \
  static const auto f = Function<decltype(&::name)>(#name); \
  return f

extern "C" {

FT_Error FT_Init_FreeType(FT_Library* alibrary) {
  if (!Library()) return FT_Err_Cannot_Open_Resource;
  QPL_FREETYPE(FT_Init_FreeType)(alibrary);
}

FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* file_base, FT_Long file_size,
                            FT_Long face_index, FT_Face* aface) {
  QPL_FREETYPE(FT_New_Memory_Face)(library, file_base, file_size, face_index, aface);
}

FT_Error FT_Set_Char_Size(FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height,
                          FT_UInt horz_resolution, FT_UInt vert_resolution) {
  QPL_FREETYPE(FT_Set_Char_Size)(face, char_width, char_height, horz_resolution, vert_resolution);
}

FT_Error FT_Done_Face(FT_Face face) { QPL_FREETYPE(FT_Done_Face)(face); }

void* FT_Get_Sfnt_Table(FT_Face face, FT_Sfnt_Tag tag) {
  QPL_FREETYPE(FT_Get_Sfnt_Table)(face, tag);
}

FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
  QPL_FREETYPE(FT_Load_Glyph)(face, glyph_index, load_flags);
}

const char* FT_Get_Postscript_Name(FT_Face face) { QPL_FREETYPE(FT_Get_Postscript_Name)(face); }

FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong charcode) {
  QPL_FREETYPE(FT_Get_Char_Index)(face, charcode);
}

FT_Error FT_Get_Advance(FT_Face face, FT_UInt gindex, FT_Int32 load_flags, FT_Fixed* padvance) {
  QPL_FREETYPE(FT_Get_Advance)(face, gindex, load_flags, padvance);
}

}  // extern "C"
