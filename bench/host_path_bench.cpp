// Units that a project names in another letter case than the files have: each
// name is matched case-insensitively, folder by folder. The folder listings are
// kept for the length of a Print command, so a project of 10,000 units in the
// wrong case costs about what it costs in the right one (without the cache every
// name listed the folder again: quadratic).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/form1.h"
#include "host/runtime.h"
#include "printing/canvas.h"
#include "support/form_services.h"
#include "support/null_printer.h"

namespace {

using namespace qpl;

using test::NullPrinter;

// A project naming `units` units as 'UNITS\uN.PAS' (wrong_case) or as
// 'units\UN.pas', the files being units/UN.pas.
class ProjectBench {
 public:
  ProjectBench(int units, bool wrong_case) {
    folder_ = std::filesystem::temp_directory_path() /
              ("qpl-bench-paths-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(folder_ / "units");
    std::string project = "program Many;\r\n\r\nuses\r\n";
    for (int i = 0; i < units; ++i) {
      const std::string n = std::to_string(i);
      std::ofstream(folder_ / "units" / ("U" + n + ".pas"), std::ios::binary)
          << "unit U" << n << ";\r\ninterface\r\nimplementation\r\nend.\r\n";
      project += "  U" + n + " in '" +
                 (wrong_case ? "UNITS\\u" + n + ".PAS" : "units\\U" + n + ".pas") + "'" +
                 (i + 1 < units ? ",\r\n" : ";\r\n");
    }
    project += "\r\nbegin\r\nend.\r\n";
    path_ = (folder_ / "Many.dpr").string();
    std::ofstream(path_, std::ios::binary) << project;
    form_ = std::make_unique<TForm1>(services_.Services());
    form_->CheckBox4.SetChecked(false);
  }
  ~ProjectBench() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool Print() {
    services_.open_dialog.answer = path_;
    services_.open_dialog.change_folder = true;
    form_->BitBtn1Click();
    return form_->Edit1.Text == "Done!";
  }
  int UnitsPrinted() const { return form_->UnitList.Count(); }

 private:
  std::filesystem::path folder_;
  std::string path_;
  qpl::test::FormServicesOf<NullPrinter> services_;
  std::unique_ptr<TForm1> form_;
};

void RunProject(benchmark::State& state, bool wrong_case) {
  const int units = static_cast<int>(state.range(0));
  const std::string start = GetDir();
  ProjectBench bench(units, wrong_case);
  for (auto _ : state) {
    if (!bench.Print()) {
      state.SkipWithError("the project did not print");
      break;
    }
  }
  if (::chdir(start.c_str()) != 0) state.SkipWithError("cannot return to the starting folder");
  state.SetItemsProcessed(state.iterations() * units);
  state.counters["units"] = units;
}

void BM_ProjectUnitsInTheirCase(benchmark::State& state) { RunProject(state, false); }
void BM_ProjectUnitsInTheWrongCase(benchmark::State& state) { RunProject(state, true); }

BENCHMARK(BM_ProjectUnitsInTheirCase)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectUnitsInTheWrongCase)->Arg(10000)->Unit(benchmark::kMillisecond);

// One name looked up alone, and 10,000 of one folder within one command.
void BM_ResolveWrongCase(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qpl-bench-resolve-" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(folder / "units");
  for (int i = 0; i < names; ++i)
    std::ofstream(folder / "units" / ("U" + std::to_string(i) + ".pas"));
  const std::string base = folder.string() + "/UNITS/u";
  for (auto _ : state) {
    FolderListingCache command;
    for (int i = 0; i < names; ++i)
      benchmark::DoNotOptimize(ResolveHostPath(base + std::to_string(i) + ".PAS"));
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  state.SetItemsProcessed(state.iterations() * names);
}
BENCHMARK(BM_ResolveWrongCase)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
