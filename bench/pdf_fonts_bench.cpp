// What embedding its faces costs a PDF file: the three faces of a styled listing
// (Liberation Serif regular, bold and italic) embedded whole, compressed as the
// writer once did, against the subsets of the glyphs a long listing uses (the
// first 200 glyphs of each face: the ASCII characters and the accented letters
// after them), subset and compressed as the writer does now. A file pays this
// once, whatever its length.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/file_io.h"
#include "pdf/font_subset.h"
#include "pdf/pdf_writer.h"

namespace {

using namespace qpl;

const std::vector<std::string>& Faces() {
  static const std::vector<std::string> faces = {
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf"};
  return faces;
}

void BM_EmbedWholeFaces(benchmark::State& state) {
  std::vector<std::string> files;
  for (const std::string& face : Faces()) files.push_back(ReadFile(face));
  std::string deflated;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& file : files) {
      Deflate(file, deflated, 2);
      bytes += deflated.size();
    }
    benchmark::DoNotOptimize(deflated.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EmbedWholeFaces)->Unit(benchmark::kMillisecond);

void BM_EmbedSubsetFaces(benchmark::State& state) {
  std::vector<bool> used(200, true);
  for (const std::string& face : Faces()) SharedFontSubsetter(face);  // read once, as a file does
  std::string deflated;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& face : Faces()) {
      Deflate(SharedFontSubsetter(face).Subset(used), deflated, 9);
      bytes += deflated.size();
    }
    benchmark::DoNotOptimize(deflated.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EmbedSubsetFaces)->Unit(benchmark::kMillisecond);

}  // namespace
