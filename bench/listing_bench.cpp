// The listings' own cost, without a PDF behind them: the whole Print command on a
// printer whose canvas measures with fixed metrics and draws nothing. Set beside
// the whole-process figures of bench/run.sh, it shows how much of a run is the
// listing engine and how much the PDF writer.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/form1.h"
#include "printing/canvas.h"

#include "support/form_services.h"
#include "support/null_printer.h"

namespace {

using namespace qpl;

using test::NullPrinter;

// A unit of about `lines` lines: comments, reserved words, strings, declarations
// and procedures, as the renderer and the declaration scan meet them in real code.
std::string SyntheticUnit(int lines) {
  std::string text = "unit Bench;\r\n\r\ninterface\r\n\r\nuses SysUtils, Classes;\r\n\r\n";
  int n = 6;
  for (int block = 0; n < lines / 2; ++block) {
    const std::string id = std::to_string(block);
    text += "const\r\n  Limit" + id + " = " + id + ";\r\n";
    text += "type\r\n  TRec" + id +
            " = record\r\n    Name: string;\r\n    Size: Integer;\r\n  end;\r\n";
    text += "var\r\n  Count" + id + ": Integer;\r\n\r\n";
    text += "procedure Work" + id + "(const S: string; var N: Integer);\r\n\r\n";
    n += 12;
  }
  text += "implementation\r\n\r\n";
  n += 2;
  for (int block = 0; n < lines; ++block) {
    const std::string id = std::to_string(block);
    text += "{ Work" + id + " counts the words of S; (* nested *) comments stay plain }\r\n";
    text += "procedure Work" + id + "(const S: string; var N: Integer);\r\n";
    text += "var\r\n  I: Integer;\r\nbegin\r\n  N := 0;\r\n";
    text += "  for I := 1 to Length(S) do\r\n    if S[I] = ' ' then Inc(N);\r\n";
    text += "  WriteLn('Work" + id + ": ', N); // the count\r\nend;\r\n\r\n";
    n += 12;
  }
  text += "end.\r\n";
  return text;
}

class ListingBench {
 public:
  ListingBench(const std::string& name, const std::string& content) {
    folder_ = std::filesystem::temp_directory_path() /
              ("qpl-bench-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / name).string();
    std::ofstream(path_, std::ios::binary) << content;
    form_ = std::make_unique<TForm1>(services_.Services());
    form_->CheckBox2.SetChecked(true);
    form_->CheckBox3.SetChecked(true);
  }
  ~ListingBench() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  TForm1& form() { return *form_; }
  void Print() {
    services_.open_dialog.answer = path_;
    form_->BitBtn1Click();
  }
  long long Drawn() const { return services_.printer.canvas.drawn; }

 private:
  std::filesystem::path folder_;
  std::string path_;
  qpl::test::FormServicesOf<NullPrinter> services_;
  std::unique_ptr<TForm1> form_;
};

void RunListing(benchmark::State& state, const char* name, bool summary) {
  const int lines = static_cast<int>(state.range(0));
  ListingBench bench(name, SyntheticUnit(lines));
  bench.form().CheckBox4.SetChecked(summary);
  for (auto _ : state) {
    bench.Print();
    if (bench.form().Edit1.Text != "Done!") {
      state.SkipWithError(("the listing ended with: " + bench.form().Edit1.Text).c_str());
      break;
    }
  }
  benchmark::DoNotOptimize(bench.Drawn());
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["lines"] = lines;
}

void BM_TextListing(benchmark::State& state) { RunListing(state, "BENCH.TXT", false); }
void BM_UnitListing(benchmark::State& state) { RunListing(state, "BENCH.PAS", false); }
void BM_UnitListingWithSummary(benchmark::State& state) { RunListing(state, "BENCH.PAS", true); }

BENCHMARK(BM_TextListing)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitListing)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitListingWithSummary)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
