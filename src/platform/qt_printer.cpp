#include "platform/qt_printer.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSaveFile>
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
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace qpl {

namespace {

constexpr int kDpi = 300;

// Windows-1252 for the bytes 0x80 to 0x9F; the five unassigned ones stand for
// themselves, as the Windows conversion has them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t Cp1252(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b; }

// Decodes one UTF-8 sequence at s[i]; on a malformed one the byte stands alone
// as a Windows-1252 character, so that nothing is lost or read past the end.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int n = b0 >= 0xF0 && b0 <= 0xF4 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : 0;
  if (b0 >= 0xF5) n = 0;
  if (n == 0 || i + static_cast<std::size_t>(n) >= s.size()) {
    ++i;
    return Cp1252(b0);
  }
  char32_t cp = b0 & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return Cp1252(b0);
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}

// The pinned face of a canvas font: its family and the file that holds it.
struct FaceName {
  std::string family;  // "Liberation Serif"
  std::string file;    // "LiberationSerif-BoldItalic.ttf"
  bool bold = false, italic = false;
  bool operator<(const FaceName& o) const { return file < o.file; }
};

FaceName PinnedFace(const Font& f) {
  const QString n = QString::fromStdString(f.name).trimmed();
  auto is = [&](const char* name) {
    return n.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  FaceName face;
  if (is("Arial") || is("Liberation Sans"))
    face.family = "Liberation Sans";
  else if (is("Courier") || is("Courier New") || is("Liberation Mono"))
    face.family = "Liberation Mono";
  else
    face.family = "Liberation Serif";
  face.bold = (f.style & fsBold) != 0;
  face.italic = (f.style & fsItalic) != 0;
  const char* style = face.bold && face.italic ? "BoldItalic"
                      : face.bold              ? "Bold"
                      : face.italic            ? "Italic"
                                               : "Regular";
  std::string stem = face.family;
  stem.erase(stem.find(' '), 1);
  face.file = stem + "-" + style + ".ttf";
  return face;
}

// Registers the face's file with the font database, once. The PDF writer embeds
// a font only when it knows the file it came from, so the faces are taken from
// the database rather than loaded from memory.
// Returns the file's path.
std::string RegisterFontFile(const std::string& file) {
  static std::map<std::string, std::string> registered;
  auto it = registered.find(file);
  if (it != registered.end()) {
    if (it->second.empty()) throw EInOutError("Font file " + file + " cannot be loaded");
    return it->second;
  }
  if (!QGuiApplication::instance()) throw EInOutError("The printer's fonts need a QGuiApplication");
  static const char* const kFolders[] = {"/usr/share/fonts/truetype/liberation2",
                                         "/usr/share/fonts/truetype/liberation"};
  std::string found;
  for (const char* folder : kFolders) {
    const std::string path = std::string(folder) + "/" + file;
    const QString qpath = QString::fromStdString(path);
    if (QFileInfo::exists(qpath) && QFontDatabase::addApplicationFont(qpath) >= 0) {
      found = path;
      break;
    }
  }
  registered[file] = found;
  if (found.empty())
    throw EInOutError("Font file " + file + " not found (install fonts-liberation2)");
  return found;
}

int PixelSize(int points) {
  int px = static_cast<int>(std::lround(points * static_cast<double>(kDpi) / 72.0));
  return px > 0 ? px : 1;
}

struct Glyph {
  quint32 index = 0;
  int advance = 0;
};

// One font file at one size, with its glyphs and integer advances.
struct Face {
  Face(const FaceName& name, int pixels) {
    info.path = RegisterFontFile(name.file);
    QFont font(QString::fromStdString(name.family));
    font.setPixelSize(pixels);
    font.setBold(name.bold);
    font.setItalic(name.italic);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    raw = QRawFont::fromFont(font);
    // Another font standing in for the pinned one would change every measurement.
    if (!raw.isValid() || raw.familyName() != font.family() ||
        (raw.weight() >= QFont::DemiBold) != name.bold ||
        (raw.style() != QFont::StyleNormal) != name.italic)
      throw EInOutError("Font " + name.family + (name.bold ? " bold" : "") +
                        (name.italic ? " italic" : "") + " is not available");
    ascent = static_cast<int>(std::lround(raw.ascent()));
    descent = static_cast<int>(std::lround(raw.descent()));
    average = static_cast<int>(std::lround(raw.averageCharWidth()));
    underline_position = raw.underlinePosition();
    line_thickness = raw.lineThickness() > 1.0 ? raw.lineThickness() : 1.0;
    for (int b = 0; b < 256; ++b)
      bytes[static_cast<std::size_t>(b)] = Lookup(Cp1252(static_cast<unsigned char>(b)));
    info.raw = &raw;
    info.postscript_name = name.file.substr(0, name.file.rfind('.'));
    const std::string regular = "-Regular";
    if (info.postscript_name.ends_with(regular))
      info.postscript_name.resize(info.postscript_name.size() - regular.size());
    info.pixels = pixels;
    info.ascent = ascent;
    info.underline_position = underline_position;
    info.line_thickness = line_thickness;
  }

  Glyph Lookup(char32_t cp) const {
    QChar chars[2];
    int n = 0;
    if (cp > 0xFFFF) {
      chars[0] = QChar(QChar::highSurrogate(cp));
      chars[1] = QChar(QChar::lowSurrogate(cp));
      n = 2;
    } else {
      chars[0] = QChar(static_cast<char16_t>(cp));
      n = 1;
    }
    quint32 indexes[2] = {0, 0};
    int glyphs = 2;
    // A character the face lacks is its missing glyph (index 0), as drawn and as measured.
    if (!raw.glyphIndexesForChars(chars, n, indexes, &glyphs) || glyphs < 1) indexes[0] = 0;
    QPointF advance;
    raw.advancesForGlyphIndexes(indexes, &advance, 1, QRawFont::SeparateAdvances);
    return {indexes[0], static_cast<int>(std::lround(advance.x()))};
  }

  const Glyph& ForCodePoint(char32_t cp) {
    if (cp < 0x80) return bytes[cp];
    auto it = others.find(cp);
    if (it == others.end()) it = others.emplace(cp, Lookup(cp)).first;
    return it->second;
  }

  QRawFont raw;
  int ascent = 0, descent = 0, average = 0;
  double underline_position = 0, line_thickness = 1;
  std::array<Glyph, 256> bytes{};
  std::unordered_map<char32_t, Glyph> others;
  QtFaceInfo info;
};

}  // namespace

int PaperWidth(PaperSize paper) { return paper == PaperSize::A4 ? 2480 : 2550; }
int PaperHeight(PaperSize paper) { return paper == PaperSize::A4 ? 3508 : 3300; }

// ---------------------------------------------------------------------------
// QtCanvas

struct QtCanvas::Impl {
  QPainter* painter = nullptr;
  std::map<std::pair<FaceName, int>, std::unique_ptr<Face>> faces;
  // The face of the canvas font last asked for.
  Font face_font;
  Face* face = nullptr;

  // The run being collected: one face, each glyph at its own position.
  Face* run_face = nullptr;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  struct Underline {
    double left, right, top, height;
  };
  std::vector<Underline> underlines;

  Face& FaceOf(const Font& f) {
    if (face && f == face_font) return *face;
    auto key = std::make_pair(PinnedFace(f), PixelSize(f.size));
    auto it = faces.find(key);
    if (it == faces.end())
      it = faces.emplace(key, std::make_unique<Face>(key.first, key.second)).first;
    face = it->second.get();
    face_font = f;
    return *face;
  }

  void Clear() {
    run_face = nullptr;
    glyphs.clear();
    positions.clear();
    underlines.clear();
  }

  void Paint() {
    if (painter && !glyphs.isEmpty()) {
      QGlyphRun run;
      run.setRawFont(run_face->raw);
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

namespace {

// Calls f(glyph) for each character of s as the encoding reads it.
template <typename F>
void ForEachGlyph(Face& face, TextEncoding encoding, std::string_view s, F&& f) {
  if (encoding == TextEncoding::Utf8) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        f(face.bytes[b]);
        ++i;
      } else {
        f(face.ForCodePoint(DecodeUtf8(s, i)));
      }
    }
  } else {
    for (unsigned char b : s) f(face.bytes[b]);
  }
}

}  // namespace

int QtCanvas::TextWidth(std::string_view s) {
  Face& face = impl_->FaceOf(GetFont());
  int width = 0;
  ForEachGlyph(face, Encoding(), s, [&](const Glyph& g) { width += g.advance; });
  return width;
}

int QtCanvas::TextHeight(std::string_view) {
  Face& face = impl_->FaceOf(GetFont());
  return face.ascent + face.descent;
}

int QtCanvas::AverageCharWidth() { return impl_->FaceOf(GetFont()).average; }

const QtFaceInfo& QtCanvas::CurrentFace() { return impl_->FaceOf(GetFont()).info; }

void QtCanvas::Shape(std::string_view s, std::vector<QtShapedChar>& out) {
  Face& face = impl_->FaceOf(GetFont());
  if (Encoding() == TextEncoding::Utf8) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        const Glyph& g = face.bytes[b];
        out.push_back({g.index, g.advance, b});
        ++i;
      } else {
        const char32_t cp = DecodeUtf8(s, i);
        const Glyph& g = face.ForCodePoint(cp);
        out.push_back({g.index, g.advance, cp});
      }
    }
  } else {
    for (unsigned char b : s) {
      const Glyph& g = face.bytes[b];
      out.push_back({g.index, g.advance, Cp1252(b)});
    }
  }
}

void QtCanvas::DoTextOut(int x, int y, std::string_view s) {
  Face& face = impl_->FaceOf(GetFont());
  if (!impl_->painter || s.empty()) return;
  if (impl_->run_face != &face) {
    impl_->Paint();
    impl_->run_face = &face;
  }
  const double baseline = y + face.ascent;
  int pen = x;
  ForEachGlyph(face, Encoding(), s, [&](const Glyph& g) {
    impl_->glyphs.append(g.index);
    impl_->positions.append(QPointF(pen, baseline));
    pen += g.advance;
  });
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

// ---------------------------------------------------------------------------
// QtPrinter

struct QtPrinter::Device {
  // Declared in the order of their use, so that they are torn down in reverse:
  // the painter before its device, the writer before its file.
  std::unique_ptr<QSaveFile> file;
  std::unique_ptr<QPdfWriter> writer;
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
  QPaintDevice* target = nullptr;
};

std::unique_ptr<QtPrinter> QtPrinter::ToPdf(const std::string& path, PaperSize paper) {
  return std::unique_ptr<QtPrinter>(new QtPrinter(true, path, paper));
}

std::unique_ptr<QtPrinter> QtPrinter::ToCups(const std::string& printer_name, PaperSize paper) {
  return std::unique_ptr<QtPrinter>(new QtPrinter(false, printer_name, paper));
}

QtPrinter::QtPrinter(bool to_pdf, std::string target, PaperSize paper)
    : to_pdf_(to_pdf), target_(std::move(target)), paper_(paper) {}

QtPrinter::~QtPrinter() { DropAll(); }

namespace {

// Why a write to the file failed. Qt's unnamed temporary files report a failed
// write only as "Unknown error"; the system's reason is then still in errno.
std::string WriteFailure(const QFileDevice& file) {
  const int error = errno;
  std::string why = file.errorString().toStdString();
  if ((why.empty() || why == "Unknown error") && error != 0) why = std::strerror(error);
  return why.empty() ? "write error" : why;
}

QPageLayout FullPageLayout(PaperSize paper) {
  return QPageLayout(QPageSize(paper == PaperSize::A4 ? QPageSize::A4 : QPageSize::Letter),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter,
                     QMarginsF(0, 0, 0, 0));
}

}  // namespace

void QtPrinter::DropAll() {
  canvas_.Discard();
  canvas_.Attach(nullptr);
  if (!device_) return;
  if (device_->printer && device_->painter.isActive()) device_->printer->abort();
  if (device_->painter.isActive()) device_->painter.end();
  if (device_->file) device_->file->cancelWriting();
  device_.reset();  // an uncommitted file removes its temporary
}

void QtPrinter::StartPainting() {
  QPainter& p = device_->painter;
  if (!p.begin(device_->target)) {
    std::string what = to_pdf_ ? "Cannot write the PDF file \"" + target_ + "\""
                               : "Cannot start a print job on printer \"" +
                                     device_->printer->printerName().toStdString() + "\"";
    DropAll();
    throw EInOutError(what);
  }
  // Device units are those of a 300 dpi page, whatever the device settled on.
  const int dpi = device_->target->logicalDpiX();
  if (dpi > 0 && dpi != kDpi)
    p.scale(static_cast<double>(dpi) / kDpi,
            static_cast<double>(device_->target->logicalDpiY()) / kDpi);
  p.setPen(QPen(Qt::black, 1.0));
  p.setBrush(Qt::white);
  canvas_.Attach(&p);
}

void QtPrinter::BeginPdf() {
  if (aborted_) throw EInOutError("The print job was aborted");
  if (device_) {
    // A further document of the same command: a new page of the same file.
    canvas_.Flush();
    if (!device_->writer->newPage())
      throw EInOutError("Cannot write the PDF file \"" + target_ + "\"");
    return;
  }
  device_ = std::make_unique<Device>();
  device_->file = std::make_unique<QSaveFile>(QString::fromStdString(target_));
  // The rename at the end must replace the output, never write through a copy.
  device_->file->setDirectWriteFallback(false);
  if (!device_->file->open(QIODevice::WriteOnly)) {
    std::string why = device_->file->errorString().toStdString();
    device_.reset();
    throw EInOutError("Cannot create the PDF file \"" + target_ + "\": " + why);
  }
  device_->writer = std::make_unique<QPdfWriter>(device_->file.get());
  device_->writer->setResolution(kDpi);
  device_->writer->setPageLayout(FullPageLayout(paper_));
  device_->writer->setCreator("QPL 32bit Version 1.0");
  device_->writer->setTitle(QFileInfo(QString::fromStdString(target_)).completeBaseName());
  device_->target = device_->writer.get();
  StartPainting();
}

void QtPrinter::BeginCups() {
  device_ = std::make_unique<Device>();
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::NativeFormat);
  QString name = QString::fromStdString(target_);
  if (name.isEmpty()) name = QPrinterInfo::defaultPrinterName();
  if (name.isEmpty()) {
    device_.reset();
    throw EInOutError("No printer is available (no default printer is set)");
  }
  if (QPrinterInfo::printerInfo(name).isNull()) {
    device_.reset();
    throw EInOutError("There is no printer \"" + name.toStdString() + "\"");
  }
  printer->setPrinterName(name);
  printer->setFullPage(true);
  printer->setResolution(kDpi);
  printer->setPageLayout(FullPageLayout(paper_));
  printer->setDocName("QPL listing");
  printer->setCreator("QPL 32bit Version 1.0");
  device_->printer = std::move(printer);
  device_->target = device_->printer.get();
  StartPainting();
}

void QtPrinter::DoBeginDoc() {
  if (to_pdf_)
    BeginPdf();
  else
    BeginCups();
}

void QtPrinter::DoNewPage() {
  if (!device_) throw EInOutError("No document is being printed");
  canvas_.Flush();
  const bool ok = to_pdf_ ? device_->writer->newPage() : device_->printer->newPage();
  if (!ok) throw EInOutError("Cannot start a new page");
}

void QtPrinter::DoEndDoc() {
  if (!device_) return;
  canvas_.Flush();
  if (to_pdf_) {
    // The file stays open for the command's further documents; a write that
    // already failed is reported now rather than at the end.
    if (device_->file->error() != QFileDevice::NoError)
      throw EInOutError("Cannot write the PDF file \"" + target_ +
                        "\": " + WriteFailure(*device_->file));
    return;
  }
  canvas_.Attach(nullptr);
  const bool ok = device_->painter.end();
  device_.reset();
  if (!ok) throw EInOutError("The print job on printer \"" + target_ + "\" failed");
}

void QtPrinter::DoAbort() {
  if (to_pdf_) aborted_ = true;
  DropAll();
}

void QtPrinter::EndCommand(bool ok) {
  const bool keep = ok && !aborted_;
  aborted_ = false;
  if (!to_pdf_ || !device_ || !keep) {
    DropAll();
    return;
  }
  canvas_.Flush();
  canvas_.Attach(nullptr);
  const bool painted = device_->painter.end();
  device_->writer.reset();
  // A write that failed on the way (a full disk) is the reason to give; commit
  // would only report that it did not happen.
  QSaveFile& file = *device_->file;
  std::string why;
  if (!painted || file.error() != QFileDevice::NoError || !file.commit()) why = WriteFailure(file);
  device_.reset();  // an uncommitted file removes its temporary
  if (!why.empty()) throw EInOutError("Cannot write the PDF file \"" + target_ + "\": " + why);
}

}  // namespace qpl
