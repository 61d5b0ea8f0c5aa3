#include "pdf/pdf_printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/file_io.h"
#include "host/output_file.h"
#include "pdf/page_compressor.h"
#include "pdf/pdf_attachments.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_navigation.h"
#include "pdf/pdf_writer.h"
#include "pdf/pinned_fonts.h"

namespace qpl {

namespace {

// The title of the document information when the command gave none: the
// output's name without its extension.
std::string_view Title(std::string_view path) {
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos)
    path = path.substr(0, dot);
  return path;
}

// The output: whole writes, a failure remembered.
struct FileSink : ByteSink {
  std::unique_ptr<OutputFile> file;
  bool failed = false;

  void Write(std::string_view bytes) override {
    try {
      file->Write(bytes);
    } catch (...) {
      failed = true;
      throw;
    }
  }
};

// The printer's numbers of the fonts that pages drawn ahead have named so far in
// the file being written, for the drafters to compress their pages with: a
// number once given stays the font's until the file ends.
struct DraftedNumbers {
  explicit DraftedNumbers(PdfPrinter::PageDeflate d) : deflate(std::move(d)) {}
  const PdfPrinter::PageDeflate deflate;
  std::mutex mutex;
  std::uint64_t file = 0;  // counts the files begun
  std::vector<std::pair<Font, int>> numbers;

  void StartFile() {
    std::lock_guard<std::mutex> lock(mutex);
    ++file;
    numbers.clear();
    assigned_numbers.clear();
    codes.clear();
  }
  void Note(const Font& maker, int number) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [font, known] : numbers)
      if (font == maker) return;
    numbers.emplace_back(maker, number);
  }

  // The same for the fonts of codes given in order of first use (UTF-8 text),
  // and the characters each has been given codes for, in the order of their
  // codes: what a drafter of such text starts its pages from.
  std::vector<std::pair<Font, int>> assigned_numbers;
  std::vector<std::pair<Font, std::vector<ShapedChar>>> codes;

  void NoteAssigned(const Font& maker, int number) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [font, known] : assigned_numbers)
      if (font == maker) return;
    assigned_numbers.emplace_back(maker, number);
  }
  // The characters of font, made for maker, given codes so far (nullptr: none
  // yet); published again as they grow (PublishGrown).
  void Publish(const Font& maker, const PdfFont* font) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = codes.begin();
    while (it != codes.end() && !(it->first == maker)) ++it;
    if (it == codes.end()) it = codes.insert(codes.end(), {maker, {}});
    std::vector<ShapedChar>& chars = it->second;
    for (std::size_t code = chars.size(); font && code < font->code_of.size(); ++code)
      chars.push_back(CodeChar(*font, code));
  }
  // Publishes the codes that the printer's canvas has given since, drawing
  // pages itself, in the fonts published already (on the printer's thread,
  // the one that publishes).
  void PublishGrown(PdfCanvas& canvas) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const PdfFont* font = canvas.FindFont(codes[i].first, PdfFonts::Codes::kAssigned);
      if (font && font->code_of.size() > codes[i].second.size()) Publish(codes[i].first, font);
    }
  }
  // The character of a code of a font of assigned codes, as it was shaped.
  static ShapedChar CodeChar(const PdfFont& font, std::size_t code) {
    const auto glyph = static_cast<std::uint32_t>(font.code_cid[code]);
    return ShapedChar{glyph, font.advance[glyph], font.code_unicode[code], nullptr};
  }
};

// Gives a font of assigned codes the code of a character as drawing gives it.
void GiveCode(PdfFont& font, const ShapedChar& c) {
  const int code = font.CodeOf(c);
  if (code >= 0 && c.code_point < font.ascii_code.size() && c.glyph != 0)
    font.ascii_code[c.code_point] = static_cast<std::int16_t>(code);
}

// Pages drawn ahead by a PdfPageDrafter: their content with the places that
// name fonts by the drafter's numbers, and what each font was made for, so
// that the printer numbers them as its own canvas would have.
struct PdfDrawnPages : DrawnPages {
  struct Page {
    std::string content;
    std::vector<PdfCanvas::FontRef> refs;
    // The bytes that a font (by the drafter's number) shows first on this page.
    std::vector<std::pair<int, unsigned char>> first_codes;
    // The fonts it names (by the drafter's number), in the order it names
    // them first.
    std::vector<int> fonts;
    // The characters a font of assigned codes (by the drafter's number) gave
    // codes to first on this page, in order, from code base on.
    struct NewCodes {
      int font = 0;
      std::size_t base = 0;
      std::vector<ShapedChar> chars;
    };
    std::vector<NewCodes> new_codes;
    // The content with the printer's numbers, compressed, when they were known
    // when it was drawn (in file, its fonts numbered as in assumed).
    std::string compressed;
    std::uint64_t file = 0;
    bool precompressed = false;
  };
  std::deque<Page> pages;
  std::vector<Font> makers;  // by the drafter's number, from 1
  // The drafter's numbers of the fonts of assigned codes among them.
  std::vector<int> assigned;
  bool Assigned(int number) const {
    return std::find(assigned.begin(), assigned.end(), number) != assigned.end();
  }
  // Each font's glyph and advance by code.
  std::vector<std::array<PinnedGlyph, 256>> glyphs;
  bool usable = true;
  // The printer's numbers of the drafter's, once known; 0: not yet.
  std::vector<int> numbers;
  // Those the compressed pages were given, by the drafter's; 0: none.
  std::vector<int> assumed;

  std::size_t Count() const override { return pages.size(); }
  bool Usable() const override { return usable; }
};

class PdfPageDrafter : public PageDrafter {
 public:
  // assigned_codes: the pages may hold text in codes given in order of first
  // use, starting from the codes the printer has given so far.
  PdfPageDrafter(int points_height, std::shared_ptr<DraftedNumbers> drafted,
                 bool assigned_codes = false)
      : points_height_(points_height),
        drafted_(std::move(drafted)),
        assigned_codes_(assigned_codes) {}
  Canvas& GetCanvas() override { return canvas_; }
  void StartPage() override {
    if (assigned_codes_ && drawn_->pages.empty()) Seed();
    PdfDrawnPages::Page& page = drawn_->pages.emplace_back();
    // Room for as much as the page before took, so that the page is not copied as it grows.
    page.content.reserve(last_size_ + last_size_ / 4);
    canvas_.NoteFonts(&page.refs, &drawn_->makers);
    if (assigned_codes_) canvas_.NoteAssignedFonts(&drawn_->assigned);
    canvas_.StartPage(page.content, points_height_);
  }
  void EndPage() override {
    canvas_.EndPage();
    PdfDrawnPages::Page& page = drawn_->pages.back();
    named_.assign(drawn_->makers.size() + 1, false);
    for (const PdfCanvas::FontRef& ref : page.refs) {
      const auto f = static_cast<std::size_t>(ref.number);
      if (f < named_.size() && !named_[f]) {
        named_[f] = true;
        page.fonts.push_back(ref.number);
      }
    }
    last_size_ = page.content.size();
    if (assigned_codes_) NoteNewCodes();
    // The codes each font shows first here: the printer records them with the page.
    const auto& fonts = canvas_.Fonts().All();
    seen_.resize(fonts.size());
    for (std::size_t f = 0; f < fonts.size(); ++f)
      for (int b = 0; b < 256 && !fonts[f]->assigned; ++b)
        if (fonts[f]->code_cid[b] >= 0 && !seen_[f][b]) {
          seen_[f][b] = true;
          drawn_->pages.back().first_codes.emplace_back(static_cast<int>(f) + 1,
                                                        static_cast<unsigned char>(b));
        }
  }
  std::unique_ptr<DrawnPages> TakePages() override {
    canvas_.NoteFonts(nullptr, nullptr);
    for (const auto& font : canvas_.Fonts().All()) {
      // Codes given in order of first use depend on the pages before these.
      if (!font->one_byte || (font->assigned && !assigned_codes_)) drawn_->usable = false;
      auto& glyphs = drawn_->glyphs.emplace_back();
      for (int b = 0; b < 256; ++b) {
        const std::int32_t cid = font->code_cid[b];
        if (cid < 0) continue;
        glyphs[b].index = static_cast<std::uint32_t>(cid);
        glyphs[b].advance = font->advance[static_cast<std::size_t>(cid)];
      }
    }
    if (drawn_->makers.size() != canvas_.Fonts().All().size()) drawn_->usable = false;
    drawn_->numbers.assign(drawn_->makers.size() + 1, 0);
    if (drawn_->usable) Compress(*drawn_);
    std::unique_ptr<DrawnPages> taken = std::move(drawn_);
    drawn_ = std::make_unique<PdfDrawnPages>();
    canvas_.StartFile();
    seen_.clear();
    given_.clear();
    return taken;
  }

 private:
  // The fonts of assigned codes start with the codes the printer has given.
  void Seed() {
    std::vector<std::pair<Font, std::vector<ShapedChar>>> codes;
    {
      std::lock_guard<std::mutex> lock(drafted_->mutex);
      codes = drafted_->codes;
    }
    for (const auto& [maker, chars] : codes) {
      PdfFont& font = canvas_.FontFor(maker, PdfFonts::Codes::kAssigned);
      if (static_cast<std::size_t>(font.number) > drawn_->makers.size()) {
        drawn_->makers.push_back(maker);
        drawn_->assigned.push_back(font.number);
      }
      for (const ShapedChar& c : chars) GiveCode(font, c);
    }
    given_.assign(canvas_.Fonts().All().size(), 0);
    for (const auto& font : canvas_.Fonts().All())
      given_[static_cast<std::size_t>(font->number) - 1] = font->code_of.size();
  }
  // The codes the page gave first, font by font.
  void NoteNewCodes() {
    const auto& fonts = canvas_.Fonts().All();
    given_.resize(fonts.size(), 0);
    for (std::size_t f = 0; f < fonts.size(); ++f) {
      const PdfFont& font = *fonts[f];
      if (!font.assigned || font.code_of.size() == given_[f]) continue;
      PdfDrawnPages::Page::NewCodes& added = drawn_->pages.back().new_codes.emplace_back();
      added.font = static_cast<int>(f) + 1;
      added.base = given_[f];
      for (std::size_t code = given_[f]; code < font.code_of.size(); ++code)
        added.chars.push_back(DraftedNumbers::CodeChar(font, code));
      given_[f] = font.code_of.size();
    }
  }

  // Compresses here the pages whose fonts the printer has numbered already, as
  // it would compress them: it then has only to write them.
  void Compress(PdfDrawnPages& drawn) {
    std::uint64_t file = 0;
    {
      std::lock_guard<std::mutex> lock(drafted_->mutex);
      file = drafted_->file;
      known_ = drafted_->numbers;
      known_assigned_ = drafted_->assigned_numbers;
    }
    std::vector<int>& mine = drawn.assumed;
    mine.assign(drawn.makers.size() + 1, 0);
    for (std::size_t f = 0; f < drawn.makers.size(); ++f)
      for (const auto& [font, number] :
           drawn.Assigned(static_cast<int>(f) + 1) ? known_assigned_ : known_)
        if (font == drawn.makers[f]) mine[f + 1] = number;
    for (PdfDrawnPages::Page& page : drawn.pages) {
      bool known = true;
      for (const int f : page.fonts) known = known && mine[static_cast<std::size_t>(f)] != 0;
      if (!known) continue;
      content_.clear();
      std::size_t from = 0;
      for (const PdfCanvas::FontRef& ref : page.refs) {
        content_.append(page.content, from, ref.at - from);
        AppendInt(content_, mine[static_cast<std::size_t>(ref.number)]);
        from = ref.at + ref.length;
      }
      content_.append(page.content, from);
      try {
        drafted_->deflate(content_, page.compressed);
      } catch (...) {
        continue;  // the printer compresses it, and meets the failure there
      }
      page.file = file;
      page.precompressed = true;
    }
  }

  int points_height_;
  std::shared_ptr<DraftedNumbers> drafted_;
  std::vector<std::pair<Font, int>> known_, known_assigned_;
  std::string content_;
  PdfCanvas canvas_;
  std::unique_ptr<PdfDrawnPages> drawn_ = std::make_unique<PdfDrawnPages>();
  std::vector<std::array<bool, 256>> seen_;
  std::vector<bool> named_;  // by the drafter's number: named on the page ending
  bool assigned_codes_ = false;
  std::size_t last_size_ = 0;  // of the last page's content
  // By font (from 0): the codes given before the page being drawn.
  std::vector<std::size_t> given_;
};

}  // namespace

struct PdfPrinter::Impl {
  explicit Impl(PageDeflate d) : deflate(std::move(d)) {
    // The fastest level: with one-byte codes the pages are small enough (the
    // 100,000-line unit 2.64 MB, against 2.48 MB at level 6), and level 6 cost
    // that listing a sixth of its time on one core, the text listing a quarter.
    if (!deflate)
      deflate = [](std::string_view content, std::string& out) { Deflate(content, out, 1); };
    drafted = std::make_shared<DraftedNumbers>(deflate);
  }

  PageDeflate deflate;
  PdfCanvas canvas;
  FileSink sink;
  PdfWriter writer{sink};
  PdfNavigation navigation;
  PdfAttachments attachments;
  std::shared_ptr<DraftedNumbers> drafted;
  // The open page as a drafter compressed it, while nothing else is drawn on
  // it: the page's own content is then empty, the drawn page's kept aside.
  std::string precompressed;
  bool has_precompressed = false;
  PdfDrawnPages* put_pages = nullptr;
  const PdfDrawnPages::Page* put_page = nullptr;

  std::string path;
  // Where the file stood when the command's last document ended: what a failed
  // command keeps.
  struct Finished {
    PdfWriter::Mark mark;
    std::size_t pages = 0;
    PdfNavigation::Mark navigation;
    std::size_t attachments = 0;
  };
  std::optional<Finished> finished;
  // Documents that ended while pages of theirs were still being compressed:
  // each is finished once its last page is written. Pages go on being
  // compressed across the end of a document, so that a command of many short
  // documents keeps the compressor's threads at work.
  struct Ended {
    std::size_t pages = 0;
    PdfNavigation::Mark navigation;
    std::size_t attachments = 0;
  };
  std::deque<Ended> ended;
  std::size_t submitted = 0;  // pages given to the compressor

  std::vector<int> pages;
  std::string page;
  bool page_open = false;
  // Made with the first file.
  std::unique_ptr<PageCompressor> compressor;

  static constexpr int kCatalog = 1, kPages = 2, kResources = 3, kInfo = 4;

  bool Open() const { return sink.file != nullptr; }

  void Create(const std::string& target) {
    path = target;
    sink.file = std::make_unique<OutputFile>(target, "the PDF file");
    sink.failed = false;
    finished.reset();
    ended.clear();
    submitted = 0;
    pages.clear();
    canvas.StartFile();
    drafted->StartFile();
    writer.Begin(kInfo, true);
    if (!compressor)
      compressor = std::make_unique<PageCompressor>(deflate, PageCompressor::WorkersForCores());
  }

  // Lets go of the file, committed or not, and of all that was made for it.
  void ForgetFile() {
    sink.file.reset();
    finished.reset();
    ended.clear();
    submitted = 0;
    pages.clear();
    writer.Reset();
    canvas.StartFile();
    drafted->StartFile();
    navigation.Clear();
    attachments.Clear();
  }

  // Removes the temporary file, if any: the output stays as it was.
  void Drop() {
    canvas.EndPage();
    page_open = false;
    has_precompressed = false;
    if (compressor) compressor->Clear();
    ForgetFile();
  }

  // A document ended and its bytes reached the file: a failure later in the
  // command keeps the file up to here.
  void MarkFinished() {
    finished = Finished{writer.Here(), pages.size(), navigation.Here(), attachments.Count()};
  }

  // A document ended whose pages may still be in the compressor: it is finished
  // when they are written.
  void FinishWhenWritten() {
    ended.push_back(Ended{submitted, navigation.Here(), attachments.Count()});
    FinishWritten();
  }
  void FinishWritten() {
    while (!ended.empty() && pages.size() == ended.front().pages) {
      finished = Finished{writer.Here(), pages.size(), ended.front().navigation,
                          ended.front().attachments};
      ended.pop_front();
    }
  }

  // Drops what came after the last finished document; false when no document
  // was finished.
  bool RewindToFinished() {
    canvas.EndPage();
    page_open = false;
    // The documents that ended are kept whole: their last pages are written first.
    if (!ended.empty()) {
      try {
        WritePages(submitted - ended.back().pages);
      } catch (...) {
        return false;
      }
    }
    ended.clear();
    if (!finished) return false;
    if (compressor) compressor->Clear();
    writer.RewindTo(finished->mark);
    sink.file->Truncate(finished->mark.offset);
    pages.resize(finished->pages);
    submitted = pages.size();
    navigation.RewindTo(finished->navigation);
    attachments.Truncate(finished->attachments);
    return true;
  }

  void StartPage(PaperSize paper) {
    navigation.StartPage();
    canvas.StartPage(page, PaperPointsHeight(paper));
    page_open = true;
    has_precompressed = false;
  }

  void EndPage() {
    if (!page_open) return;
    canvas.EndPage();
    page_open = false;
    if (has_precompressed && page.empty()) {
      compressor->SubmitCompressed(precompressed);
    } else {
      if (has_precompressed) {
        // Drawn on after it was put: the drawn content comes first.
        std::string content;
        DrawnContent(*put_pages, *put_page, content);
        content += page;
        page.swap(content);
      }
      compressor->Submit(page);
      drafted->PublishGrown(canvas);
    }
    has_precompressed = false;
    ++submitted;
    WritePages(compressor->InFlight());
  }

  // The content of a page drawn ahead with this file's numbers of its fonts
  // (numbered already, by PutDrawnPage).
  static void DrawnContent(const PdfDrawnPages& pages, const PdfDrawnPages::Page& page,
                           std::string& out) {
    out.clear();
    out.reserve(page.content.size() + 16);
    std::size_t from = 0;
    for (const PdfCanvas::FontRef& ref : page.refs) {
      out.append(page.content, from, ref.at - from);
      AppendInt(out, pages.numbers[static_cast<std::size_t>(ref.number)]);
      from = ref.at + ref.length;
    }
    out.append(page.content, from);
  }

  // Writes the pages that are compressed, waiting until no more than keep are not.
  void WritePages(std::size_t keep) {
    compressor->Collect(keep, [this](std::string_view deflated) {
      const int contents = writer.NewObject();
      writer.PutStream(contents, "", deflated);
      const int number = writer.NewObject();
      std::string obj = "<</Type/Page/Parent 2 0 R/Resources 3 0 R/Contents ";
      AppendInt(obj, contents);
      obj += " 0 R";
      obj += navigation.AnnotsEntry(static_cast<int>(pages.size()), writer);
      obj += ">>";
      writer.PutPacked(number, obj);
      pages.push_back(number);
      FinishWritten();
    });
  }

  // Writes everything that follows the pages and closes the file.
  void Finish(PaperSize paper) {
    WritePages(0);
    const std::string fonts = canvas.Fonts().Write(writer);
    writer.PutPacked(kResources, "<</ProcSet[/PDF/Text]/Font<<" + fonts + ">>>>");

    std::string kids = "<</Type/Pages/MediaBox[0 0 ";
    AppendInt(kids, PaperPointsWidth(paper));
    kids += ' ';
    AppendInt(kids, PaperPointsHeight(paper));
    kids += "]/Count ";
    AppendInt(kids, static_cast<long long>(pages.size()));
    kids += "/Kids[";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i) kids += (i % 16 == 0) ? '\n' : ' ';
      AppendInt(kids, pages[i]);
      kids += " 0 R";
    }
    kids += "]>>";
    writer.PutPacked(kPages, kids);

    // The bookmarks and links of a long command are thousands of object
    // streams: they are compressed on the cores the listing used, a thread
    // for each ten thousand pages (those of a shorter file take little, and a
    // thread costs memory), seven at most (this thread makes the streams
    // meanwhile, and more would wait for it).
    writer.CompressPacksApart(
        std::min({PageCompressor::Cores() - 1, pages.size() / 10000, std::size_t{7}}));
    const std::string navigation_entries =
        navigation.Write(writer, pages, PaperPointsHeight(paper));
    writer.CompressPacksApart(0);
    writer.PutObject(kCatalog, "<</Type/Catalog/Pages 2 0 R" + navigation_entries +
                                   attachments.CatalogEntries() + ">>");
    writer.PutObject(kInfo, "<<" + navigation.InfoEntries(Title(path)) + ">>");
    writer.End(kCatalog, kInfo);

    sink.file->Commit();
    ForgetFile();
  }
};

PdfPrinter::PdfPrinter(std::string path, PaperSize paper, PageDeflate deflate)
    : path_(std::move(path)), paper_(paper), impl_(std::make_unique<Impl>(std::move(deflate))) {}

PdfPrinter::~PdfPrinter() { DropAll(); }

Canvas& PdfPrinter::GetCanvas() { return impl_->canvas; }

std::unique_ptr<Canvas> PdfPrinter::NewMeasuringCanvas() { return std::make_unique<PdfCanvas>(); }

std::unique_ptr<PageDrafter> PdfPrinter::NewPageDrafter() {
  return std::make_unique<PdfPageDrafter>(PaperPointsHeight(paper_), impl_->drafted);
}

std::unique_ptr<PageDrafter> PdfPrinter::NewOrderedCodesDrafter() {
  return std::make_unique<PdfPageDrafter>(PaperPointsHeight(paper_), impl_->drafted, true);
}

bool PdfPrinter::TakesDrawnPages(DrawnPages& drawn) {
  auto& pages = static_cast<PdfDrawnPages&>(drawn);
  if (pages.assigned.empty()) return pages.usable;
  // By the drafter's number: the printer's font, and the characters the pages
  // before give codes to after its own.
  struct Given {
    const PdfFont* font = nullptr;
    std::vector<ShapedChar> after;
  };
  std::vector<Given> given(pages.makers.size() + 1);
  for (int number : pages.assigned) {
    const Font& maker = pages.makers[static_cast<std::size_t>(number) - 1];
    const PdfFont* font = impl_->canvas.FindFont(maker, PdfFonts::Codes::kAssigned);
    given[static_cast<std::size_t>(number)].font = font;
    // Shared from now on, also as the pages drawn here give codes.
    impl_->drafted->Publish(maker, font);
  }
  if (!pages.usable) return false;
  // Each code a page gave first must be the code its character has here, or
  // the next one to give (when the character has none yet), as it was where
  // the page was drawn.
  auto same = [](const ShapedChar& a, const ShapedChar& b) {
    return a.code_point == b.code_point && a.glyph == b.glyph;
  };
  for (const PdfDrawnPages::Page& page : pages.pages)
    for (const PdfDrawnPages::Page::NewCodes& added : page.new_codes) {
      Given& g = given[static_cast<std::size_t>(added.font)];
      const std::size_t here = g.font ? g.font->code_of.size() : 0;
      for (std::size_t j = 0; j < added.chars.size(); ++j) {
        const std::size_t code = added.base + j;
        const ShapedChar& c = added.chars[j];
        if (code < here) {
          if (!same(DraftedNumbers::CodeChar(*g.font, code), c)) return false;
        } else if (code < here + g.after.size()) {
          if (!same(g.after[code - here], c)) return false;
        } else if (code == here + g.after.size() &&
                   (!g.font || g.font->code_of.count(c.code_point) == 0)) {
          g.after.push_back(c);
        } else {
          return false;
        }
      }
    }
  return true;
}

void PdfPrinter::PutDrawnPage(DrawnPages& drawn, std::size_t index) {
  if (!impl_->page_open) return;
  auto& pages = static_cast<PdfDrawnPages&>(drawn);
  PdfDrawnPages::Page& page = pages.pages[index];
  PdfCanvas& canvas = impl_->canvas;
  // The fonts this page names are numbered in the order it names them first,
  // as drawing it here would have made them.
  // The drafter's compressed content is this page's when it numbered the fonts
  // as they are numbered here.
  bool same = page.precompressed && page.file == impl_->drafted->file;
  for (const int f : page.fonts) {
    int& number = pages.numbers[static_cast<std::size_t>(f)];
    if (number == 0) {
      const Font& maker = pages.makers[static_cast<std::size_t>(f) - 1];
      if (pages.Assigned(f)) {
        number = canvas.FontFor(maker, PdfFonts::Codes::kAssigned).number;
        impl_->drafted->NoteAssigned(maker, number);
      } else {
        number = canvas.FontFor(maker, PdfFonts::Codes::kBytes).number;
        impl_->drafted->Note(maker, number);
      }
    }
    if (same && pages.assumed[static_cast<std::size_t>(f)] != number) same = false;
  }
  impl_->page.clear();
  impl_->has_precompressed = same;
  if (same) {
    // The content itself is wanted only if something is drawn on the page after.
    impl_->precompressed.swap(page.compressed);
    impl_->put_pages = &pages;
    impl_->put_page = &page;
  } else {
    impl_->DrawnContent(pages, page, impl_->page);
  }
  // The codes each font shows first here, a font looked up once.
  int last = 0;
  PdfFont* mine = nullptr;
  for (const auto& [font, code] : page.first_codes) {
    if (mine == nullptr || font != last) {
      mine = &canvas.FontFor(pages.makers[static_cast<std::size_t>(font) - 1],
                             PdfFonts::Codes::kBytes);
      last = font;
    }
    mine->UseByte(code, pages.glyphs[static_cast<std::size_t>(font) - 1][code]);
  }
  // The codes given first on this page are given here in the same order
  // (TakesDrawnPages found that they come out the same), and shared with the
  // drafters.
  for (const PdfDrawnPages::Page::NewCodes& added : page.new_codes) {
    const Font& maker = pages.makers[static_cast<std::size_t>(added.font) - 1];
    PdfFont& mine = canvas.FontFor(maker, PdfFonts::Codes::kAssigned);
    for (const ShapedChar& c : added.chars) GiveCode(mine, c);
  }
  for (int number : pages.assigned) {
    const Font& maker = pages.makers[static_cast<std::size_t>(number) - 1];
    impl_->drafted->Publish(maker, &canvas.FontFor(maker, PdfFonts::Codes::kAssigned));
  }
}

void PdfPrinter::Place(const PagePlacement& placement) { impl_->canvas.Place(placement); }

void PdfPrinter::DropAll() { impl_->Drop(); }

void PdfPrinter::DoBeginDoc() {
  if (impl_->sink.failed) throw EInOutError("Cannot write the PDF file \"" + path_ + "\"");
  if (!impl_->Open()) {
    impl_->Create(path_);
    impl_->sink.file->SetDurable(durable_);
  }
  // A further document of the same command starts on a page of its own.
  impl_->EndPage();
  impl_->StartPage(paper_);
}

void PdfPrinter::DoNewPage() {
  if (!impl_->Open()) throw EInOutError("No document is being printed");
  impl_->EndPage();
  impl_->StartPage(paper_);
}

void PdfPrinter::DoEndDoc() {
  if (!impl_->Open()) return;
  impl_->EndPage();
  // The file stays open for the command's further documents; a write that
  // fails is reported with the document (or the next) rather than at the end.
  if (attach_sources_) {
    // Attached files are objects written as they come, between the pages:
    // this document's pages go first.
    impl_->WritePages(0);
    impl_->MarkFinished();
  } else {
    impl_->FinishWhenWritten();
  }
  impl_->writer.Flush();
}

// The document in progress is dropped; those finished before it stay.
void PdfPrinter::DoAbort() {
  if (!impl_->Open()) return;
  if (impl_->sink.failed || !impl_->RewindToFinished()) DropAll();
}

void PdfPrinter::EndCommand(bool ok) {
  const bool failed = ok && impl_->sink.failed && impl_->Open();
  if (!impl_->Open() || impl_->sink.failed) {
    DropAll();
    impl_->sink.failed = false;
    if (failed) throw EInOutError("Cannot write the PDF file \"" + path_ + "\"");
    return;
  }
  try {
    // A failed command keeps the documents it finished, and only those.
    if (!ok && !impl_->RewindToFinished()) {
      DropAll();
      return;
    }
    impl_->EndPage();
    impl_->Finish(paper_);
  } catch (...) {
    DropAll();
    impl_->sink.failed = false;
    throw;
  }
}

void PdfPrinter::CancelCommand() {
  DropAll();
  impl_->sink.failed = false;
}

}  // namespace qpl

namespace qpl {

void PdfPrinter::DescribeCommand(const CommandInfo& info) { impl_->navigation.SetCommand(info); }

void PdfPrinter::DescribeDocument(DocumentKind kind, std::string_view title) {
  if (impl_->page_open) impl_->navigation.BeginDocument(kind, title);
}

void PdfPrinter::AddHeading(std::string_view title, int y, std::string_view anchor) {
  if (impl_->page_open) impl_->navigation.AddHeading(title, y, anchor);
}

void PdfPrinter::AddAnchor(std::string_view anchor, int y) {
  if (impl_->page_open) impl_->navigation.AddAnchor(anchor, y);
}

void PdfPrinter::LabelPage(int number) {
  if (impl_->page_open) impl_->navigation.LabelPage(number);
}

void PdfPrinter::AttachSource(std::string_view name, std::string_view bytes) {
  if (!attach_sources_ || !impl_->page_open) return;
  impl_->navigation.AddAnnotation(
      impl_->attachments.Attach(impl_->writer, name, bytes, PaperPointsHeight(paper_)));
}

void PdfPrinter::AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
  if (impl_->page_open) impl_->navigation.AddLink(left, top, right, bottom, anchor);
}

}  // namespace qpl
