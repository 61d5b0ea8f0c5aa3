#include "platform/qt_printer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QPen>
#include <QtGui/QRawFont>
#include <QtPrintSupport/QPrintEngine>
#include <QtPrintSupport/QPrinter>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/cups_server.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/pinned_fonts.h"

namespace qpl {

namespace {

constexpr int kDpi = 300;

constexpr std::pair<PaperSize, QPageSize::PageSizeId> kQtPageSizes[] = {
    {PaperSize::A3, QPageSize::A3},
    {PaperSize::A4, QPageSize::A4},
    {PaperSize::A5, QPageSize::A5},
    {PaperSize::B5, QPageSize::B5},
    {PaperSize::Letter, QPageSize::Letter},
    {PaperSize::Legal, QPageSize::Legal},
    {PaperSize::Executive, QPageSize::Executive},
};

}  // namespace

QPageSize QtPageSize(PaperSize paper) {
  for (const auto& [size, id] : kQtPageSizes)
    if (size == paper) return QPageSize(id);
  return QPageSize(QPageSize::A4);
}

std::optional<PaperSize> PaperOfPageSize(const QPageSize& page) {
  for (const auto& [size, id] : kQtPageSizes)
    if (page.id() == id) return size;
  // A size the printer names its own way ("iso-a4", "na_letter") by its measure.
  const QSizeF mm = page.size(QPageSize::Millimeter);
  return PaperByMillimetres(static_cast<int>(std::lround(mm.width())),
                            static_cast<int>(std::lround(mm.height())));
}

// ---------------------------------------------------------------------------
// QtCanvas

namespace {

// Registers a face's file with the font database, once. Qt's PDF writer embeds
// a font only when it knows the file it came from, so the faces are taken from
// the database rather than loaded from memory.
void RegisterFontFile(const std::string& path) {
  static std::set<std::string> registered;
  if (registered.count(path)) return;
  if (!QGuiApplication::instance()) throw EInOutError("The printer's fonts need a QGuiApplication");
  if (QFontDatabase::addApplicationFont(QString::fromStdString(path)) < 0)
    throw EInOutError("Font file " + path + " cannot be loaded");
  registered.insert(path);
}

}  // namespace

QRawFont QtRawFont(const PinnedFace& face) {
  RegisterFontFile(face.path);
  QFont font(QString::fromStdString(face.family));
  font.setPixelSize(face.pixels);
  font.setBold(face.bold);
  font.setItalic(face.italic);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
  QRawFont raw = QRawFont::fromFont(font);
  // Another font standing in for the pinned one would not draw what was measured.
  if (!raw.isValid() || raw.familyName() != font.family() ||
      (raw.weight() >= QFont::DemiBold) != face.bold ||
      (raw.style() != QFont::StyleNormal) != face.italic)
    throw EInOutError("Font " + face.family + (face.bold ? " bold" : "") +
                      (face.italic ? " italic" : "") + " is not available");
  return raw;
}

struct QtCanvas::Impl {
  PinnedFonts fonts;
  std::map<const PinnedFace*, QRawFont> raw_fonts;

  const QRawFont& Raw(const PinnedFace& face) {
    auto it = raw_fonts.find(&face);
    if (it == raw_fonts.end()) it = raw_fonts.emplace(&face, QtRawFont(face)).first;
    return it->second;
  }
  QPainter* painter = nullptr;

  // The run being collected: one face, each glyph at its own position.
  PinnedFace* run_face = nullptr;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  struct Underline {
    double left, right, top, height;
  };
  std::vector<Underline> underlines;
  std::vector<ShapedChar> shaped;

  void Clear() {
    run_face = nullptr;
    glyphs.clear();
    positions.clear();
    underlines.clear();
  }

  void Paint() {
    if (painter && !glyphs.isEmpty()) {
      QGlyphRun run;
      run.setRawFont(Raw(*run_face));
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
      painter->drawGlyphRun(QPointF(0, 0), run);
      for (const Underline& u : underlines)
        painter->fillRect(QRectF(u.left, u.top, u.right - u.left, u.height), Qt::black);
    }
    Clear();
  }
};

QtCanvas::QtCanvas() : impl_(std::make_unique<Impl>()) {}
QtCanvas::~QtCanvas() = default;

void QtCanvas::Attach(QPainter* painter) {
  impl_->Paint();
  impl_->painter = painter;
}

void QtCanvas::Flush() { impl_->Paint(); }
void QtCanvas::Discard() { impl_->Clear(); }

int QtCanvas::TextWidth(std::string_view s) {
  return impl_->fonts.FaceOf(*this).Width(s, Encoding());
}

int QtCanvas::TextHeight(std::string_view) {
  const PinnedFace& face = impl_->fonts.FaceOf(*this);
  return face.ascent + face.descent;
}

int QtCanvas::AverageCharWidth() { return impl_->fonts.FaceOf(*this).average; }

void QtCanvas::DoTextOut(int x, int y, std::string_view s) {
  PinnedFace& face = impl_->fonts.FaceOf(*this);
  if (!impl_->painter || s.empty()) return;
  if (impl_->run_face != &face) {
    impl_->Paint();
    impl_->run_face = &face;
  }
  const double baseline = y + face.ascent;
  int pen = x;
  impl_->shaped.clear();
  face.Shape(s, Encoding(), impl_->shaped);
  for (const ShapedChar& c : impl_->shaped) {
    impl_->glyphs.append(c.glyph);
    impl_->positions.append(QPointF(pen, baseline));
    pen += c.advance;
  }
  if (FontStyle() & fsUnderline)
    impl_->underlines.push_back({static_cast<double>(x), static_cast<double>(pen),
                                 baseline + face.underline_position - face.line_thickness / 2,
                                 face.line_thickness});
}

void QtCanvas::DoRectangle(int left, int top, int right, int bottom) {
  impl_->Paint();
  QPainter* p = impl_->painter;
  if (!p || right <= left || bottom <= top) return;
  // The outline lies inside left..right-1, top..bottom-1, as on the classic canvas.
  p->save();
  p->setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p->setBrush(Qt::white);
  p->drawRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
  p->restore();
}

void QtCanvas::DoLine(int x1, int y1, int x2, int y2, LineStyle style) {
  impl_->Paint();
  QPainter* p = impl_->painter;
  if (!p) return;
  p->save();
  const bool bold = style == LineStyle::kBold || style == LineStyle::kBoldDashed;
  const bool dashed = style == LineStyle::kDashed || style == LineStyle::kBoldDashed;
  QPen pen(Qt::black, bold ? 6.0 : 2.0, dashed ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap);
  p->setPen(pen);
  p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
  p->restore();
}

void SetUpPainter(QPainter& p, double fit) {
  // Device units are those of a 300 dpi page, whatever the device settled on.
  QPaintDevice* device = p.device();
  const int dpi = device->logicalDpiX();
  const double sx = dpi > 0 ? static_cast<double>(dpi) / kDpi : 1.0;
  const double sy = dpi > 0 ? static_cast<double>(device->logicalDpiY()) / kDpi : 1.0;
  if (sx * fit != 1.0 || sy * fit != 1.0) p.scale(sx * fit, sy * fit);
  p.setPen(QPen(Qt::black, 1.0));
  p.setBrush(Qt::white);
}

// ---------------------------------------------------------------------------
// QtPrinter

struct QtPrinter::Device {
  // The painter is torn down before its device, the device before its file.
  std::unique_ptr<QFile> file;
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
};

std::unique_ptr<QtPrinter> QtPrinter::ToCups(const std::string& printer_name, PaperSize paper,
                                             CupsJobOptions job) {
  return std::unique_ptr<QtPrinter>(new QtPrinter(printer_name, paper, std::move(job)));
}

QtPrinter::QtPrinter(std::string printer_name, PaperSize paper, CupsJobOptions job)
    : printer_name_(std::move(printer_name)), paper_(paper), job_(std::move(job)) {}

namespace {

// The key under which Qt's CUPS print engine takes extra job options: a list of
// names and values, one after the other.
constexpr auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The options Qt's CUPS engine sends from its own settings.
bool SetByQt(const std::string& name) {
  for (const char* own :
       {"media", "copies", "Collate", "sides", "orientation-requested", "landscape", "page-ranges"})
    if (name == own) return true;
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CupsOptionsOf(QPrinter& printer) {
  std::vector<std::pair<std::string, std::string>> out;
  const QStringList list = printer.printEngine()->property(kCupsOptionsKey).toStringList();
  for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
    std::string name = list[i].toStdString();
    if (!name.empty() && !SetByQt(name))
      out.emplace_back(std::move(name), list[i + 1].toStdString());
  }
  return out;
}

QtPrinter::~QtPrinter() {
  DropAll();
  if (!spool_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(spool_, ec);
  }
}

void QtPrinter::DropAll() {
  canvas_.Discard();
  canvas_.Attach(nullptr);
  if (device_) {
    // Nothing has gone to the server yet: the document is only a file.
    if (device_->painter.isActive()) device_->painter.end();
    device_.reset();
  }
  if (!document_.empty()) {
    std::error_code ec;
    std::filesystem::remove(document_, ec);
    document_.clear();
  }
}

void QtPrinter::DoBeginDoc() {
  DropAll();
  // The server says, within the time limit, whether the queue is there and
  // takes jobs, and what the job asks for on this paper.
  setup_ = SetUpCupsJob(printer_name_, paper_, job_);
  title_ = "QPL listing";
  // Each document is drawn into a PDF file in a folder of this printer's own,
  // so that no way out leaves one behind, and sent from there at its end.
  if (spool_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qpl-spool.XXXXXX";
    if (!::mkdtemp(pattern.data()))
      throw EInOutError("Cannot spool the job for printer \"" + setup_.queue +
                        "\": " + SystemReason(errno));
    spool_ = pattern;
  }
  document_ = spool_ + "/job-" + std::to_string(++documents_) + ".pdf";
  device_ = std::make_unique<Device>();
  device_->file = std::make_unique<QFile>(QString::fromStdString(document_));
  if (!device_->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    const std::string why = device_->file->errorString().toStdString();
    DropAll();
    throw EInOutError("Cannot spool the job for printer \"" + setup_.queue + "\": " + why);
  }
  // Qt's PDF writer asks no print server anything. The origin at the printable
  // area's corner: the margins are those the printer names for the paper.
  device_->writer = std::make_unique<QPdfWriter>(device_->file.get());
  QPdfWriter& writer = *device_->writer;
  writer.setResolution(kDpi);
  writer.setPageLayout(QPageLayout(QtPageSize(paper_), QPageLayout::Portrait,
                                   QMarginsF(setup_.left, setup_.top, setup_.right, setup_.bottom),
                                   QPageLayout::Point, QMarginsF(0, 0, 0, 0)));
  const QRectF printable = writer.pageLayout().paintRect(QPageLayout::Point);
  const double width = printable.width() * kDpi / 72.0;
  const double height = printable.height() * kDpi / 72.0;
  // A printable area smaller than the drawing gets the drawing scaled down to it,
  // the same in both directions.
  fit_ = std::min({1.0, width / kDrawingWidth, height / kDrawingHeight});
  printable_width_ = static_cast<int>(std::lround(width / fit_));
  printable_height_ = static_cast<int>(std::lround(height / fit_));
  writer.setTitle(QString::fromStdString(title_));
  writer.setCreator("QPL 32bit Version 1.0");
  QPainter& p = device_->painter;
  if (!p.begin(device_->writer.get())) {
    const std::string what = "Cannot start a print job on printer \"" + setup_.queue + "\"";
    DropAll();
    throw EInOutError(what);
  }
  SetUpPainter(p, fit_);
  canvas_.Attach(&p);
}

void QtPrinter::SpoolFailed() {
  DropAll();
  throw EInOutError("Cannot spool the job for printer \"" + setup_.queue +
                    "\": No space left on device; the job was cancelled");
}

void QtPrinter::DoNewPage() {
  if (!device_) throw EInOutError("No document is being printed");
  canvas_.Flush();
  // The PDF writer fails a page only when a write of its file failed.
  if (device_->file->error() != QFileDevice::NoError || !device_->writer->newPage()) SpoolFailed();
}

void QtPrinter::DoEndDoc() {
  if (!device_) return;
  canvas_.Flush();
  canvas_.Attach(nullptr);
  // The file takes the document's end, then what its buffer holds: a write of
  // it that failed (the disk full) fails the job.
  const bool ended = device_->painter.end();
  const bool written =
      ended && device_->file->flush() && device_->file->error() == QFileDevice::NoError;
  device_->file->close();
  const bool whole = written && device_->file->error() == QFileDevice::NoError;
  device_.reset();
  if (!whole) SpoolFailed();
  try {
    // The window's events go on while the job is sent: its Stop is one.
    SendCupsJob(setup_, title_, document_, [] {
      if (QCoreApplication* app = QCoreApplication::instance())
        if (app->thread() == QThread::currentThread()) QCoreApplication::processEvents();
    });
  } catch (...) {
    DropAll();
    throw;
  }
  DropAll();
}

void QtPrinter::DoAbort() { DropAll(); }

void QtPrinter::DescribeDocument(DocumentKind, std::string_view title) {
  if (!device_) return;
  const std::size_t slash = title.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? title : title.substr(slash + 1);
  // The job takes its title when it is sent, at the end of the document.
  title_ = std::string(name);
}

void QtPrinter::EndCommand(bool) { DropAll(); }

}  // namespace qpl
