// The cross-reference's own steps on the units of a real project: reading each
// unit for its declarations and mentions, and resolving the mentions of all of
// them. The units are the .pas files of the folder QPL_XREF_UNITS names (by
// default the project corpus that bench/run.sh makes beside the build tree's
// bin/ with bench/make-corpus.sh, corpus/project/units),
// in the order of their names; without any, the benchmarks are skipped.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "listings/xref_model.h"
#include "listings/xref_scan.h"

namespace {

using namespace qpl;

struct Unit {
  std::string text;
  std::vector<std::string_view> lines;
};

const std::vector<Unit>& Units() {
  static const std::vector<Unit> units = [] {
    const char* env = std::getenv("QPL_XREF_UNITS");
    std::error_code ec;
    // The corpus beside the build tree's bin/, where bench/run.sh makes it.
    const std::filesystem::path folder =
        env ? std::filesystem::path(env)
            : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                  "corpus/project/units";
    std::vector<std::filesystem::path> paths;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec))
      if (f.path().extension() == ".pas") paths.push_back(f.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Unit> out(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      std::ifstream in(paths[k], std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[k].text = s.str();
      std::string_view rest = out[k].text;
      while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out[k].lines.push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
    }
    return out;
  }();
  return units;
}

void BM_ScanUnits(benchmark::State& state) {
  const std::vector<Unit>& units = Units();
  if (units.empty()) {
    state.SkipWithError("no units: set QPL_XREF_UNITS to a folder of .pas files");
    return;
  }
  for (auto _ : state)
    for (const Unit& u : units) benchmark::DoNotOptimize(xref::ScanUnit(u.lines));
  state.counters["units"] = static_cast<double>(units.size());
}
BENCHMARK(BM_ScanUnits)->Unit(benchmark::kMillisecond);

void BM_Resolve(benchmark::State& state) {
  const std::vector<Unit>& units = Units();
  if (units.empty()) {
    state.SkipWithError("no units: set QPL_XREF_UNITS to a folder of .pas files");
    return;
  }
  std::vector<xref::UnitScan> scans;
  scans.reserve(units.size());
  for (const Unit& u : units) scans.push_back(xref::ScanUnit(u.lines));
  std::size_t uses = 0;
  for (auto _ : state) {
    const xref::CrossReference x = xref::Resolve(scans);
    uses = 0;
    for (const xref::Entry& e : x.entries) uses += e.uses.size();
    benchmark::DoNotOptimize(uses);
  }
  state.counters["uses"] = static_cast<double>(uses);
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond);

}  // namespace
