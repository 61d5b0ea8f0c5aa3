// Graphviz (libgvc, libcgraph), loaded when a unit graph is first laid out
// (--xref): a listing that draws no graph does not pay for mapping the two
// libraries and the four they bring (libcdt, libpathplan, libltdl, libexpat).
// Each function of Graphviz this program calls is defined here under its own
// name, so graph_layout.cpp includes <graphviz/gvc.h> as ever; the first call
// of gvContext loads the libraries, each function is looked up on its first
// call, as git_library.cpp does for libgit2. Without the libraries gvContext
// gives no context, and the graph is laid out in rows of boxes.
//
// The context is given the one plugin a layout needs, dot's, when it lies in
// its usual place beside libgvc: gvContext would read the plugins' list and
// load a text layout plugin (Pango, Cairo, Fontconfig) that a graph of boxes
// of fixed size and no labels never calls.

#include <dlfcn.h>
#include <graphviz/gvc.h>
#include <link.h>

#include <climits>
#include <string>

#include "host/errors.h"

#ifndef QPL_LIBCGRAPH_SONAME
#define QPL_LIBCGRAPH_SONAME "libcgraph.so"
#endif
#ifndef QPL_LIBGVC_SONAME
#define QPL_LIBGVC_SONAME "libgvc.so"
#endif

namespace {

struct Libraries {
  void* cgraph = nullptr;
  void* gvc = nullptr;
  void* dot = nullptr;  // the dot layout plugin; null: gvContext finds it
};

// The dot layout plugin in the plugins' folder beside libgvc, named with
// libgvc's own version (libgvc.so.6: graphviz/libgvplugin_dot_layout.so.6).
void* DotPlugin(void* gvc) {
  char origin[PATH_MAX] = {};
  if (::dlinfo(gvc, RTLD_DI_ORIGIN, origin) != 0) return nullptr;
  const std::string soname = QPL_LIBGVC_SONAME;
  const std::size_t so = soname.find(".so");
  if (so == std::string::npos) return nullptr;
  const std::string path =
      std::string(origin) + "/graphviz/libgvplugin_dot_layout" + soname.substr(so);
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

const Libraries& Loaded() {
  static const Libraries libraries = [] {
    Libraries l;
    // libcgraph first: libgvc needs it, and the graph's descriptor is its.
    l.cgraph = ::dlopen(QPL_LIBCGRAPH_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (l.cgraph) l.gvc = ::dlopen(QPL_LIBGVC_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (l.gvc) l.dot = DotPlugin(l.gvc);
    return l;
  }();
  return libraries;
}

template <typename F>
F Function(void* library, const char* name) {
  void* f = library ? ::dlsym(library, name) : nullptr;
  if (!f) throw qpl::EInOutError(std::string("The graph layout library has no ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

// The library's function of that name, looked up on the first call.
#define QPL_GRAPHVIZ(library, name)                                           \
  static const auto f = Function<decltype(&::name)>(Loaded().library, #name); \
  return f

extern "C" {

// The directed graph's descriptor, the library's own once it is loaded.
Agdesc_t Agdirected = {1, 0, 0, 1, 0, 0, 0, 0};

GVC_t* gvContext(void) {
  const Libraries& l = Loaded();
  if (!l.gvc) return nullptr;
  if (const auto* directed = static_cast<const Agdesc_t*>(::dlsym(l.cgraph, "Agdirected")))
    Agdirected = *directed;
  if (l.dot) {
    if (void* library = ::dlsym(l.dot, "gvplugin_dot_layout_LTX_library")) {
      static lt_symlist_t builtins[] = {{"gvplugin_dot_layout_LTX_library", library},
                                        {nullptr, nullptr}};
      static const auto plugins =
          Function<decltype(&::gvContextPlugins)>(l.gvc, "gvContextPlugins");
      return plugins(builtins, 0);
    }
  }
  QPL_GRAPHVIZ(gvc, gvContext)();
}

int gvLayout(GVC_t* gvc, graph_t* g, const char* engine) {
  QPL_GRAPHVIZ(gvc, gvLayout)(gvc, g, engine);
}

int gvFreeLayout(GVC_t* gvc, graph_t* g) { QPL_GRAPHVIZ(gvc, gvFreeLayout)(gvc, g); }

Agraph_t* agopen(char* name, Agdesc_t desc, Agdisc_t* disc) {
  QPL_GRAPHVIZ(cgraph, agopen)(name, desc, disc);
}

int agclose(Agraph_t* g) { QPL_GRAPHVIZ(cgraph, agclose)(g); }

Agnode_t* agnode(Agraph_t* g, char* name, int createflag) {
  QPL_GRAPHVIZ(cgraph, agnode)(g, name, createflag);
}

Agedge_t* agedge(Agraph_t* g, Agnode_t* t, Agnode_t* h, char* name, int createflag) {
  QPL_GRAPHVIZ(cgraph, agedge)(g, t, h, name, createflag);
}

Agsym_t* agattr(Agraph_t* g, int kind, char* name, char* value) {
  QPL_GRAPHVIZ(cgraph, agattr)(g, kind, name, value);
}

int agset(void* obj, char* name, char* value) { QPL_GRAPHVIZ(cgraph, agset)(obj, name, value); }

}  // extern "C"
