#include "app/qt/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <cmath>
#include <exception>
#include <new>

#include "app/qt/help_viewer.h"

namespace qpl {
namespace {

// The model's geometry is in pixels at this density. A 96 dpi screen gives a scale of 96 / 120 =
// 0.8, so the designed width of 419 becomes 335.
constexpr double kDesignedPixelsPerInch = 120.0;

// The named colours the window was designed with.
constexpr const char* kMaroon = "#800000";
constexpr const char* kNavy = "#000080";
constexpr const char* kGreen = "#008000";
constexpr const char* kPurple = "#800080";
constexpr const char* kBlue = "#0000ff";
constexpr const char* kTeal = "#008080";
constexpr const char* kFuchsia = "#ff00ff";
constexpr const char* kRed = "#ff0000";
constexpr const char* kYellow = "#ffff00";
constexpr const char* kSilver = "#c0c0c0";
constexpr const char* kActiveBorder = "#b4b4b4";

// The program's icon: a listing page with a frame and lines, drawn so that the
// window needs no image file.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit of a 16 by 16 grid, so the same coordinates serve each size: at 32 pixels u is 2
    // and the page is 22 by 28.
    const double u = size / 16.0;
    p.setPen(QPen(QColor(kNavy), u));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5 * u, 1 * u, 11 * u, 14 * u));
    p.setPen(QPen(QColor(kGreen), u));
    // Odd lines end 3 units earlier, at 8.5 instead of 11.5, which gives the text a ragged right
    // edge.
    for (int i = 0; i < 4; ++i)
      p.drawLine(QPointF(4.5 * u, (4 + 2.5 * i) * u),
                 QPointF((11.5 - (i % 2) * 3) * u, (4 + 2.5 * i) * u));
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// The window and the help viewer are plain QWidgets, which assistive tools
// would be told are fillers; they are the program's windows.
// Its two panels would be borders; each groups the controls it holds.
QAccessibleInterface* WindowAccessible(const QString& class_name, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (class_name == QLatin1String(MainWindow::staticMetaObject.className()) ||
      class_name == QLatin1String(HelpViewer::staticMetaObject.className()))
    return new QAccessibleWidget(widget, QAccessible::Window);
  if (class_name == QLatin1String("QFrame") && qobject_cast<MainWindow*>(widget->parentWidget()))
    return new QAccessibleWidget(widget, QAccessible::Grouping);
  return nullptr;
}

// What a check box's caption gives Alt: the letters of the buttons (P, H, E, S)
// are theirs.
QString WithAccelerator(const std::string& caption) {
  static const std::pair<const char*, const char*> kAccelerators[] = {
      {"Include DFM", "&Include DFM"},   {"Boxed", "&Boxed"},
      {"Numbered", "&Numbered"},         {"Summary", "S&ummary"},
      {"DB Structure", "&DB Structure"}, {"Form", "&Form"},
  };
  for (const auto& [plain, marked] : kAccelerators)
    if (caption == plain) return QString::fromLatin1(marked);
  return FromModelText(caption);
}

// Widgets take their text colour from different palette roles, so three are set and one helper
// serves the window, the check boxes and the buttons.
void SetTextColour(QWidget* w, const char* colour) {
  QPalette pal = w->palette();
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    pal.setColor(role, QColor(colour));
  w->setPalette(pal);
}

}  // namespace

MainWindow::MainWindow(TForm1& form, QtApplication& application)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      form_(form),
      application_(application) {
  setObjectName("Form1");
  static const bool factory_installed = [] {
    QAccessible::installFactory(WindowAccessible);
    return true;
  }();
  (void)factory_installed;
  setAccessibleName(QString::fromLatin1(form_.Caption.c_str()));
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  scale_ = (s ? s->logicalDotsPerInch() : 96.0) / kDesignedPixelsPerInch;

  setWindowTitle(QString::fromLatin1(form_.Caption.c_str()));
  setWindowIcon(ProgramIcon());
  setFixedSize(Scaled(419), Scaled(161));
  QFont font("Arial");
  font.setPixelSize(Scaled(17));
  setFont(font);
  SetTextColour(this, "#000000");

  // Beneath the panels: the memo of the line buffer and the invisible work lists.
  auto* memo = new QPlainTextEdit(this);
  Place(memo, form_.memo1);
  QFont tiny("Arial");
  tiny.setPixelSize(std::max(1, Scaled(2)));
  memo->setFont(tiny);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setReadOnly(true);
  memo->setAccessibleName("Line buffer");
  // One of the panels always covers it: hidden, it is hidden to assistive
  // tools too, and nothing on the screen changes.
  memo->setVisible(false);
  const std::pair<const TListBox*, const char*> lists[] = {
      {&form_.ListBox1, "Unit list"},      {&form_.ListBox2, "Table list"},
      {&form_.ListBox3, "Procedure list"}, {&form_.ListBox4, "Record list"},
      {&form_.ListBox5, "Variable list"},  {&form_.ListBox6, "Constant list"},
  };
  for (const auto& [lb, name] : lists) {
    auto* list = new QListWidget(this);
    Place(list, *lb);
    list->setAccessibleName(name);
    list->setFocusPolicy(Qt::NoFocus);
    list->setSortingEnabled(false);
    list->setVisible(lb->Visible);
  }

  edit1_ = new QLineEdit(this);
  Place(edit1_, form_.Edit1);
  edit1_->setReadOnly(true);
  edit1_->setFocusPolicy(Qt::NoFocus);
  edit1_->setAccessibleName("Status");

  gauge1_ = new QProgressBar(this);
  Place(gauge1_, form_.Gauge1);
  gauge1_->setRange(0, 100);
  gauge1_->setTextVisible(true);
  gauge1_->setFormat("%p%");
  gauge1_->setAlignment(Qt::AlignCenter);
  gauge1_->setFocusPolicy(Qt::NoFocus);
  gauge1_->setAccessibleName("Progress");
  {
    QPalette pal = gauge1_->palette();
    pal.setColor(QPalette::Highlight, QColor(kBlue));
    pal.setColor(QPalette::Base, QColor(kSilver));
    pal.setColor(QPalette::Window, QColor(kYellow));
    pal.setColor(QPalette::Text, QColor(kYellow));
    pal.setColor(QPalette::HighlightedText, QColor(kYellow));
    pal.setColor(QPalette::WindowText, QColor(kYellow));
    gauge1_->setPalette(pal);
    gauge1_->setAutoFillBackground(true);
    gauge1_->setFont(font);
  }
  gauge1_->setValue(form_.Gauge1.Progress());
  form_.Gauge1.OnChange = [this](int p) {
    gauge1_->setValue(p);
    gauge1_->repaint();
  };

  panel2_ = new QFrame(this);
  Place(panel2_, form_.Panel2);
  panel2_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel2_->setAutoFillBackground(true);  // covers the memo beneath it
  panel2_->setAccessibleName("Progress panel");
  auto label = [&](TLabel& l) {
    auto* w = new QLabel(FromModelText(l.Caption), panel2_);
    w->setObjectName(QString::fromStdString(l.Name));
    w->move(Scaled(l.Geometry.left), Scaled(l.Geometry.top));
    w->adjustSize();
    return w;
  };
  QLabel* label2 = label(form_.Label2);
  QLabel* label3 = label(form_.Label3);
  QLabel* label4 = label(form_.Label4);
  label5_ = label(form_.Label5);
  label6_ = label(form_.Label6);
  label7_ = label(form_.Label7);
  // Each number follows its caption after a blank at least, however wide the
  // screen's font draws the caption.
  for (auto [caption, number] :
       {std::pair{label2, label5_}, std::pair{label3, label6_}, std::pair{label4, label7_}}) {
    const int after =
        caption->x() + caption->width() + caption->fontMetrics().horizontalAdvance(' ');
    if (number->x() < after) number->move(after, number->y());
  }
  // Stop lies on the progress panel, so it shows only while a print runs.
  stop_ = MakeButton(form_.BitBtn4, kRed, QStyle::SP_BrowserStop, panel2_);
  QPushButton* stop = stop_;
  stop->setFocusPolicy(Qt::NoFocus);  // Tab goes on through Print, Help, Exit and the options
  connect(stop, &QPushButton::clicked, this, [this] { form_.RequestStop(); });

  // The options panel lies over the progress panel and covers it.
  panel1_ = new QFrame(this);
  Place(panel1_, form_.Panel1);
  panel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel1_->setLineWidth(1);
  panel1_->setAccessibleName("Options");
  {
    QPalette pal = panel1_->palette();
    pal.setColor(QPalette::Window, QColor(kActiveBorder));
    pal.setColor(QPalette::Button, QColor(kActiveBorder));
    panel1_->setPalette(pal);
    panel1_->setAutoFillBackground(true);
    QFont bold = font;
    bold.setBold(true);
    panel1_->setFont(bold);
  }
  QCheckBox* cb1 = MakeCheckBox(form_.CheckBox1, panel1_, kMaroon);
  QCheckBox* cb2 = MakeCheckBox(form_.CheckBox2, panel1_, kNavy);
  QCheckBox* cb3 = MakeCheckBox(form_.CheckBox3, panel1_, kGreen);
  QCheckBox* cb4 = MakeCheckBox(form_.CheckBox4, panel1_, kPurple);
  QCheckBox* cb5 = MakeCheckBox(form_.CheckBox5, panel1_, kBlue);
  QCheckBox* cb6 = MakeCheckBox(form_.CheckBox6, panel1_, kTeal);

  QPushButton* print = MakeButton(form_.BitBtn1, kGreen, QStyle::SP_DialogApplyButton);
  QPushButton* help = MakeButton(form_.BitBtn2, kFuchsia, QStyle::SP_DialogHelpButton);
  QPushButton* exit = MakeButton(form_.BitBtn3, kRed, QStyle::SP_DialogCloseButton);
  connect(print, &QPushButton::clicked, this, [this] { Print(); });
  connect(help, &QPushButton::clicked, this, [this] { Help(); });
  connect(exit, &QPushButton::clicked, this, [this] { Exit(); });

  // Print, Help, Exit, then the options in their order (the disabled Form box is
  // passed over by Qt as it is not enabled).
  QWidget* order[] = {print, help, exit, cb1, cb2, cb3, cb4, cb5, cb6};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  print->setFocus();

  setAcceptDrops(true);
  application_.SetMainWindow(this);
  application_.on_process = [this] { Refresh(); };
  Refresh();
}

// Both callbacks capture this window, while the form and the application can live longer, as they
// do in main. They must be cleared before the widgets are destroyed, or a later call would reach
// freed objects.
MainWindow::~MainWindow() {
  form_.Gauge1.OnChange = nullptr;
  application_.on_process = nullptr;
  application_.SetMainWindow(nullptr);
}

// Rounds to the nearest pixel instead of cutting off: at a scale of 0.8, 401 gives 320.8 and so
// 321.
int MainWindow::Scaled(int designed) const {
  return static_cast<int>(std::lround(designed * scale_));
}

void MainWindow::Place(QWidget* w, const TControl& c) {
  w->setObjectName(QString::fromStdString(c.Name));
  w->setGeometry(Scaled(c.Geometry.left), Scaled(c.Geometry.top), Scaled(c.Geometry.width),
                 Scaled(c.Geometry.height));
  if (!c.Hint.empty()) w->setToolTip(FromModelText(c.Hint));
  w->setEnabled(c.Enabled);
}

QCheckBox* MainWindow::MakeCheckBox(TCheckBox& box, QWidget* parent, const char* colour) {
  auto* w = new QCheckBox(WithAccelerator(box.Caption), parent);
  Place(w, box);
  SetTextColour(w, colour);
  boxes_[&box] = w;
  // The user's click changes the model; the model's click handlers may change
  // other boxes, which Refresh then shows.
  connect(w, &QCheckBox::clicked, this, [this, &box](bool checked) {
    box.SetChecked(checked);
    Refresh();
  });
  return w;
}

// A null parent puts the button on the window itself. The click is not connected here; the caller
// does that.
QPushButton* MainWindow::MakeButton(const TButton& button, const char* colour, int icon,
                                    QWidget* parent) {
  auto* w =
      new QPushButton(FromModelText(button.Caption), parent ? parent : this);  // "&Print": Alt+P
  Place(w, button);
  SetTextColour(w, colour);
  QFont f = font();
  f.setBold(true);
  w->setFont(f);
  // The icon gives the normal and the disabled glyph.
  w->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
  w->setAutoDefault(false);
  return w;
}

void MainWindow::Refresh() {
  edit1_->setText(FromModelText(form_.Edit1.Text));
  edit1_->setCursorPosition(0);
  gauge1_->setValue(form_.Gauge1.Progress());
  struct Counter {
    QLabel* label;
    const TLabel* model;
    const TLabel* caption;
  };
  for (const Counter& c : {Counter{label5_, &form_.Label5, &form_.Label2},
                           Counter{label6_, &form_.Label6, &form_.Label3},
                           Counter{label7_, &form_.Label7, &form_.Label4}}) {
    const QString text = FromModelText(c.model->Caption);
    if (c.label->text() != text) {
      c.label->setText(text);
      c.label->adjustSize();
    }
    // Read out with its caption: "Page(s): 3".
    const QString name = FromModelText(c.caption->Caption).simplified() + " " + text;
    if (c.label->accessibleName() != name) c.label->setAccessibleName(name.trimmed());
  }
  panel1_->setVisible(form_.Panel1.Visible);
  // The options panel covers the progress panel: while it shows, the progress
  // panel is hidden, so that assistive tools do not read it out as showing.
  panel2_->setVisible(!form_.Panel1.Visible);
  stop_->setEnabled(form_.Busy());
  for (auto& [model, box] : boxes_) {
    QSignalBlocker block(box);
    box->setChecked(model->Checked());
    box->setEnabled(model->Enabled);
  }
}

// Exceptions must not leave a Qt slot, and the Print command rethrows its failures. On an error
// the window is refreshed first, so it already shows the state after the failure while the message
// is open. The bad_alloc handler has to come first, as the type derives from std::exception.
template <typename F>
void MainWindow::Guarded(F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
    Refresh();
    application_.ShowError("Out of memory");
    return;
  } catch (const std::exception& e) {
    Refresh();
    application_.ShowError(e.what());
    return;
  }
  Refresh();
}

void MainWindow::Print() {
  if (form_.Busy()) return;  // one command at a time: the listing state exists once
  Guarded([this] { form_.BitBtn1Click(); });
  // Checked only after Guarded has returned, so an error message is seen before the window goes.
  // The form is no longer busy by then, and closeEvent lets this second close through.
  if (close_after_print_) {
    close_after_print_ = false;
    close();
  }
}

// Escape reaches the window from whichever control has the focus (none of them
// takes it), also while a print runs: it stops the print.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    form_.RequestStop();
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget());
        button && button->isEnabled() && button->window() == this) {
      event->accept();
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

// Closing the window during a print stops the print; the window closes when the
// Print command has returned.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (form_.Busy()) {
    form_.RequestStop();
    // Set only when a print is running; the ignored event keeps the window and its widgets alive
    // for the command still using them.
    close_after_print_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::PrintFile(const std::string& path) {
  if (form_.Busy()) return;
  form_.services().open_dialog->Preset(path);
  Print();
}

namespace {

// The one local file that a drag carries, or nothing.
QString DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!form_.Busy() && !DraggedFile(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (file.isEmpty() || form_.Busy()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Printed once the drop has ended: the print dialog is not shown inside the
  // drag and drop exchange, which would keep the dragging program waiting.
  dropped_ = QFile::encodeName(file).toStdString();
  QMetaObject::invokeMethod(this, "PrintDropped", Qt::QueuedConnection);
}

void MainWindow::PrintDropped() {
  if (dropped_.empty()) return;
  const std::string path = std::move(dropped_);
  dropped_.clear();
  PrintFile(path);
}

void MainWindow::Help() {
  Guarded([this] { form_.BitBtn2Click(); });
}

void MainWindow::Exit() {
  Guarded([this] { form_.BitBtn3Click(); });
}

void MainWindow::showEvent(QShowEvent* event) {
  // Centres on the first show only, so a window that is hidden and shown again stays where the
  // user moved it.
  if (!centred_) {
    centred_ = true;
    if (QScreen* s = screen())
      move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  QWidget::showEvent(event);
}

}  // namespace qpl
