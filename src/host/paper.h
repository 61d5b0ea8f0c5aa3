#pragma once
// Paper sizes, and the size the system asks for.
//
// The printers take a PaperSize; the layout is placed at the page's top left
// corner on every size. Sizes in device units are those of canvas.h (300 dpi);
// in points they are whole points, as PDF viewers report the paper.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qpl {

enum class PaperSize { A3, A4, A5, B5, Letter, Legal, Executive };

// Width and height of the paper in device units (A4: 2480 x 3508, Letter: 2550 x 3300).
int PaperWidth(PaperSize paper);
int PaperHeight(PaperSize paper);
// The same in whole points (A4: 595 x 842, Letter: 612 x 792).
int PaperPointsWidth(PaperSize paper);
int PaperPointsHeight(PaperSize paper);
// The name the size goes by: "A4", "Letter", "Legal".
const char* PaperName(PaperSize paper);

// The size of a name, case-insensitively ("a4", "LETTER"); nullopt for any other name.
std::optional<PaperSize> PaperByName(std::string_view name);
// The names PaperByName accepts, for messages: "A3, A4, A5, B5, Letter, Legal, Executive".
std::string PaperNames();
// The size whose width and height in millimetres these are (within 2 mm), if any.
std::optional<PaperSize> PaperByMillimetres(int width, int height);

// Where the pages' device units lie on the paper: their origin left, top points
// from the paper's top left corner, scaled by scale. The default is the paper's
// own corner at full size, as in a PDF file.
struct PagePlacement {
  double left = 0, top = 0, scale = 1;
  bool operator==(const PagePlacement&) const = default;
};

// Where the system's paper size is looked up; each part can be replaced in tests.
struct PaperSources {
  // The environment: the value of a variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // The system's paper file (libpaper's): its first word that is not a comment names the size.
  std::string papersize_file = "/etc/papersize";
  // The paper of a locale (LC_PAPER) by its name, width and height in millimetres;
  // nullopt when there is no such locale.
  std::function<std::optional<std::pair<int, int>>(const std::string& locale)> locale_paper;

  // The process's environment, the real paper file and glibc's locale data.
  static PaperSources System();
};

// The paper a print without a chosen size uses: the size named by PAPERSIZE,
// else the one named in the paper file, else the paper of the LC_PAPER locale
// (LC_ALL, then LC_PAPER, then LANG, as the C library picks it), else A4. A
// source that names no known size passes to the next.
PaperSize SystemPaper(const PaperSources& sources = PaperSources::System());

}  // namespace qpl
