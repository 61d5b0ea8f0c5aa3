// The form file listing: a binary form converted to its text form in a temporary
// file, printed with the source renderer with its binary data left out, and the
// tables its table components name handed to the table structure report.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/form_text_file.h"
#include "host/errors.h"
#include "listings/listings.h"

namespace qpl {
namespace {

constexpr const char* kImageNote = " The next BitMap Code not printed}";

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The rest of a property line after its first quote (the text value and its
// closing quote), at most length - 1 characters; without a quote the line less
// its last character.
std::string AfterFirstQuote(const std::string& line, int length) {
  const std::size_t quote = line.find('\'');
  const std::size_t start = quote == std::string::npos ? 0 : quote + 1;
  if (length <= 1 || start >= line.size()) return std::string();
  return line.substr(start, static_cast<std::size_t>(length - 1));
}

// What stands before the first quote; nothing when there is none.
std::string BeforeQuote(const std::string& text) {
  const std::size_t quote = text.find('\'');
  return quote == std::string::npos ? std::string() : text.substr(0, quote);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

// Where a binary value opens on a line of a text form: the position of its "{",
// for a property ("Picture.Data = {", "PNG = {") or an item of a list that stands
// at the start of its line. The value must hold data: hex digits after the
// brace, or none there and the digits on the lines below. npos for any other line.
std::size_t DataBlockAt(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos) return i;
  if (line[i] != '{') {
    const std::size_t name = i;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    if (i == name || line.substr(i, 4) != " = {") return std::string_view::npos;
    i += 3;
  }
  const std::size_t brace = i;
  std::size_t j = brace + 1;
  while (j < line.size() && IsHexDigit(line[j])) ++j;
  const std::string_view rest = line.substr(j);
  if (rest.empty() || rest.find_first_not_of(" \t\r") == std::string_view::npos) return brace;
  // On one line: "{0A0B}", in a list "{0A0B})". Nothing to leave out of "{}".
  if (rest.front() == '}' && j > brace + 1) return brace;
  return std::string_view::npos;
}

}  // namespace

void Listings::FormFailed(std::string message, CommandOutcome outcome) {
  SetStatus(message, outcome);
  sink().ListingFailed(ListingFailure{outcome, std::move(message), State.FormFileName, form_unit_,
                                      in_unit_walk_ && !form_unit_.empty()});
}

std::vector<bool> Listings::LeaveOutFormData() {
  const int count = State.LineCount;
  std::vector<bool> printed(static_cast<std::size_t>(count), false);
  bool enabled = true;
  for (int i = 0; i < count; ++i) {
    std::string line(LineBuffer[i]);
    const std::string upper = UpperCase(line);
    const bool opens_image = Contains(upper, "ICON.DATA") || Contains(upper, "GLYPH.DATA");
    // Every other property's binary value (a picture, a bitmap, an image list's
    // data, a FireMonkey PNG) is left out with the same note, its own digits
    // on its line too; what follows a value that closes on its line still prints.
    bool opens_data = false;
    if (opens_image) {
      line += kImageNote;
      LineBuffer.Set(i, line);
    } else if (enabled) {
      if (const std::size_t brace = DataBlockAt(line); brace != std::string::npos) {
        const std::size_t close = line.find('}', brace);
        opens_data = close == std::string::npos;
        line = line.substr(0, brace + 1) + kImageNote +
               (opens_data ? std::string() : line.substr(close + 1));
        LineBuffer.Set(i, line);
      }
    }
    printed[static_cast<std::size_t>(i)] = enabled;
    if (line.find('}') != std::string::npos) enabled = true;
    // After the test above: the opening line's note ends in "}" too.
    if (opens_image || opens_data) enabled = false;
  }
  // The page total counts the lines printed, each as the lines it takes.
  const TextEncoding encoding = State.Utf8Text ? TextEncoding::Utf8 : TextEncoding::Windows1252;
  int lines = 0;
  for (int i = 0; i < count; ++i)
    if (printed[static_cast<std::size_t>(i)])
      lines += Boxed() ? PrintedLines(LineBuffer[i], encoding) : 1;
  State.PageCount = std::max(1, lines / PageLines + (lines % PageLines > 0 ? 1 : 0));
  sink().ShowPageCount(State.PageCount);
  return printed;
}

void Listings::PrintFormFile() {
  State.FormFileName = State.FileName;
  State.DisplayName = State.FileName;
  if (FileExists(State.FormFileName)) {
    ListFormFile();
  } else {
    FormFailed(State.FormFileName + " file not find!", CommandOutcome::kMissingForm);
  }
}

void Listings::ListFormFile() {
  State.TempFileName = State.FileName;
  State.DisplayName = State.FileName;
  // The temporary file goes into the folder where the form really is, which on
  // a case-sensitive host may be spelled differently from the name we were given.
  const std::string host_form = ResolveHostPath(State.FormFileName).value_or(State.FormFileName);
  State.TempFileName = ChangeFileExt(host_form, ".$$$");
  State.ConversionOk = true;

  std::optional<FormTextFile> text_form;
  try {
    text_form.emplace(FormTextFile::Convert(State.FormFileName, State.TempFileName));
  } catch (const EStreamError&) {
    State.ConversionOk = false;
  }
  if (!State.ConversionOk) {
    FormFailed("Unexpected ERROR!", CommandOutcome::kConversionFailed);
    return;
  }
  // The name actually used: another one when a file of the usual name was there.
  State.TempFileName = text_form->Path();

  State.FileName = State.TempFileName;
  LoadFile();
  const std::vector<bool> printed = LeaveOutFormData();
  OpenPrintJob();
  DescribeDocument(DocumentKind::Form);
  PrintPageHeader();

  State.Style.in_string = false;
  State.PrintEnabled = true;
  std::string pending_table;
  std::string pending_database;

  const int count = State.LineCount;
  for (State.LineIndex = 0; State.LineIndex < count; ++State.LineIndex) {
    std::string line(LineBuffer[State.LineIndex]);

    if (DbStructure()) {
      const int line_length = static_cast<int>(line.size());
      const std::string upper = UpperCase(line);
      if (Contains(upper, "DATABASENAME")) pending_database = AfterFirstQuote(line, line_length);
      // A TDbf names the folder of its table as FilePath, as a rule with a
      // separator at its end: the folder takes the place of a database name.
      if (Contains(upper, "FILEPATH")) {
        std::string folder = BeforeQuote(AfterFirstQuote(line, line_length));
        if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        pending_database = folder + '\'';
      }
      if (Contains(upper, "TABLENAME")) {
        pending_table = AfterFirstQuote(line, line_length);
        TableList.Add(BeforeQuote(pending_database) + "\\" + BeforeQuote(pending_table));
        pending_table.clear();
        pending_database.clear();
      }
    }

    BreakPageIfFull();
    BeginSourceLine();
    State.PrintEnabled = printed[static_cast<std::size_t>(State.LineIndex)];
    if (State.PrintEnabled) {
      if (Numbered()) PrintLineNumber();
      RenderLine();
      AdvanceLine();
    }

    sink().ShowProgress(static_cast<int>(static_cast<long long>(State.LineIndex) * 100 / count));
  }
  sink().ShowProgress(100);
  ClosePrintJob();

  text_form->Erase();

  if (DbStructure() && !TableList.Empty()) {
    const int tables = TableList.Count();
    for (State.TableIndex = 0; State.TableIndex < tables; ++State.TableIndex) {
      State.FileName = TableList[State.TableIndex];
      if (FileExists(State.FileName)) {
        State.DisplayName = State.FileName;
        PrintTableStructure();
      }
    }
  }
}

}  // namespace qpl
