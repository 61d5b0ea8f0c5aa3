// libgit2, loaded when a command first reads an older version of its files
// (--changes): a listing that compares nothing does not pay for mapping it and
// the libraries it brings (TLS, SSH, Kerberos). Each function of the library
// this program calls is defined here under its own name, so source_changes.cpp
// includes <git2.h> as ever; the first call loads the library and looks the
// function up once, as cups_library.cpp does for libcups.

#include <dlfcn.h>
#include <git2.h>

#include <string>

#include "host/errors.h"

#ifndef QPL_LIBGIT2_SONAME
// A build may name another file, but it has to be a string literal, since the error message below
// joins it to its neighbours at compile time.
#define QPL_LIBGIT2_SONAME "libgit2.so"
#endif

namespace {

void* Library() {
  // Loaded once, even when several threads call first together. A null result is kept as well, so
  // after a failed load each later call throws again without another try. RTLD_NOW makes an
  // unresolved symbol fail here rather than in the middle of a later call, and RTLD_LOCAL keeps
  // the library's names out of the global scope. The handle is never closed, so the looked-up
  // pointers stay good.
  static void* const library = ::dlopen(QPL_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library)
    throw qpl::EInOutError("The git library (" QPL_LIBGIT2_SONAME " of libgit2) is not installed");
  return library;
}

// F comes from the declaration in git2.h. The lookup goes by name alone, so a library whose
// function takes other arguments is not noticed here.
template <typename F>
F Function(const char* name) {
  // Searching by the library's handle matters: a search of the whole program could find the
  // function of the same name defined below, which would then call itself without end.
  void* f = ::dlsym(Library(), name);
  // This throw leaves the caller's static f unset, so the next call looks the name up again.
  if (!f) throw qpl::EInOutError(std::string("The git library has no ") + name);
  return reinterpret_cast<F>(f);
}

}  // namespace

// The library's function of that name, looked up on the first call.
#define QPL_GIT(name)                                       \
  static const auto f = Function<decltype(&::name)>(#name); \
  return f

extern "C" {

// The macro stops after "return f", and the argument list written behind it completes the call:
// here "return f(blob);". The static f is local to each function, so they do not share it.
void git_blob_free(git_blob* blob) { QPL_GIT(git_blob_free)(blob); }

// A load or lookup that fails leaves as an EInOutError, not as a negative libgit2 code.
int git_blob_lookup(git_blob** blob, git_repository* repo, const git_oid* id) {
  QPL_GIT(git_blob_lookup)(blob, repo, id);
}

const void* git_blob_rawcontent(const git_blob* blob) { QPL_GIT(git_blob_rawcontent)(blob); }

git_object_size_t git_blob_rawsize(const git_blob* blob) { QPL_GIT(git_blob_rawsize)(blob); }

void git_buf_dispose(git_buf* buffer) { QPL_GIT(git_buf_dispose)(buffer); }

int git_diff_find_similar(git_diff* diff, const git_diff_find_options* options) {
  QPL_GIT(git_diff_find_similar)(diff, options);
}

void git_diff_free(git_diff* diff) { QPL_GIT(git_diff_free)(diff); }

const git_diff_delta* git_diff_get_delta(const git_diff* diff, size_t idx) {
  QPL_GIT(git_diff_get_delta)(diff, idx);
}

size_t git_diff_num_deltas(const git_diff* diff) { QPL_GIT(git_diff_num_deltas)(diff); }

int git_diff_tree_to_workdir_with_index(git_diff** diff, git_repository* repo, git_tree* old_tree,
                                        const git_diff_options* opts) {
  QPL_GIT(git_diff_tree_to_workdir_with_index)(diff, repo, old_tree, opts);
}

// Holds only what libgit2 itself reported; a failed load is told by the exception alone.
const git_error* git_error_last(void) { QPL_GIT(git_error_last)(); }

// Loading the library does not initialize it: this call still has to come before other libgit2
// work.
int git_libgit2_init(void) { QPL_GIT(git_libgit2_init)(); }

void git_object_free(git_object* object) { QPL_GIT(git_object_free)(object); }

int git_object_peel(git_object** peeled, const git_object* object, git_object_t target_type) {
  QPL_GIT(git_object_peel)(peeled, object, target_type);
}

void git_patch_free(git_patch* patch) { QPL_GIT(git_patch_free)(patch); }

int git_patch_from_buffers(git_patch** out, const void* old_buffer, size_t old_len,
                           const char* old_as_path, const void* new_buffer, size_t new_len,
                           const char* new_as_path, const git_diff_options* opts) {
  // The arguments on the next line still belong to the macro's return.
  QPL_GIT(git_patch_from_buffers)
  (out, old_buffer, old_len, old_as_path, new_buffer, new_len, new_as_path, opts);
}

int git_patch_get_hunk(const git_diff_hunk** out, size_t* lines_in_hunk, git_patch* patch,
                       size_t hunk_idx) {
  QPL_GIT(git_patch_get_hunk)(out, lines_in_hunk, patch, hunk_idx);
}

int git_patch_get_line_in_hunk(const git_diff_line** out, git_patch* patch, size_t hunk_idx,
                               size_t line_of_hunk) {
  QPL_GIT(git_patch_get_line_in_hunk)(out, patch, hunk_idx, line_of_hunk);
}

size_t git_patch_num_hunks(const git_patch* patch) { QPL_GIT(git_patch_num_hunks)(patch); }

int git_repository_discover(git_buf* out, const char* start_path, int across_fs,
                            const char* ceiling_dirs) {
  QPL_GIT(git_repository_discover)(out, start_path, across_fs, ceiling_dirs);
}

void git_repository_free(git_repository* repo) { QPL_GIT(git_repository_free)(repo); }

int git_repository_open(git_repository** out, const char* path) {
  QPL_GIT(git_repository_open)(out, path);
}

const char* git_repository_workdir(const git_repository* repo) {
  QPL_GIT(git_repository_workdir)(repo);
}

int git_revparse_single(git_object** out, git_repository* repo, const char* spec) {
  QPL_GIT(git_revparse_single)(out, repo, spec);
}

int git_tree_entry_bypath(git_tree_entry** out, const git_tree* root, const char* path) {
  QPL_GIT(git_tree_entry_bypath)(out, root, path);
}

void git_tree_entry_free(git_tree_entry* entry) { QPL_GIT(git_tree_entry_free)(entry); }

// The id lies inside the entry, so it must be used or copied before git_tree_entry_free.
const git_oid* git_tree_entry_id(const git_tree_entry* entry) { QPL_GIT(git_tree_entry_id)(entry); }

git_object_t git_tree_entry_type(const git_tree_entry* entry) {
  QPL_GIT(git_tree_entry_type)(entry);
}

void git_tree_free(git_tree* tree) { QPL_GIT(git_tree_free)(tree); }

}  // extern "C"
