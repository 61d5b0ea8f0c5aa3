#pragma once
// A listing laid out away from the printer: what a listing does to its printer,
// its canvas and its sink, kept in order, to be done again on the real ones
// later (ListingEngine::Replay). A listing engine on another thread prints
// through it, measuring with a canvas that measures as the real printer's does
// (Printer::NewMeasuringCanvas), so that the replay draws what the listing
// would have drawn there itself, call for call.
//
// The one thing a listing cannot know ahead is the running page number of each
// page: the page header is kept as a PageHeading, drawn at the replay with the
// number the pages before it left.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/command_outcome.h"
#include "engine/listing_engine.h"
#include "printing/canvas.h"

namespace qpl {

class DocumentRecording : public Printer, public ListingSink {
 public:
  // measure: a canvas that measures as the real printer's canvas does, used by
  // this recording alone while it records; page_width and page_height: the real
  // printer's page. Once *abandon is true, ProcessMessages throws EStopped, so
  // that a listing nobody waits for any more ends early.
  DocumentRecording(Canvas& measure, int page_width, int page_height,
                    const std::atomic<bool>* abandon = nullptr);
  ~DocumentRecording() override;
  DocumentRecording(const DocumentRecording&) = delete;
  DocumentRecording& operator=(const DocumentRecording&) = delete;

  // Printer.
  Canvas& GetCanvas() override;
  int PageWidth() const override { return page_width_; }
  int PageHeight() const override { return page_height_; }
  void DescribeDocument(DocumentKind kind, std::string_view title) override;
  void AddHeading(std::string_view title, int y, std::string_view anchor) override;
  void LabelPage(int number) override;
  void AddAnchor(std::string_view anchor, int y) override;
  void AddLink(int left, int top, int right, int bottom, std::string_view anchor) override;
  bool AttachesSources() const override { return attaches_sources_; }
  void AttachSource(std::string_view name, std::string_view bytes) override;
  void SetAttachesSources(bool on) { attaches_sources_ = on; }

  // ListingSink.
  void ShowStatus(std::string text, CommandOutcome outcome) override;
  void ShowProgress(int percent) override;
  void ShowPageCount(int pages) override;
  void ShowLineCount(int lines) override;
  void ShowPrintingPage(int page) override;
  void ShowOptions(bool shown) override;
  void ProcessMessages() override;
  void ListingFailed(const ListingFailure& failure) override;

  // A page header, drawn at the replay with the running page then due.
  void RecordHeading(const PageHeading& heading, TextEncoding encoding);

  // What was recorded, in order.
  enum class Kind : std::uint8_t {
    kText,
    kChannel,
    kRectangle,
    kLine,
    kBeginDoc,
    kNewPage,
    kEndDoc,
    kAbort,
    kDescribe,
    kHeading,
    kLabel,
    kAnchor,
    kLink,
    kAttach,
    kPageHeading,
    kStatus,
    kProgress,
    kPageCount,
    kLineCount,
    kPrintingPage,
    kOptions,
    kMessages,
    kFailed,
  };
  struct Event {
    Kind kind;
    std::uint8_t encoding = 0;  // a drawing's TextEncoding
    std::uint16_t font = 0;     // a drawing's font, in fonts()
    int a = 0, b = 0, c = 0, d = 0;
    std::uint32_t text = 0, length = 0;  // in texts()
    std::uint32_t text2 = 0, length2 = 0;
  };
  // What a recording keeps its events in, to be used again by the next one
  // (emptied, their room kept): a listing's recording grows to megabytes.
  struct Buffers {
    std::vector<Event> events;
    std::string texts;
    std::vector<std::uint32_t> undrawn;
  };
  // Records into the buffers of an earlier recording.
  void Reuse(Buffers&& buffers);
  const std::vector<Event>& events() const { return events_; }
  // The indices in events() of those that are not drawings (text, channel
  // text, rectangles, lines), in order: what a replay of pages drawn ahead
  // goes through.
  const std::vector<std::uint32_t>& undrawn() const { return undrawn_; }
  // Forgets the drawings and their texts, once the pages are drawn elsewhere:
  // events() then holds the other events alone, in order, close together for
  // the thread that replays them, and undrawn() is empty. The buffers they
  // were in go to spare, when given, for a later recording.
  void DropDrawings(Buffers* spare = nullptr);
  bool DrawingsDropped() const { return drawings_dropped_; }
  // Whether something was drawn, or a page header recorded, in UTF-8, or a
  // page header names a file beyond ASCII: pages whose fonts may give codes in
  // order of first use.
  bool MayGiveCodes() const { return may_give_codes_; }
  std::string_view Text(std::uint32_t at, std::uint32_t length) const {
    return std::string_view(texts_).substr(at, length);
  }
  const std::vector<Font>& fonts() const { return fonts_; }
  // Sets a canvas to the font and encoding of each drawing replayed on it, the
  // font only when it differs from the one last set there (or the canvas's font
  // changed since).
  class FontSetter {
   public:
    FontSetter(const DocumentRecording& recording, Canvas& canvas)
        : recording_(recording), canvas_(canvas) {}
    void Use(const Event& e);

   private:
    const DocumentRecording& recording_;
    Canvas& canvas_;
    std::size_t applied_ = static_cast<std::size_t>(-1);
    std::uint64_t applied_serial_ = 0;
  };
  const std::vector<PageHeading>& headings() const { return headings_; }
  const std::vector<ListingFailure>& failures() const { return failures_; }
  // Whether a document was begun and neither ended nor aborted.
  bool DocumentOpen() const { return Printing(); }
  // The canvas as the listing left it: its font and encoding.
  const Canvas& FinalCanvas() const;

 protected:
  void DoBeginDoc() override { Add(Kind::kBeginDoc); }
  void DoNewPage() override { Add(Kind::kNewPage); }
  void DoEndDoc() override { Add(Kind::kEndDoc); }
  void DoAbort() override { Add(Kind::kAbort); }

 private:
  class RecordingCanvas;
  friend class RecordingCanvas;

  Event& Add(Kind kind, int a = 0, int b = 0, int c = 0, int d = 0);
  Event& Add(Kind kind, std::string_view text, int a = 0, int b = 0, int c = 0, int d = 0);
  void Draw(Kind kind, const Canvas& canvas, int a, int b, int c, int d, std::string_view text);
  std::uint32_t Keep(std::string_view text);

  std::unique_ptr<RecordingCanvas> canvas_;
  int page_width_, page_height_;
  bool attaches_sources_ = false;
  std::vector<Event> events_;
  std::vector<std::uint32_t> undrawn_;
  bool drawings_dropped_ = false;
  bool may_give_codes_ = false;
  std::string texts_;
  std::vector<Font> fonts_;
  std::uint64_t font_serial_ = 0;  // the canvas font's serial at the last drawing
  std::uint16_t font_ = 0;         // and its index in fonts_
  std::vector<PageHeading> headings_;
  std::vector<ListingFailure> failures_;
  const std::atomic<bool>* abandon_;
};

}  // namespace qpl
