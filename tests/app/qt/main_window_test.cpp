/*
 * Drives the Qt window over a real form and checks both sides. A click goes from the widget to the
 * form's command; changes in the form come back to the widgets when the application processes
 * messages, except for the gauge, which follows at once. The hook on_process runs at those
 * moments, so a test can wrap it to press a button in the middle of a listing, as long as it still
 * calls the window's own hook. Dialog answers are set before a press, and message boxes are
 * collected as text.
 */
#include "app/qt/main_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/qt/help_viewer.h"
#include "app/qt/qt_application.h"
#include "app/qt/qt_dialogs.h"
#include "platform/ini_file.h"
#include "platform/runtime.h"

#include "support/form_fixture.h"
#include "support/qt_app.h"
#include "support/settings_fixture.h"

namespace qpl::test {
namespace {

// The window over recording services: scripted dialogs, a recording printer (or
// the window's own printer), the Qt application object whose message boxes are
// collected.
template <typename PrinterT>
struct GuiFixtureOf : FormServicesOf<PrinterT, QtApplication> {
  // An empty argument puts the settings file in the fixture's temporary folder. A test passes its
  // own path to try a place that cannot be written.
  explicit GuiFixtureOf(const std::string& settings = "") {
    EnsureQtApplication();
    // What an earlier test left queued (a posted quit) must not reach this one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    settings_path = settings.empty() ? dir / "THEQPL32.INI" : settings;
    this->application.report = [this](const QString& m) { messages.push_back(m.toStdString()); };
    Open();
  }
  ~GuiFixtureOf() {
    // The window holds a reference to the form, so it has to go first.
    window.reset();
    form.reset();
  }
  // The window as the program opens it, anew.
  void Open() {
    // The old window is destroyed before the old form that it refers to. Assigning a new form
    // first would leave that window with a dangling reference for a moment.
    window.reset();
    form.reset();
    form = std::make_unique<TForm1>(this->Services(settings_path));
    window = std::make_unique<MainWindow>(*form, this->application);
  }
  // Looks a widget up by its object name. A miss is recorded as a failure but does not end the
  // test, and the result is then null, so the table loops skip such a row while direct uses rely
  // on the name being there.
  template <typename T = QWidget>
  T* Find(const char* name) const {
    T* w = window->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  // Scales the four numbers one by one, the way the design values are expected to be placed, so
  // rounding is the same on both sides of a comparison.
  QRect Scaled(int l, int t, int w, int h) const {
    return QRect(window->Scaled(l), window->Scaled(t), window->Scaled(w), window->Scaled(h));
  }
  // click() runs the command before it returns, so the checks after Press see its result. On a
  // disabled button it does nothing.
  void Press(const char* button) { Find<QPushButton>(button)->click(); }

  TempDir dir;
  std::string settings_path;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> messages;
};

using GuiFixture = GuiFixtureOf<RecordingPrinter>;

// Positions and sizes are given in design units and compared after scaling, so the test holds for
// whatever resolution the screen reports.
TEST(MainWindow, ControlsCaptionsHintsAndGeometry) {
  GuiFixture f;
  MainWindow& w = *f.window;
  QScreen* screen = w.screen();
  ASSERT_TRUE(screen);
  // The design was drawn for 120 dots per inch: a screen at 96 gives a scale of 0.8.
  EXPECT_DOUBLE_EQ(w.Scale(), screen->logicalDotsPerInch() / 120.0);
  EXPECT_EQ(w.windowTitle(), "QPL  [32b V1.0]");
  EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed size";
  EXPECT_EQ(w.size(), QSize(w.Scaled(419), w.Scaled(161)));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.windowIcon().isNull());
  EXPECT_EQ(w.font().family(), "Arial");
  EXPECT_EQ(w.font().pixelSize(), w.Scaled(17));

  // Geometry is relative to the parent widget. CheckBox1 at 5, 6 therefore lies inside Panel1,
  // which itself starts at 8, 72.
  struct Case {
    const char* name;
    QString text;  // caption, or "" when the control has none
    QString hint;
    int l, t, wd, ht;
  } cases[] = {
      {"Edit1", "", "Shows the file being print only.", 8, 8, 401, 27},
      {"Gauge1", "", "", 8, 40, 401, 27},
      {"Panel2", "", "", 8, 72, 297, 81},
      {"Panel1", "", "", 8, 72, 318, 81},
      {"CheckBox1", "Include DFM", "Print DFM file with the Pascal 's include file.", 5, 6, 139,
       17},
      {"CheckBox2", "Boxed", "Print a box around the page and procedure.", 5, 32, 97, 17},
      {"CheckBox3", "Numbered", "Print line numbers.", 5, 58, 131, 17},
      {"CheckBox4", "Summary", "Print a summary report of the Pascal's include file.", 166, 4, 115,
       17},
      {"CheckBox5", "DB Structure", "Print DB structure if using a DB.", 167, 31, 141, 17},
      {"CheckBox6", "Form", "Not Yet Working! Print Form layout", 168, 58, 106, 17},
      {"BitBtn1", "&Print", "Start choose file to Print.", 333, 74, 75, 25},
      {"BitBtn2", "&Help", "More Help?", 333, 99, 75, 25},
      {"BitBtn3", "&Exit", "Exit the program.", 333, 125, 75, 25},
      {"memo1", "", "", 11, 129, 286, 24},
      {"ListBox1", "", "", 8, 0, 33, 25},
      {"ListBox6", "", "", 168, 0, 33, 25},
  };
  for (const Case& c : cases) {
    QWidget* widget = f.Find(c.name);
    if (!widget) continue;
    EXPECT_EQ(widget->geometry(), f.Scaled(c.l, c.t, c.wd, c.ht)) << c.name;
    EXPECT_EQ(widget->toolTip(), c.hint) << c.name;
    // Push buttons and check boxes share this base class, so both have their captions compared.
    // For other widgets the text column is not looked at.
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(b->text(), c.text) << c.name;
    }
  }
  struct LabelCase {
    const char* name;
    QString caption;
    int l, t;
  } labels[] = {{"Label2", "Page(s):", 16, 8},
                {"Label3", "Lines    :", 16, 32},
                {"Label4", "Printing Page:", 16, 56},
                {"Label5", "", 128, 8},
                {"Label6", "", 128, 32},
                {"Label7", "", 128, 56}};
  for (const LabelCase& c : labels) {
    auto* l = f.Find<QLabel>(c.name);
    if (!l) continue;
    EXPECT_EQ(l->parentWidget(), f.Find("Panel2")) << c.name;
    EXPECT_EQ(l->text(), c.caption) << c.name;
    EXPECT_EQ(l->pos(), QPoint(w.Scaled(c.l), w.Scaled(c.t))) << c.name;
  }
  for (const char* name : {"CheckBox1", "CheckBox6"})
    EXPECT_EQ(f.Find(name)->parentWidget(), f.Find("Panel1")) << name;
  EXPECT_FALSE(f.Find("CheckBox6")->isEnabled());
  EXPECT_TRUE(f.Find<QLineEdit>("Edit1")->isReadOnly());
  for (const char* name : {"ListBox1", "ListBox2", "ListBox3", "ListBox4", "ListBox5", "ListBox6"})
    EXPECT_TRUE(f.Find(name)->isHidden()) << name;

  // The options panel lies over the progress panel.
  w.show();
  // Both panels start at 8, 72, so the middle of Panel2 is also inside Panel1. childAt returns the
  // innermost widget on top, which may be Panel1 or a control on it.
  QPoint inside = f.Find("Panel2")->geometry().center();
  QWidget* top = w.childAt(inside);
  ASSERT_TRUE(top);
  EXPECT_TRUE(top == f.Find("Panel1") || top->parentWidget() == f.Find("Panel1"));
  w.hide();
}

TEST(MainWindow, ColoursFontsAndAccelerators) {
  GuiFixture f;
  struct Case {
    const char* name;
    const char* colour;
    bool bold;
  } cases[] = {
      {"CheckBox1", "#800000", true}, {"CheckBox2", "#000080", true},
      {"CheckBox3", "#008000", true}, {"CheckBox4", "#800080", true},
      {"CheckBox5", "#0000ff", true}, {"CheckBox6", "#008080", true},
      {"BitBtn1", "#008000", true},   {"BitBtn2", "#ff00ff", true},
      {"BitBtn3", "#ff0000", true},
  };
  for (const Case& c : cases) {
    QWidget* w = f.Find(c.name);
    if (!w) continue;
    // Two palette roles are compared because Qt takes a push button's caption colour from one and
    // a check box's from the other.
    EXPECT_EQ(w->palette().color(QPalette::ButtonText), QColor(c.colour)) << c.name;
    EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(c.colour)) << c.name;
    EXPECT_EQ(w->font().bold(), c.bold) << c.name;
  }
  auto* gauge = f.Find<QProgressBar>("Gauge1");
  EXPECT_EQ(gauge->palette().color(QPalette::Highlight), QColor("#0000ff"));
  EXPECT_EQ(gauge->palette().color(QPalette::Base), QColor("#c0c0c0"));
  EXPECT_EQ(gauge->palette().color(QPalette::Text), QColor("#ffff00"));
  EXPECT_EQ(gauge->minimum(), 0);
  EXPECT_EQ(gauge->maximum(), 100);
  EXPECT_TRUE(gauge->isTextVisible());

  // The shortcuts come from the ampersands in the captions: "&Print" gives Alt+P.
  struct Key {
    const char* name;
    QKeySequence key;
  } keys[] = {{"BitBtn1", QKeySequence(Qt::ALT | Qt::Key_P)},
              {"BitBtn2", QKeySequence(Qt::ALT | Qt::Key_H)},
              {"BitBtn3", QKeySequence(Qt::ALT | Qt::Key_E)}};
  for (const Key& k : keys) EXPECT_EQ(f.Find<QPushButton>(k.name)->shortcut(), k.key) << k.name;
}

TEST(MainWindow, FocusGoesFromPrintToExitThenThroughTheOptions) {
  GuiFixture f;
  // The widgets that Tab visits, in the order of the focus chain from Print.
  std::vector<std::string> order;
  QWidget* start = f.Find("BitBtn1");
  QWidget* w = start;
  // The focus chain is a ring, so the walk ends when it comes back to Print. The limit of 50 keeps
  // the list from growing without end if it did not.
  do {
    // isHidden is asked and not isVisible, because the window has not been shown and nothing in it
    // is visible yet. CheckBox6 drops out because it is disabled.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden() &&
        w->window() == f.window.get())
      order.push_back(w->objectName().toStdString());
    w = w->nextInFocusChain();
  } while (w != start && order.size() < 50);
  EXPECT_EQ(order, (std::vector<std::string>{"BitBtn1", "BitBtn2", "BitBtn3", "CheckBox1",
                                             "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5"}));
}

// The form's fields are plain data, and setting them does not touch the widgets. The window copies
// them over when messages are processed, while SetProgress reaches the progress bar directly.
TEST(MainWindow, MirrorsTheModelWhenMessagesAreProcessedAndTheGaugeAtOnce) {
  GuiFixture f;
  TForm1& m = *f.form;
  m.Edit1.Text = "/tmp/caf\xC3\xA9.txt";
  m.Label5.Caption = "3";
  m.Label7.Caption = "2";
  m.Panel1.Visible = false;
  f.window->show();
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "") << "not before messages are processed";
  f.application.ProcessMessages();
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), QString::fromUtf8("/tmp/caf\xC3\xA9.txt"));
  EXPECT_EQ(f.Find<QLabel>("Label5")->text(), "3");
  EXPECT_EQ(f.Find<QLabel>("Label7")->text(), "2");
  EXPECT_TRUE(f.Find("Panel1")->isHidden());
  EXPECT_TRUE(f.Find("Panel2")->isVisible());

  m.Gauge1.SetProgress(40);
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->value(), 40) << "the gauge repaints at once";
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->text(), "40%");

  // A lone E9 byte is not valid UTF-8, so the text is read as Windows-1252 and shows the same
  // letter as the two-byte form above.
  m.Edit1.Text = "caf\xE9";  // not UTF-8: Windows-1252
  m.Panel1.Visible = true;
  f.application.ProcessMessages();
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(f.Find("Panel1")->isHidden());
  f.window->hide();
}

// The click reaches the form, whose interlock changes the second box, and that change has to show
// in the other widget without the test processing messages. Unchecking Include DFM then clears DB
// Structure in the same way.
TEST(MainWindow, CheckBoxClicksRunTheInterlock) {
  GuiFixture f;
  auto* dbs = f.Find<QCheckBox>("CheckBox5");
  auto* dfm = f.Find<QCheckBox>("CheckBox1");
  dbs->click();
  EXPECT_TRUE(f.form->CheckBox5.Checked());
  EXPECT_TRUE(f.form->CheckBox1.Checked());
  EXPECT_TRUE(dfm->isChecked());
  dfm->click();
  EXPECT_FALSE(f.form->CheckBox1.Checked());
  EXPECT_FALSE(dbs->isChecked());
}

// One window goes through cancelled, refused, successful and failing prints in turn, so each step
// also shows that the one before left it usable. The counts of dialogs shown add up across the
// steps.
TEST(MainWindow, PrintWithScriptedDialogChoices) {
  GuiFixture f;
  TForm1& m = *f.form;
  // Recognisable values are put in the form first, so that a cancelled command that cleared or
  // reset something would be noticed.
  m.Edit1.Text = "before";
  m.UnitList.Add("kept.pas");
  m.LineBuffer.Add("kept line");
  m.State.RunningPage = 7;
  m.Label5.Caption = "9";
  f.application.ProcessMessages();

  // Cancel in the file chooser, then in the printer dialog: nothing changes.
  f.open_dialog.answer = std::nullopt;
  f.Press("BitBtn1");
  EXPECT_EQ(f.open_dialog.shown, 1);
  EXPECT_EQ(f.print_dialog.shown, 0);
  // The file does not exist yet, which does not matter: cancelling the printer dialog ends the
  // command without an error about it.
  f.open_dialog.answer = f.dir / "a.txt";
  f.print_dialog.answer = false;
  f.Press("BitBtn1");
  EXPECT_EQ(f.print_dialog.shown, 1);
  EXPECT_EQ(m.Edit1.Text, "before");
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "before");
  EXPECT_EQ(m.UnitList.Items(), std::vector<std::string>{"kept.pas"});
  EXPECT_EQ(m.LineBuffer.Items(), std::vector<std::string>{"kept line"});
  EXPECT_EQ(m.State.RunningPage, 7);
  EXPECT_EQ(f.Find<QLabel>("Label5")->text(), "9");
  EXPECT_EQ(f.printer.trace(), "");

  // A refused file.
  f.open_dialog.answer = f.dir / "notes.text";
  f.print_dialog.answer = true;
  // The ending .text is not accepted. Unlike a cancel, a refusal comes after both dialogs,
  // replaces the status text and clears the unit list, but it is no error and shows no message
  // box.
  f.Press("BitBtn1");
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Can't print this file...");
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->value(), 0);
  EXPECT_TRUE(m.UnitList.Empty());
  EXPECT_EQ(f.printer.trace(), "");
  EXPECT_TRUE(f.messages.empty());

  // A text file prints; a second Print pressed while it runs is refused.
  std::string path = f.dir.Write("a.txt", "one\ntwo\n");
  f.open_dialog.answer = path;
  // The window's own hook is kept and called from the replacement, since without it the widgets
  // would stop following the form. It is put back afterwards because the replacement refers to a
  // local variable.
  auto mirror = f.application.on_process;
  int inner_presses = 0;
  f.application.on_process = [&] {
    mirror();
    // The counter is raised before the press, so a nested call of the hook would not press again.
    if (inner_presses++ == 0) f.Press("BitBtn1");
  };
  f.Press("BitBtn1");
  f.application.on_process = mirror;
  EXPECT_GT(inner_presses, 0);
  // The four are the cancelled choice, a.txt with the printer dialog cancelled, notes.text and
  // this print.
  EXPECT_EQ(f.open_dialog.shown, 4) << "the press during the listing showed no dialog";
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Done!");
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->value(), 0);
  EXPECT_FALSE(f.Find("Panel1")->isHidden());
  EXPECT_NE(f.printer.trace().find("begindoc"), std::string::npos);
  EXPECT_TRUE(f.messages.empty());

  // A failure that ends the command: a message box, then the window is usable.
  f.open_dialog.answer = f.dir / "missing.txt";
  f.Press("BitBtn1");
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_NE(f.messages[0].find("missing.txt"), std::string::npos) << f.messages[0];
  EXPECT_FALSE(m.Busy());
  EXPECT_FALSE(f.Find("Panel1")->isHidden());
  // A refused file is enough to show that the command runs again after the error, since a form
  // still busy would ignore the press.
  f.open_dialog.answer = f.dir / "x.doc";
  f.Press("BitBtn1");
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Can't print this file...");
}

// HelpDirectory is set directly, so FormCreate is not needed and no settings file takes part. The
// second half points it at a folder that does not exist.
TEST(MainWindow, HelpShowsTheContentsPageOrReportsAMissingFile) {
  GuiFixture f;
  f.dir.Write("qpl-32.hlp",
              "<html><body><h1>Contents</h1><p>Help of the listing program.</p></body></html>");
  f.form->HelpDirectory = f.dir.path().string();
  f.Press("BitBtn2");
  EXPECT_TRUE(f.messages.empty());
  HelpViewer* viewer = f.application.Viewer();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_NE(viewer->Browser()->toPlainText().indexOf("Help of the listing program."), -1);
  EXPECT_EQ(f.application.HelpFile, f.dir.path().string() + "\\qpl-32.hlp");
  viewer->hide();

  f.form->HelpDirectory = f.dir / "nowhere";
  f.Press("BitBtn2");
  ASSERT_EQ(f.messages.size(), 1u);
  // The / operator binds tighter than +, so the folder and "nowhere" are joined into a path before
  // the message is put together.
  EXPECT_EQ(f.messages[0], "Cannot find the help file " + f.dir / "nowhere" +
                               "\\qpl-32.hlp. Set the key Help in the section [Directory] of " +
                               f.settings_path + " to the folder that holds qpl-32.hlp.");
  // The viewer from the first half still exists; a failed request must not bring it back on
  // screen.
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_TRUE(f.Find("BitBtn1")->isEnabled()) << "the window goes on";
}

TEST(MainWindow, TheShippedHelpFileOpens) {
  GuiFixture f;
  f.form->HelpDirectory = std::string(QPL_SOURCE_DIR) + "/help";
  f.Press("BitBtn2");
  // The message is read only when the assertion fails, and then the list has at least one entry.
  ASSERT_TRUE(f.messages.empty()) << f.messages[0];
  ASSERT_TRUE(f.application.Viewer());
  QString text = f.application.Viewer()->Browser()->toPlainText();
  // The words cover both programs: captions of the window's options, then the name, a switch and
  // the exit status of qpl-print.
  for (const char* word : {"Include DFM", "Boxed", "Numbered", "Summary", "DB Structure",
                           "qpl-print", "--settings", "Exit status"})
    EXPECT_NE(text.indexOf(word), -1) << word;
  f.application.Viewer()->hide();
}

TEST(MainWindow, ExitWritesTheOptionsAndEnds) {
  GuiFixture f;
  f.form->FormCreate();
  f.Find<QCheckBox>("CheckBox4")->click();
  f.Press("BitBtn3");
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.application.Terminated());
  // Exit posts the quit to the event loop and does not leave at once. No loop runs here, so it
  // stays queued, which is why the fixture's constructor clears posted events.
  EXPECT_EQ(f.application.quits_posted, 1);
  EXPECT_EQ(TIniFile(f.settings_path).ReadString("setup", "summary", ""), "1");
}

// Exit is pressed the first time the listing processes messages. The expected order shows that the
// quit waits: Print runs to its end and returns, and only then does the event loop stop.
TEST(MainWindow, ExitDuringAListingEndsTheProgramWhenTheListingReturns) {
  GuiFixture f;
  f.form->FormCreate();
  std::string text;
  // Enough lines for at least three pages, so that most of the listing still lies ahead when Exit
  // is pressed.
  for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\n";
  f.open_dialog.answer = f.dir.Write("long.txt", text);
  std::vector<std::string> events;
  auto mirror = f.application.on_process;
  f.application.on_process = [&] {
    mirror();
    if (events.empty()) {
      events.push_back("exit pressed");
      f.Press("BitBtn3");
    }
  };
  // The press is queued to happen inside exec(), because a posted quit needs a running loop to
  // end.
  QTimer::singleShot(0, [&] {
    f.Press("BitBtn1");
    events.push_back("print returned");
  });
  // If the quit were lost, exec() would not return. After 20 seconds this timer ends the loop with
  // code 2, and the check for 0 fails where the test would otherwise hang.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  guard.start(20000);
  const int rc = QCoreApplication::exec();
  events.push_back("loop ended");
  f.application.on_process = mirror;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"exit pressed", "print returned", "loop ended"}));
  EXPECT_EQ(f.form->Edit1.Text, "Done!") << "the listing ran to its end";
  EXPECT_NE(f.printer.trace().find("page 3"), std::string::npos);
  EXPECT_NE(f.printer.trace().find("enddoc"), std::string::npos);
  EXPECT_EQ(f.application.quits_posted, 1);
  EXPECT_EQ(TIniFile(f.settings_path).ReadString("setup", "box", ""), "1") << "written at once";
}

TEST(MainWindow, ExitThatCannotWriteReportsAndGoesOn) {
  TempDir elsewhere;
  // The parent folder of this path does not exist, so the write fails. FormCreate is left out
  // because it would already try to write the Help key there.
  GuiFixture f(elsewhere / "missing-folder/THEQPL32.INI");
  f.form->HelpDirectory = "/h";
  f.Press("BitBtn3");
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Unable to write to " + elsewhere / "missing-folder/THEQPL32.INI");
  EXPECT_FALSE(f.application.Terminated());
  EXPECT_EQ(f.application.quits_posted, 0);
}

// The clicks change the form but not the file, since saving belongs to Exit. A new form read from
// the same file therefore shows the defaults: Boxed on, DB Structure off, and Include DFM off
// although the second click had checked it too.
TEST(MainWindow, ClosingByTheCloseBoxWritesNothing) {
  GuiFixture f;
  f.form->FormCreate();
  const std::string before = ReadFileBytes(f.settings_path);
  f.window->show();
  f.Find<QCheckBox>("CheckBox2")->click();
  f.Find<QCheckBox>("CheckBox5")->click();
  EXPECT_TRUE(f.window->close());
  EXPECT_EQ(ReadFileBytes(f.settings_path), before);
  EXPECT_FALSE(f.application.Terminated());
  f.Open();
  f.form->FormCreate();
  // FormCreate fills the form only; Refresh copies it to the widgets without waiting for messages
  // to be processed.
  f.window->Refresh();
  EXPECT_TRUE(f.Find<QCheckBox>("CheckBox2")->isChecked());
  EXPECT_FALSE(f.Find<QCheckBox>("CheckBox5")->isChecked());
  EXPECT_FALSE(f.Find<QCheckBox>("CheckBox1")->isChecked());
}

// A long print into a PDF, stopped where the window processes messages: by the
// Stop button on the progress panel, by Escape from the control with the focus,
// by the close box. No PDF is left, the status reads "Stopped" and the options
// panel shows again; the window prints again (or, closed, is closed).
TEST(MainWindow, StopEscapeAndTheCloseBoxStopALongPrint) {
  enum class How { StopButton, Escape, Close };
  for (How how : {How::StopButton, How::Escape, How::Close}) {
    SCOPED_TRACE(static_cast<int>(how));
    GuiFixtureOf<DialogPrinter> f;
    f.window->show();
    const std::string pdf = f.dir / "out.pdf";
    f.printer.UsePdf(pdf, PaperSize::A4);
    // The listing has to be long enough to be still running at the third time messages are
    // processed, when the stop comes.
    f.open_dialog.answer = f.dir.Write("long.txt", NumberedLines(600));
    auto mirror = f.application.on_process;
    int processed = 0;
    bool stop_shown = false, closed_at_once = true;
    f.application.on_process = [&] {
      mirror();
      // Acting on the third call puts the stop in the middle of the print. The counter goes on
      // after that, so a final value of 3 proves that the listing processed no more messages.
      if (++processed != 3) return;
      QPushButton* stop = f.Find<QPushButton>("BitBtn4");
      // The state is noted here, while the print runs, and checked later: once the command
      // returns, Stop is disabled and the options panel is back.
      stop_shown = stop->isEnabled() && stop->parentWidget() == f.Find("Panel2") &&
                   f.Find("Panel1")->isHidden();
      switch (how) {
        case How::StopButton:
          f.Press("BitBtn4");
          break;
        case How::Escape: {
          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          // sendEvent delivers the key at once and does not take ownership, so the event can live
          // on the stack.
          QCoreApplication::sendEvent(f.Find<QPushButton>("BitBtn1"), &escape);
          break;
        }
        case How::Close:
          // close() returns false because the window refuses while a print runs. It remembers the
          // request and closes when the print has stopped.
          closed_at_once = f.window->close();
          break;
      }
    };
    f.Press("BitBtn1");
    // The replacement refers to locals of this round and would act on a wrong count in the next
    // print, so the window's hook goes back first.
    f.application.on_process = mirror;

    EXPECT_TRUE(stop_shown) << "Stop shows on the progress panel while the print runs";
    EXPECT_EQ(processed, 3) << "the listing ended at the stop";
    EXPECT_EQ(f.form->Edit1.Text, "Stopped");
    EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Stopped");
    EXPECT_FALSE(f.Find("Panel1")->isHidden());
    EXPECT_FALSE(f.Find<QPushButton>("BitBtn4")->isEnabled());
    EXPECT_FALSE(f.form->Busy());
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(FolderEntries(f.dir.path()), std::vector<std::string>{"long.txt"})
        << "no PDF and no temporary file";

    if (how == How::Close) {
      EXPECT_FALSE(closed_at_once) << "the close waits for the print to stop";
      EXPECT_FALSE(f.window->isVisible()) << "then the window closes";
      continue;
    }
    EXPECT_TRUE(f.window->isVisible());
    // Printing a short file to the same PDF path shows that the stop request was cleared, and that
    // the file was missing before because of the stop.
    f.open_dialog.answer = f.dir.Write("short.txt", "one line\n");
    f.Press("BitBtn1");
    EXPECT_EQ(f.form->Edit1.Text, "Done!");
    EXPECT_TRUE(std::filesystem::exists(pdf));
  }
}

// The filter string is a flat list of caption and patterns separated by bars. Qt wants the
// patterns in brackets after the caption with blanks between them, so a caption that already names
// its patterns shows them twice.
TEST(QtNameFilters, TheClassicEntriesThenTheLazarusAndPackageOnes) {
  EnsureQtApplication();
  EXPECT_EQ(
      QtNameFilters(kOpenDialogFilter),
      (QStringList{"Delphi Project (*.dpr) (*.dpr)", "Pascal (*.pas,*.inc) (*.pas *.inc)",
                   "Text (*.txt) (*.txt)", "DFM (*.dfm) (*.dfm)", "Lazarus Project (*.lpr) (*.lpr)",
                   "Delphi Package (*.dpk) (*.dpk)", "Free Pascal Unit (*.pp) (*.pp)",
                   "Lazarus Form (*.lfm) (*.lfm)", "FireMonkey Form (*.fmx) (*.fmx)"}));
  // Empty patterns between semicolons are dropped and blanks trimmed, so ";*.a ; ;*.b;" becomes
  // "*.a *.b". A last caption without patterns gives no entry.
  EXPECT_EQ(QtNameFilters("All|*.*|Odd|;*.a ; ;*.b;|Dangling"),
            (QStringList{"All (*.*)", "Odd (*.a *.b)"}));
}

// Text that is valid UTF-8 is taken as such, and otherwise the whole string is read as
// Windows-1252. There 80 is U+20AC and 9F is U+0178, while 81 has no character assigned and passes
// through as U+0081.
TEST(FromModelText, Utf8ElseWindows1252) {
  EXPECT_EQ(FromModelText("plain"), "plain");
  EXPECT_EQ(FromModelText("\xC3\xA9"), QString(QChar(0xE9)));
  EXPECT_EQ(FromModelText("\x80\xE9\x9F"), QString(QChar(0x20AC)) + QChar(0xE9) + QChar(0x0178));
  EXPECT_EQ(FromModelText("\x81"), QString(QChar(0x81)));
}

}  // namespace
}  // namespace qpl::test
