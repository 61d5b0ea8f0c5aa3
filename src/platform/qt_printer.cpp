#include "platform/qt_printer.h"

#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QRawFont>
#include <QtPrintSupport/QPrintEngine>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/cups_queue.h"
#include "platform/cups_server.h"
#include "platform/errors.h"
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

// The pinned face as Qt draws it.
QRawFont RawFont(const PinnedFace& face) {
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

}  // namespace

struct QtCanvas::Impl {
  PinnedFonts fonts;
  std::map<const PinnedFace*, QRawFont> raw_fonts;

  const QRawFont& Raw(const PinnedFace& face) {
    auto it = raw_fonts.find(&face);
    if (it == raw_fonts.end()) it = raw_fonts.emplace(&face, RawFont(face)).first;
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
  // The painter is torn down before its device.
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
};

std::unique_ptr<QtPrinter> QtPrinter::ToCups(const std::string& printer_name, PaperSize paper,
                                             CupsJobOptions job) {
  return std::unique_ptr<QtPrinter>(new QtPrinter(printer_name, paper, std::move(job)));
}

namespace {

// The spool folder of the printer being printed to, for the missed time limit.
std::string g_spool;

void RemoveSpool() {
  if (g_spool.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_spool, ec);
}

// While it exists, temporary files go into folder: Qt's print engine spools
// there.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (!folder.empty()) ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderOverride() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
  TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace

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

std::optional<QPrinter::DuplexMode> DuplexOf(const std::string& sides) {
  if (sides == "one-sided") return QPrinter::DuplexNone;
  if (sides == "two-sided-long-edge") return QPrinter::DuplexLongSide;
  if (sides == "two-sided-short-edge") return QPrinter::DuplexShortSide;
  return std::nullopt;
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
    if (g_spool == spool_) g_spool.clear();
  }
}

void QtPrinter::DropAll() {
  canvas_.Discard();
  canvas_.Attach(nullptr);
  if (!device_) return;
  if (device_->painter.isActive()) {
    // Qt's engine hands what it spooled to CUPS when the painter ends, aborted
    // or not: without its spool file no job is delivered (libcups cancels one it
    // has created).
    if (!spool_.empty()) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(spool_, ec))
        std::filesystem::remove(entry.path(), ec);
    }
    device_->printer->abort();
    CupsDeadline deadline(queue_);
    device_->painter.end();
  }
  device_.reset();
}

void QtPrinter::DoBeginDoc() {
  // The server says whether the queue is there and takes jobs, within the time
  // limit; Qt's own questions to it below have none.
  queue_ = CheckCupsQueue(printer_name_);
  CupsDeadline deadline(queue_);
  // Qt spools each job into a temporary file before it hands it to CUPS: into a
  // folder of this printer's own, so that no way out leaves one behind.
  if (spool_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qpl-spool.XXXXXX";
    if (::mkdtemp(pattern.data())) spool_ = pattern;
  }
  g_spool = spool_;
  CupsDeadline::SetCleanup(RemoveSpool);
  TemporaryFolderOverride spool_folder(spool_);
  device_ = std::make_unique<Device>();
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::NativeFormat);
  const QString name = QString::fromStdString(queue_);
  if (QPrinterInfo::printerInfo(name).isNull()) {
    device_.reset();
    throw EInOutError("There is no printer \"" + queue_ + "\"");
  }
  printer->setPrinterName(name);
  printer->setResolution(kDpi);
  // The origin at the printable area's corner: the page size's margins are the
  // smallest the printer reports for it.
  printer->setFullPage(false);
  printer->setPageSize(QtPageSize(paper_));
  printer->setPageOrientation(QPageLayout::Portrait);
  const QPageLayout layout = printer->pageLayout();
  printer->setPageMargins(layout.minimumMargins(), layout.units());
  const QRectF printable = printer->pageLayout().paintRect(QPageLayout::Point);
  const double width = printable.width() * kDpi / 72.0;
  const double height = printable.height() * kDpi / 72.0;
  // A printable area smaller than the drawing gets the drawing scaled down to it,
  // the same in both directions.
  fit_ = std::min({1.0, width / kDrawingWidth, height / kDrawingHeight});
  printable_width_ = static_cast<int>(std::lround(width / fit_));
  printable_height_ = static_cast<int>(std::lround(height / fit_));
  printer->setDocName("QPL listing");
  printer->setCreator("QPL 32bit Version 1.0");
  // What the job leaves open is the queue's default, as lp would apply it: Qt
  // would otherwise send one copy, one-sided.
  const CupsQueueDefaults defaults = QueueDefaults(name.toStdString());
  const int copies = job_.copies > 0 ? job_.copies : defaults.copies.value_or(1);
  printer->setCopyCount(copies);
  const auto collate = job_.collate ? job_.collate : defaults.collate;
  if (collate) printer->setCollateCopies(*collate);
  // Qt names only more than one copy, and collation only when it is on: what it
  // leaves out the server would take from the queue's defaults.
  QStringList options;
  if (copies == 1)
    options << "copies"
            << "1";
  if (copies > 1 && collate == false)
    options << "Collate"
            << "False";
  if (!job_.sides.empty()) {
    const auto duplex = DuplexOf(job_.sides);
    if (duplex) printer->setDuplex(*duplex);
    // Qt keeps the printer's default for a mode the printer does not have.
    if (!duplex || printer->duplex() != *duplex) {
      device_.reset();
      throw EInOutError("The printer \"" + name.toStdString() + "\" cannot print " + job_.sides);
    }
  } else if (defaults.sides) {
    if (const auto duplex = DuplexOf(*defaults.sides)) printer->setDuplex(*duplex);
  }
  for (const auto& [option, value] : job_.options)
    options << QString::fromStdString(option) << QString::fromStdString(value);
  if (!options.isEmpty()) printer->printEngine()->setProperty(kCupsOptionsKey, options);
  device_->printer = std::move(printer);
  QPainter& p = device_->painter;
  if (!p.begin(device_->printer.get())) {
    const std::string what = "Cannot start a print job on printer \"" + name.toStdString() + "\"";
    DropAll();
    throw EInOutError(what);
  }
  SetUpPainter(p, fit_);
  canvas_.Attach(&p);
}

namespace {

// Qt's engine does not say when a write of its spool file failed, and would
// hand the cut file to CUPS: a spool folder without room for the rest of the
// document (its last page and the file's end) is taken for a failed spooling.
bool SpoolFull(const std::string& spool) {
  if (spool.empty()) return false;
  struct statvfs fs {};
  if (::statvfs(spool.c_str(), &fs) != 0) return false;
  constexpr unsigned long long kRoom = 1u << 20;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kRoom;
}

}  // namespace

void QtPrinter::DoNewPage() {
  if (!device_) throw EInOutError("No document is being printed");
  canvas_.Flush();
  if (device_->printer->newPage()) return;
  if (SpoolFull(spool_)) {
    DropAll();
    throw EInOutError("Cannot spool the job for printer \"" + queue_ +
                      "\": No space left on device; the job was cancelled");
  }
  throw EInOutError("Cannot start a new page");
}

void QtPrinter::DoEndDoc() {
  if (!device_) return;
  canvas_.Flush();
  if (SpoolFull(spool_)) {
    DropAll();
    throw EInOutError("Cannot spool the job for printer \"" + queue_ +
                      "\": No space left on device; the job was cancelled");
  }
  canvas_.Attach(nullptr);
  bool ok = false;
  {
    // Ending the painter hands the spooled job to CUPS.
    CupsDeadline deadline(queue_);
    ok = device_->painter.end();
  }
  device_.reset();
  if (!ok) throw EInOutError("The print job on printer \"" + queue_ + "\" failed");
  // Qt does not say whether the server took the job; libcups does.
  CheckCupsJobSent(queue_);
}

void QtPrinter::DoAbort() { DropAll(); }

void QtPrinter::DescribeDocument(DocumentKind, std::string_view title) {
  if (!device_ || !device_->printer) return;
  const std::size_t slash = title.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? title : title.substr(slash + 1);
  // The job takes its title when it is sent, at the end of the document.
  device_->printer->printEngine()->setProperty(
      QPrintEngine::PPK_DocumentName,
      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void QtPrinter::EndCommand(bool) { DropAll(); }

}  // namespace qpl
