// Converting a binary form of about 1 MB to its text form (target: under 50 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/form_converter.h"
#include "support/form_builder.h"

namespace {

// A form of many components with the usual mix of values: integers, short
// texts, identifiers, sets, a long text and a glyph of some hundred bytes each.
std::string MegabyteForm() {
  using qpl::test::CountingBytes;
  using qpl::test::FormBuilder;
  FormBuilder b;
  b.Object("TForm1", "Form1")
      .Prop("Caption")
      .String("Benchmark")
      .Prop("Icon.Data")
      .Binary(CountingBytes(766));
  b.EndProps();
  int i = 0;
  while (b.Body().size() < (1u << 20)) {
    const std::string n = std::to_string(i++);
    b.Object("TBitBtn", "BitBtn" + n).Prop("Left").Int(8 + i % 400).Prop("Top").Int(i * 3);
    b.Prop("Width").Int(75).Prop("Height").Int(25).Prop("Caption").String("&Button " + n);
    b.Prop("Hint").String("A hint that is long enough to be cut into pieces: it says what button " +
                          n + " does, and it says it at length.");
    b.Prop("Font.Style").Set({"fsBold", "fsItalic"}).Prop("OnClick").Ident("BitBtnClick");
    b.Prop("Default")
        .Bool(i % 2 == 0)
        .Prop("Glyph.Data")
        .Binary(CountingBytes(250, 7, static_cast<unsigned>(i)));
    b.EndProps().EndChildren();
  }
  b.EndChildren();
  return b.Resource("TFORM1");
}

void BM_ConvertMegabyteForm(benchmark::State& state) {
  const std::string form = MegabyteForm();
  std::string text;
  for (auto _ : state) {
    text.clear();
    qpl::ObjectResourceToText(form, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * form.size()));
  state.counters["input_bytes"] = static_cast<double>(form.size());
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ConvertMegabyteForm)->Unit(benchmark::kMillisecond);

}  // namespace
