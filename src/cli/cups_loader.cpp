/*
 * Finds the CUPS module, loads it once per process and asks its entry point for a printer.
 * Failures at each stage, from a missing file to a refused printer, surface as EInOutError.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cups_module.h"
#include "platform/errors.h"
#include "platform/stop.h"

namespace qpl::cli {

namespace {

constexpr char kModuleName[] = "qpl-print-cups.so";

// Where the module may be: beside the program, then in its installed folder.
std::vector<std::string> ModulePaths() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path bin = exe.parent_path();
  return {(bin / kModuleName).string(),
          (bin / QPL_MODULE_DIR_FROM_BIN / kModuleName).lexically_normal().string()};
}

CupsModuleEntry LoadEntry() {
  // Both outcomes are kept: a found entry is reused, and a failed search throws the same message
  // again without another try.
  static CupsModuleEntry entry = nullptr;
  static std::string failure;
  if (entry) return entry;
  if (!failure.empty()) throw EInOutError(failure);
  std::string tried;
  for (const std::string& path : ModulePaths()) {
    // Only an absent file moves the search on. One that exists but does not load ends it, so the
    // user sees the real reason.
    if (::access(path.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a job. The handle is
    // never closed, as printers run the module's code.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = ::dlerror();
      failure = "Cannot load the printing module " + path + ": " + (why ? why : "unknown error");
      throw EInOutError(failure);
    }
    entry = reinterpret_cast<CupsModuleEntry>(::dlsym(module, kCupsModuleEntry));
    if (!entry) {
      failure = "The printing module " + path + " has no entry point";
      throw EInOutError(failure);
    }
    return entry;
  }
  failure = "The printing module " + std::string(kModuleName) + " is not installed (looked for " +
            tried + ")";
  throw EInOutError(failure);
}

}  // namespace

std::unique_ptr<Printer> LoadCupsPrinter(const std::string& printer_name, PaperSize paper,
                                         const CupsJobOptions& job) {
  std::string error;
  // The module sees the stop requests of this program's signal handlers.
  auto stop_requested = [](int* signal_number) {
    *signal_number = StopSignal();
    return StopRequested();
  };
  // The lambda captures nothing, so it converts to the plain function pointer the entry takes.
  Printer* printer = LoadEntry()(printer_name, paper, job, stop_requested, &error);
  if (!printer) throw EInOutError(error);
  return std::unique_ptr<Printer>(printer);
}

}  // namespace qpl::cli
