/*
 * Turns the calls a listing makes on its printer, canvas and sink into a flat list of events, and
 * plays such a list back on the real ones. Drawings reach Draw through the recording canvas, other
 * calls go straight to Add; both append to events_, with texts pooled in texts_ as offset and
 * length, and fonts, page headings and failures held in side vectors by index. Events that are not
 * drawings are also indexed in undrawn_, so that DropDrawings and Replay can pass over the
 * drawings when the pages were drawn elsewhere. Reuse belongs before the recording, DropDrawings
 * between it and Replay.
 */
#include "engine/document_recording.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "host/errors.h"

namespace qpl {

// Measures with the real printer's kind of canvas, in the font and encoding of
// this one; draws into the recording.
class DocumentRecording::RecordingCanvas : public Canvas {
 public:
  RecordingCanvas(DocumentRecording& owner, Canvas& measure) : owner_(owner), measure_(measure) {}

  // Measuring is answered at once by the other canvas and leaves no event; only the Do... methods
  // below record.
  int TextWidth(std::string_view s) override { return Synced().TextWidth(s); }
  int TextHeight(std::string_view s) override { return Synced().TextHeight(s); }
  int AverageCharWidth() override { return Synced().AverageCharWidth(); }

 protected:
  void DoTextOut(int x, int y, std::string_view s) override {
    owner_.Draw(Kind::kText, *this, x, y, 0, 0, s);
  }
  void DoChannelOut(int x, int y, std::string_view s) override {
    owner_.Draw(Kind::kChannel, *this, x, y, 0, 0, s);
  }
  void DoRectangle(int left, int top, int right, int bottom) override {
    owner_.Draw(Kind::kRectangle, *this, left, top, right, bottom, {});
  }
  void DoLine(int x1, int y1, int x2, int y2, LineStyle style) override {
    owner_.Draw(Kind::kLine, *this, x1, y1, x2, y2, {});
    // A line has no second text, so its style travels in length2, where Replay reads it back. The
    // event is the one Draw has just appended, hence back().
    owner_.events_.back().length2 = static_cast<std::uint32_t>(style);
  }

 private:
  // Brings the measuring canvas up to date before a measurement. The font is copied only when its
  // serial moved since the last copy; the encoding is passed on each time, outside that check.
  Canvas& Synced() {
    if (FontSerial() != synced_serial_) {
      const Font& f = GetFont();
      measure_.SetFontName(f.name);
      measure_.SetFontSize(f.size);
      measure_.SetFontStyle(f.style);
      synced_serial_ = FontSerial();
    }
    measure_.SetEncoding(Encoding());
    return measure_;
  }

  DocumentRecording& owner_;
  Canvas& measure_;
  std::uint64_t synced_serial_ = 0;
};

// The recording canvas is made while the members after canvas_ are not yet constructed; its
// constructor only stores the references and must not use the recording.
DocumentRecording::DocumentRecording(Canvas& measure, int page_width, int page_height,
                                     const std::atomic<bool>* abandon)
    : canvas_(std::make_unique<RecordingCanvas>(*this, measure)),
      page_width_(page_width),
      page_height_(page_height),
      abandon_(abandon) {}

// Defined here because unique_ptr needs the complete RecordingCanvas to delete it, and the header
// only declares that class.
DocumentRecording::~DocumentRecording() = default;

Canvas& DocumentRecording::GetCanvas() { return *canvas_; }

const Canvas& DocumentRecording::FinalCanvas() const { return *canvas_; }

// Appends to the text pool and returns the offset where the text starts. Offsets are kept rather
// than pointers because the pool moves as it grows. The size is checked before appending, so a
// text that does not fit in 32-bit offsets leaves the pool as it was.
std::uint32_t DocumentRecording::Keep(std::string_view text) {
  if (texts_.size() + text.size() > std::numeric_limits<std::uint32_t>::max())
    throw EInOutError("A listing too large to lay out ahead");
  const auto at = static_cast<std::uint32_t>(texts_.size());
  texts_ += text;
  return at;
}

// The returned reference holds only until the next event is added, since events_ may then move.
DocumentRecording::Event& DocumentRecording::Add(Kind kind, int a, int b, int c, int d) {
  if (kind != Kind::kText && kind != Kind::kChannel && kind != Kind::kRectangle &&
      kind != Kind::kLine) {
    if (events_.size() >= std::numeric_limits<std::uint32_t>::max())
      throw EInOutError("A listing too large to lay out ahead");
    // Taken before the event is appended, so the present size is the index it will get.
    undrawn_.push_back(static_cast<std::uint32_t>(events_.size()));
  }
  Event& e = events_.emplace_back();
  e.kind = kind;
  e.a = a;
  e.b = b;
  e.c = c;
  e.d = d;
  return e;
}

DocumentRecording::Event& DocumentRecording::Add(Kind kind, std::string_view text, int a, int b,
                                                 int c, int d) {
  // With 10 bytes in the pool, "abc" is kept at offset 10 with length 3. Keeping it first means
  // that a text too large throws before an event is added.
  const std::uint32_t at = Keep(text);
  Event& e = Add(kind, a, b, c, d);
  e.text = at;
  e.length = static_cast<std::uint32_t>(text.size());
  return e;
}

void DocumentRecording::Draw(Kind kind, const Canvas& canvas, int a, int b, int c, int d,
                             std::string_view text) {
  // The serial spares the search while the font stays the same. The test for an empty list makes
  // the first drawing register its font whatever the serial is.
  if (fonts_.empty() || canvas.FontSerial() != font_serial_) {
    // A listing draws in a handful of fonts, switching between them run by run.
    const Font& font = canvas.GetFont();
    std::size_t i = 0;
    // Their names are mostly one: the style and the size tell them apart first.
    auto same = [&font](const Font& f) {
      return f.style == font.style && f.size == font.size && f.name == font.name;
    };
    while (i < fonts_.size() && !same(fonts_[i])) ++i;
    if (i == fonts_.size()) {
      // Event::font has 16 bits: index 65535 is the last that fits, so a recording holds at most
      // 65536 fonts.
      if (i > std::numeric_limits<std::uint16_t>::max())
        throw EInOutError("A listing in too many fonts to lay out ahead");
      fonts_.push_back(font);
    }
    font_ = static_cast<std::uint16_t>(i);
    font_serial_ = canvas.FontSerial();
  }
  Event& e = Add(kind, text, a, b, c, d);
  e.font = font_;
  e.encoding = static_cast<std::uint8_t>(canvas.Encoding());
  if (canvas.Encoding() == TextEncoding::Utf8) may_give_codes_ = true;
}

// Swapping and then clearing keeps the capacity of the earlier buffers. Whatever this recording
// held goes to the caller's buffers, so call it before anything is recorded; fonts, headings and
// failures are not touched.
void DocumentRecording::Reuse(Buffers&& buffers) {
  events_.swap(buffers.events);
  texts_.swap(buffers.texts);
  undrawn_.swap(buffers.undrawn);
  events_.clear();
  texts_.clear();
  undrawn_.clear();
}

// To be called once, after recording: undrawn_ is empty afterwards, so a second call would keep no
// events at all.
void DocumentRecording::DropDrawings(Buffers* spare) {
  std::vector<Event> kept;
  kept.reserve(undrawn_.size());
  std::string texts;
  for (const std::uint32_t i : undrawn_) {
    Event& e = kept.emplace_back(events_[i]);
    const std::uint32_t at = static_cast<std::uint32_t>(texts.size());
    // Texts are packed into a new pool and the offsets rewritten. If a drawing's text fills bytes
    // 0 to 39 and a heading's 5 bytes follow at 40, the heading's text moves to offset 0.
    texts.append(texts_, e.text, e.length);
    e.text = at;
    if (e.length2 > 0) {
      const std::uint32_t at2 = static_cast<std::uint32_t>(texts.size());
      texts.append(texts_, e.text2, e.length2);
      e.text2 = at2;
    }
  }
  events_.swap(kept);
  texts_.swap(texts);
  // After the swaps above, kept and texts hold the old, large buffers. They go to spare, and what
  // spare held before is released on return.
  if (spare) {
    spare->events.swap(kept);
    spare->texts.swap(texts);
    spare->undrawn.swap(undrawn_);
  }
  // Swapping with a temporary releases the memory too, which clear() would not do.
  std::vector<std::uint32_t>().swap(undrawn_);
  drawings_dropped_ = true;
}

void DocumentRecording::DescribeDocument(DocumentKind kind, std::string_view title) {
  Add(Kind::kDescribe, title, static_cast<int>(kind));
}

void DocumentRecording::AddHeading(std::string_view title, int y, std::string_view anchor) {
  Event& e = Add(Kind::kHeading, title, y);
  // Keep grows only the text pool, so the reference to the event is still good here.
  e.text2 = Keep(anchor);
  e.length2 = static_cast<std::uint32_t>(anchor.size());
}

void DocumentRecording::LabelPage(int number) { Add(Kind::kLabel, number); }

void DocumentRecording::AddAnchor(std::string_view anchor, int y) { Add(Kind::kAnchor, anchor, y); }

void DocumentRecording::AddLink(int left, int top, int right, int bottom, std::string_view anchor) {
  Add(Kind::kLink, anchor, left, top, right, bottom);
}

void DocumentRecording::AttachSource(std::string_view name, std::string_view bytes) {
  Event& e = Add(Kind::kAttach, name);
  e.text2 = Keep(bytes);
  e.length2 = static_cast<std::uint32_t>(bytes.size());
}

void DocumentRecording::ShowStatus(std::string text, CommandOutcome outcome) {
  Add(Kind::kStatus, text, static_cast<int>(outcome));
}

void DocumentRecording::ShowProgress(int percent) { Add(Kind::kProgress, percent); }

void DocumentRecording::ShowPageCount(int pages) { Add(Kind::kPageCount, pages); }

void DocumentRecording::ShowLineCount(int lines) { Add(Kind::kLineCount, lines); }

void DocumentRecording::ShowPrintingPage(int page) { Add(Kind::kPrintingPage, page); }

void DocumentRecording::ShowOptions(bool shown) { Add(Kind::kOptions, shown ? 1 : 0); }

void DocumentRecording::ProcessMessages() {
  // Thrown before the event is added. Without a flag to watch, a recording is never abandoned
  // here.
  if (abandon_ && abandon_->load(std::memory_order_relaxed)) throw EStopped("Stopped", 0);
  Add(Kind::kMessages);
}

void DocumentRecording::ListingFailed(const ListingFailure& failure) {
  // The event holds the index the failure is about to get, so it must be added before the push.
  Add(Kind::kFailed, static_cast<int>(failures_.size()));
  failures_.push_back(failure);
}

void DocumentRecording::RecordHeading(const PageHeading& heading, TextEncoding encoding) {
  Event& e = Add(Kind::kPageHeading, static_cast<int>(headings_.size()));
  e.encoding = static_cast<std::uint8_t>(encoding);
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
  // never pass the test.
  if (encoding == TextEncoding::Utf8 ||
      std::any_of(heading.display_name.begin(), heading.display_name.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
    may_give_codes_ = true;
  headings_.push_back(heading);
}

void DocumentRecording::FontSetter::Use(const Event& e) {
  // applied_ starts at a value no 16-bit font index can equal, so the first drawing sets its font.
  // The serial catches a font changed on the canvas between two drawings by something else.
  if (e.font != applied_ || canvas_.FontSerial() != applied_serial_) {
    const Font& f = recording_.fonts()[e.font];
    canvas_.SetFontName(f.name);
    canvas_.SetFontSize(f.size);
    canvas_.SetFontStyle(f.style);
    applied_ = e.font;
    // Read after the setters, so that their own changes do not count as someone else's.
    applied_serial_ = canvas_.FontSerial();
  }
  canvas_.SetEncoding(static_cast<TextEncoding>(e.encoding));
}

void ListingEngine::Replay(const DocumentRecording& r, DrawnPages* drawn) {
  using Kind = DocumentRecording::Kind;
  Printer& p = printer();
  Canvas& c = canvas();
  DocumentRecording::FontSetter fonts(r, c);
  // With pages drawn ahead: the page being printed, and whether one is.
  std::size_t page = 0;
  bool page_open = false;
  // Called only with pages drawn ahead, and before NewPage or EndDoc, so that the drawn page lands
  // on the page still open. For begin, new page, end, page 0 is put at the new page and page 1 at
  // the end.
  auto put_page = [&] {
    if (page_open && page < drawn->Count()) p.PutDrawnPage(*drawn, page++);
    page_open = false;
  };
  // With pages drawn ahead only the events that are not drawings are replayed.
  const std::vector<DocumentRecording::Event>& events = r.events();
  // Once the drawings are dropped, events() itself holds just the others and is walked directly.
  // Such a recording needs drawn pages here, as it has no drawings left to replay.
  const bool indexed = drawn && !r.DrawingsDropped();
  const std::size_t count = indexed ? r.undrawn().size() : events.size();
  for (std::size_t i = 0; i < count; ++i) {
    const DocumentRecording::Event& e = events[indexed ? r.undrawn()[i] : i];
    const std::string_view text = r.Text(e.text, e.length);
    if (drawn) {
      switch (e.kind) {
        case Kind::kPageHeading:
          // What drawing it does besides: the page's label.
          p.LabelPage(State.RunningPage);
          ++State.RunningPage;
          continue;
        case Kind::kBeginDoc:
          p.BeginDoc();
          page_open = true;
          continue;
        case Kind::kNewPage:
          put_page();
          p.NewPage();
          page_open = true;
          continue;
        case Kind::kEndDoc:
          put_page();
          p.EndDoc();
          continue;
        default:
          // The remaining kinds, an abort among them, are handled by the switch below as in a full
          // replay; an abort does not put the open page.
          break;
      }
    }
    switch (e.kind) {
      case Kind::kText:
        fonts.Use(e);
        c.TextOut(e.a, e.b, text);
        break;
      case Kind::kChannel:
        fonts.Use(e);
        c.ChannelOut(e.a, e.b, text);
        break;
      case Kind::kRectangle:
        fonts.Use(e);
        c.Rectangle(e.a, e.b, e.c, e.d);
        break;
      case Kind::kLine:
        fonts.Use(e);
        c.Line(e.a, e.b, e.c, e.d, static_cast<LineStyle>(e.length2));
        break;
      case Kind::kBeginDoc:
        p.BeginDoc();
        break;
      case Kind::kNewPage:
        p.NewPage();
        break;
      case Kind::kEndDoc:
        p.EndDoc();
        break;
      case Kind::kAbort:
        p.Abort();
        break;
      case Kind::kDescribe:
        p.DescribeDocument(static_cast<DocumentKind>(e.a), text);
        break;
      case Kind::kHeading:
        p.AddHeading(text, e.a, r.Text(e.text2, e.length2));
        break;
      case Kind::kLabel:
        p.LabelPage(e.a);
        break;
      case Kind::kAnchor:
        p.AddAnchor(text, e.a);
        break;
      case Kind::kLink:
        p.AddLink(e.a, e.b, e.c, e.d, text);
        break;
      case Kind::kAttach:
        p.AttachSource(text, r.Text(e.text2, e.length2));
        break;
      case Kind::kPageHeading:
        c.SetEncoding(static_cast<TextEncoding>(e.encoding));
        // The number comes from the engine's running count, not from the recording: with 7 due,
        // three headings get 7, 8 and 9, and 10 is left for the next.
        DrawPageHeading(p, c, r.headings()[static_cast<std::size_t>(e.a)], State.RunningPage);
        ++State.RunningPage;
        break;
      case Kind::kStatus:
        sink_.ShowStatus(std::string(text), static_cast<CommandOutcome>(e.a));
        break;
      case Kind::kProgress:
        sink_.ShowProgress(e.a);
        break;
      case Kind::kPageCount:
        sink_.ShowPageCount(e.a);
        break;
      case Kind::kLineCount:
        sink_.ShowLineCount(e.a);
        break;
      case Kind::kPrintingPage:
        sink_.ShowPrintingPage(e.a);
        break;
      case Kind::kOptions:
        sink_.ShowOptions(e.a != 0);
        break;
      case Kind::kMessages:
        sink_.ProcessMessages();
        break;
      case Kind::kFailed:
        sink_.ListingFailed(r.failures()[static_cast<std::size_t>(e.a)]);
        break;
    }
  }
  // The canvas goes on in the font and encoding the listing left it in.
  const Canvas& last = r.FinalCanvas();
  // Font changes are not events, so one made after the last drawing would be lost without this;
  // with pages drawn ahead, no drawing sets a font here at all.
  c.SetFontName(last.GetFont().name);
  c.SetFontSize(last.GetFont().size);
  c.SetFontStyle(last.GetFont().style);
  c.SetEncoding(last.Encoding());
}

}  // namespace qpl
