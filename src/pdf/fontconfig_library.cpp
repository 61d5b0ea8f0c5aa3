// Fontconfig, loaded when a character the pinned faces lack is first looked up
// in the fallback faces: a listing that every pinned face draws does not pay
// for mapping the library and the XML parser it brings. Each function of
// Fontconfig this program calls is defined here under its own name, so
// pinned_fonts.cpp includes <fontconfig/fontconfig.h> as ever, as
// graphviz_library.cpp does for Graphviz. The first call of
// FcInitLoadConfigAndFonts loads the library; without it that call gives no
// configuration, and no fallback face is found.

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <string>

#include "host/errors.h"

#ifndef QPL_LIBFONTCONFIG_SONAME
#define QPL_LIBFONTCONFIG_SONAME "libfontconfig.so"
#endif

namespace {

void* Library() {
  static void* const library = ::dlopen(QPL_LIBFONTCONFIG_SONAME, RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <typename F>
F Function(const char* name) {
  void* library = Library();
  void* f = library ? ::dlsym(library, name) : nullptr;
  if (!f) throw qpl::EInOutError(std::string("The font configuration library has no ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

// The library's function of that name, looked up on the first call.
#define QPL_FONTCONFIG(name)                                \
  static const auto f = Function<decltype(&::name)>(#name); \
  return f

extern "C" {

FcConfig* FcInitLoadConfigAndFonts(void) {
  if (!Library()) return nullptr;
  QPL_FONTCONFIG(FcInitLoadConfigAndFonts)();
}

FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind) {
  QPL_FONTCONFIG(FcConfigSubstitute)(config, p, kind);
}

void FcDefaultSubstitute(FcPattern* pattern) { QPL_FONTCONFIG(FcDefaultSubstitute)(pattern); }

FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp,
                      FcResult* result) {
  QPL_FONTCONFIG(FcFontSort)(config, p, trim, csp, result);
}

void FcFontSetDestroy(FcFontSet* s) { QPL_FONTCONFIG(FcFontSetDestroy)(s); }

FcBool FcCharSetHasChar(const FcCharSet* fcs, FcChar32 ucs4) {
  QPL_FONTCONFIG(FcCharSetHasChar)(fcs, ucs4);
}

FcPattern* FcPatternCreate(void) { QPL_FONTCONFIG(FcPatternCreate)(); }

void FcPatternDestroy(FcPattern* p) { QPL_FONTCONFIG(FcPatternDestroy)(p); }

FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s) {
  QPL_FONTCONFIG(FcPatternAddString)(p, object, s);
}

FcBool FcPatternAddInteger(FcPattern* p, const char* object, int i) {
  QPL_FONTCONFIG(FcPatternAddInteger)(p, object, i);
}

FcBool FcPatternAddBool(FcPattern* p, const char* object, FcBool b) {
  QPL_FONTCONFIG(FcPatternAddBool)(p, object, b);
}

FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
  QPL_FONTCONFIG(FcPatternGetString)(p, object, n, s);
}

FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
  QPL_FONTCONFIG(FcPatternGetInteger)(p, object, n, i);
}

FcResult FcPatternGetCharSet(const FcPattern* p, const char* object, int n, FcCharSet** c) {
  QPL_FONTCONFIG(FcPatternGetCharSet)(p, object, n, c);
}

}  // extern "C"
