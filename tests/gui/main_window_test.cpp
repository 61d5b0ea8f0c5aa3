/*
 * Drives the real main window over a TForm1 model and recording services, pressing its buttons and
 * keys and then comparing widgets, model, dialogs shown, printer trace and files. Model changes
 * reach the widgets when the application processes messages, or by a direct Refresh; the gauge
 * alone is shown to follow at once. Several tests wrap the application's on_process hook to act in
 * the middle of a listing, which runs inside the button press. The last tests run the qpl program
 * itself and check two text helpers.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <set>

#include "formats/ini_file.h"
#include "gui/help_viewer.h"
#include "gui/qt_application.h"
#include "gui/qt_dialogs.h"
#include "host/runtime.h"

#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/qt_app.h"
#include "support/settings_fixture.h"

namespace qpl::test {
namespace {

// The window over recording services: scripted dialogs, a recording printer (or
// the window's own printer), the Qt application object whose message boxes are
// collected.
template <typename PrinterT>
struct GuiFixtureOf : FormServicesOf<PrinterT, QtApplication> {
  // Widgets need the application object, so it is made first, and settings_path must be set before
  // Open hands it to the services. With no argument the settings file lies in the fixture's own
  // folder; a test passes another path to make writing fail.
  explicit GuiFixtureOf(const std::string& settings = "") {
    EnsureQtApplication();
    // What an earlier test left queued (a posted quit) must not reach this one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    settings_path = settings.empty() ? dir / "THEQPL32.INI" : settings;
    // The hook captures this, so the fixture has to stay where it was built.
    this->application.report = [this](const QString& m) { messages.push_back(m.toStdString()); };
    Open();
  }
  // The window refers to the form and so goes first. Resetting both here also matters because
  // messages, declared last, would otherwise be destroyed before them, while the report hook can
  // still append to it.
  ~GuiFixtureOf() {
    window.reset();
    form.reset();
  }
  // The window as the program opens it, anew.
  void Open() {
    // Assigning a new form while the old window lived would destroy the model under that window,
    // so both are dropped before either is rebuilt. Pointers taken from Find earlier are dangling
    // after this.
    window.reset();
    form.reset();
    form = std::make_unique<TForm1>(this->Services(settings_path));
    window = std::make_unique<MainWindow>(*form, this->application);
  }
  // Looks a widget up by object name at any depth, and it must also be of type T. A miss is
  // recorded as a failure but does not end the test: the caller gets null and has to check it
  // before use if it means to go on.
  template <typename T = QWidget>
  T* Find(const char* name) const {
    T* w = window->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  // Turns design units into pixels, number by number, so that expected rectangles round just as
  // the window's own Scaled does.
  QRect Scaled(int l, int t, int w, int h) const {
    return QRect(window->Scaled(l), window->Scaled(t), window->Scaled(w), window->Scaled(h));
  }
  // click() runs the handler before it returns, so after pressing Print the whole listing is over.
  // On a disabled button it does nothing.
  void Press(const char* button) { Find<QPushButton>(button)->click(); }

  // Declared before the form and the window, so the folder is still there while they are
  // destroyed.
  TempDir dir;
  std::string settings_path;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<MainWindow> window;
  // The texts of the message boxes in order; a test that expects a quiet run checks that this is
  // empty.
  std::vector<std::string> messages;
};

using GuiFixture = GuiFixtureOf<RecordingPrinter>;

TEST(MainWindow, ControlsCaptionsHintsAndGeometry) {
  GuiFixture f;
  MainWindow& w = *f.window;
  QScreen* screen = w.screen();
  ASSERT_TRUE(screen);
  // The design was made at 120 dots per inch. At 96 the scale is 0.8, so a button of 75 by 25
  // design units is expected to be 60 by 20 pixels.
  EXPECT_DOUBLE_EQ(w.Scale(), screen->logicalDotsPerInch() / 120.0);
  EXPECT_EQ(w.windowTitle(), "QPL  [32b V1.0]");
  EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed size";
  EXPECT_EQ(w.size(), QSize(w.Scaled(419), w.Scaled(161)));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.windowIcon().isNull());
  EXPECT_EQ(w.font().family(), "Arial");
  EXPECT_EQ(w.font().pixelSize(), w.Scaled(17));

  struct Case {
    const char* name;
    QString text;  // caption, or "" when the control has none
    QString hint;
    // Left, top, width and height in design units, relative to the widget's parent: the check
    // boxes count from the corner of Panel1, not from the window's.
    int l, t, wd, ht;
  } cases[] = {
      {"Edit1", "", "Shows the file being print only.", 8, 8, 401, 27},
      {"Gauge1", "", "", 8, 40, 401, 27},
      {"Panel2", "", "", 8, 72, 297, 81},
      {"Panel1", "", "", 8, 72, 318, 81},
      {"CheckBox1", "&Include DFM", "Print DFM file with the Pascal 's include file.", 5, 6, 139,
       17},
      {"CheckBox2", "&Boxed", "Print a box around the page and procedure.", 5, 32, 97, 17},
      {"CheckBox3", "&Numbered", "Print line numbers.", 5, 58, 131, 17},
      {"CheckBox4", "S&ummary", "Print a summary report of the Pascal's include file.", 166, 4, 115,
       17},
      {"CheckBox5", "&DB Structure", "Print DB structure if using a DB.", 167, 31, 141, 17},
      {"CheckBox6", "&Form", "Not Yet Working! Print Form layout", 168, 58, 106, 17},
      {"BitBtn1", "&Print", "Start choose file to Print.", 333, 74, 75, 25},
      {"BitBtn2", "&Help", "More Help?", 333, 99, 75, 25},
      {"BitBtn3", "&Exit", "Exit the program.", 333, 125, 75, 25},
      {"memo1", "", "", 11, 129, 286, 24},
      {"ListBox1", "", "", 8, 0, 33, 25},
      {"ListBox6", "", "", 168, 0, 33, 25},
  };
  for (const Case& c : cases) {
    QWidget* widget = f.Find(c.name);
    // Find has already recorded the failure, so the remaining controls are still checked.
    if (!widget) continue;
    EXPECT_EQ(widget->geometry(), f.Scaled(c.l, c.t, c.wd, c.ht)) << c.name;
    EXPECT_EQ(widget->toolTip(), c.hint) << c.name;
    // Push buttons and check boxes share this base class. For other widgets the cast gives null
    // and the text column is not compared.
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
    // Label positions are relative to the parent too, so a label moved to another panel would need
    // other numbers.
    EXPECT_EQ(l->parentWidget(), f.Find("Panel2")) << c.name;
    EXPECT_EQ(l->text(), c.caption) << c.name;
    if (c.caption.isEmpty()) {
      // A counter stands where designed, or further right when its caption
      // reaches there (EachCounterFollowsItsCaptionAfterABlank).
      EXPECT_GE(l->x(), w.Scaled(c.l)) << c.name;
      EXPECT_EQ(l->y(), w.Scaled(c.t)) << c.name;
    } else {
      EXPECT_EQ(l->pos(), QPoint(w.Scaled(c.l), w.Scaled(c.t))) << c.name;
    }
  }
  for (const char* name : {"CheckBox1", "CheckBox6"})
    EXPECT_EQ(f.Find(name)->parentWidget(), f.Find("Panel1")) << name;
  EXPECT_FALSE(f.Find("CheckBox6")->isEnabled());
  EXPECT_TRUE(f.Find<QLineEdit>("Edit1")->isReadOnly());
  // isHidden is asked rather than isVisible because the window has not been shown yet: isVisible
  // would be false for every child and prove nothing.
  for (const char* name : {"ListBox1", "ListBox2", "ListBox3", "ListBox4", "ListBox5", "ListBox6"})
    EXPECT_TRUE(f.Find(name)->isHidden()) << name;

  // The options panel lies over the progress panel.
  w.show();
  // Panel2 spans 8 to 305 across and 72 to 153 down in design units, so its centre, near 156 by
  // 112, lies inside Panel1 as well. childAt returns the topmost visible widget there, which is
  // why the window is shown first, and that may be a child of Panel1 instead of the panel itself.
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
    // Both palette roles must carry the colour, so the caption is coloured whichever of the two a
    // style paints it with.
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

  struct Key {
    const char* name;
    QKeySequence key;
  } keys[] = {{"BitBtn1", QKeySequence(Qt::ALT | Qt::Key_P)},
              {"BitBtn2", QKeySequence(Qt::ALT | Qt::Key_H)},
              {"BitBtn3", QKeySequence(Qt::ALT | Qt::Key_E)}};
  // Qt derives the shortcut from the ampersand in the caption: "&Print" gives Alt+P. Changing a
  // caption can therefore change or remove its key.
  for (const Key& k : keys) EXPECT_EQ(f.Find<QPushButton>(k.name)->shortcut(), k.key) << k.name;
}

TEST(MainWindow, FocusGoesFromPrintToExitThenThroughTheOptions) {
  GuiFixture f;
  // The widgets that Tab visits, in the order of the focus chain from Print.
  std::vector<std::string> order;
  QWidget* start = f.Find("BitBtn1");
  QWidget* w = start;
  // The focus chain is a ring, so the walk ends on coming back to Print. The limit of 50 names
  // stops it if the chain collects widgets without returning there.
  do {
    // Keeps what Tab would really stop at. CheckBox6 drops out because it is disabled, and
    // isHidden is used since the window itself is not on the screen.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden() &&
        w->window() == f.window.get())
      order.push_back(w->objectName().toStdString());
    w = w->nextInFocusChain();
  } while (w != start && order.size() < 50);
  EXPECT_EQ(order, (std::vector<std::string>{"BitBtn1", "BitBtn2", "BitBtn3", "CheckBox1",
                                             "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5"}));
}

TEST(MainWindow, MirrorsTheModelWhenMessagesAreProcessedAndTheGaugeAtOnce) {
  GuiFixture f;
  TForm1& m = *f.form;
  m.Edit1.Text = "/tmp/caf\xC3\xA9.txt";
  m.Label5.Caption = "3";
  m.Label7.Caption = "2";
  m.Panel1.Visible = false;
  f.window->show();
  // Setting a field of the model does not touch its widget; the copy is made when messages are
  // processed, so code that changes the model has to let that happen before the user sees it.
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "") << "not before messages are processed";
  f.application.ProcessMessages();
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), QString::fromUtf8("/tmp/caf\xC3\xA9.txt"));
  EXPECT_EQ(f.Find<QLabel>("Label5")->text(), "3");
  EXPECT_EQ(f.Find<QLabel>("Label7")->text(), "2");
  EXPECT_TRUE(f.Find("Panel1")->isHidden());
  EXPECT_TRUE(f.Find("Panel2")->isVisible());

  // No ProcessMessages follows, unlike for the fields above. With a range of 0 to 100, progress 40
  // reads as "40%".
  m.Gauge1.SetProgress(40);
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->value(), 40) << "the gauge repaints at once";
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->text(), "40%");

  // E9 opens a three-byte UTF-8 sequence, and here the text ends right after it. The whole string
  // is then taken byte by byte, where E9 is the accented e.
  m.Edit1.Text = "caf\xE9";  // not UTF-8: Windows-1252
  m.Panel1.Visible = true;
  f.application.ProcessMessages();
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(f.Find("Panel1")->isHidden());
  f.window->hide();
}

TEST(MainWindow, CheckBoxClicksRunTheInterlock) {
  GuiFixture f;
  auto* dbs = f.Find<QCheckBox>("CheckBox5");
  auto* dfm = f.Find<QCheckBox>("CheckBox1");
  // DB Structure needs Include DFM. Turning the first on turns the second on with it, and turning
  // the second off below takes the first off, so both boxes end up clear.
  dbs->click();
  EXPECT_TRUE(f.form->CheckBox5.Checked());
  EXPECT_TRUE(f.form->CheckBox1.Checked());
  EXPECT_TRUE(dfm->isChecked());
  dfm->click();
  EXPECT_FALSE(f.form->CheckBox1.Checked());
  EXPECT_FALSE(dbs->isChecked());
}

TEST(MainWindow, PrintWithScriptedDialogChoices) {
  GuiFixture f;
  TForm1& m = *f.form;
  // Marks left in each kind of state, so that the cancelled commands below can be shown to leave
  // them alone: status, work list, line buffer, page counter and caption.
  m.Edit1.Text = "before";
  m.UnitList.Add("kept.pas");
  m.LineBuffer.Add("kept line");
  m.listing.State.RunningPage = 7;
  m.Label5.Caption = "9";
  f.application.ProcessMessages();

  // Cancel in the file chooser, then in the printer dialog: nothing changes.
  f.open_dialog.answer = std::nullopt;
  f.Press("BitBtn1");
  EXPECT_EQ(f.open_dialog.shown, 1);
  EXPECT_EQ(f.print_dialog.shown, 0);
  // This file has not been written yet. The cancelled print dialog ends the command before that
  // could matter.
  f.open_dialog.answer = f.dir / "a.txt";
  f.print_dialog.answer = false;
  f.Press("BitBtn1");
  EXPECT_EQ(f.print_dialog.shown, 1);
  EXPECT_EQ(m.Edit1.Text, "before");
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "before");
  EXPECT_EQ(m.UnitList.Items(), std::vector<std::string>{"kept.pas"});
  EXPECT_EQ(m.LineBuffer.Items(), std::vector<std::string>{"kept line"});
  EXPECT_EQ(m.listing.State.RunningPage, 7);
  EXPECT_EQ(f.Find<QLabel>("Label5")->text(), "9");
  EXPECT_EQ(f.printer.trace(), "");

  // A refused file.
  f.open_dialog.answer = f.dir / "notes.text";
  f.print_dialog.answer = true;
  f.Press("BitBtn1");
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Can't print this file...");
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->value(), 0);
  // A refused file has already cleared the work lists, whereas a cancelled dialog leaves them as
  // they were.
  EXPECT_TRUE(m.UnitList.Empty());
  EXPECT_EQ(f.printer.trace(), "");
  EXPECT_TRUE(f.messages.empty());

  // A text file prints; a second Print pressed while it runs is refused.
  std::string path = f.dir.Write("a.txt", "one\ntwo\n");
  f.open_dialog.answer = path;
  // Keeps the hook that copies the model to the widgets. The replacement has to call it, or the
  // widgets would stay stale during the listing, and it is put back afterwards because the
  // replacement refers to locals of this test.
  auto mirror = f.application.on_process;
  int inner_presses = 0;
  f.application.on_process = [&] {
    mirror();
    // The counter goes up before the press, so if that press led to message processing again, no
    // further press would follow.
    if (inner_presses++ == 0) f.Press("BitBtn1");
  };
  f.Press("BitBtn1");
  f.application.on_process = mirror;
  EXPECT_GT(inner_presses, 0);
  // The count so far: the cancelled chooser, the cancelled print dialog, the refused file and this
  // listing make 4. A press accepted during the listing would have made it 5.
  EXPECT_EQ(f.open_dialog.shown, 4) << "the press during the listing showed no dialog";
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Done!");
  EXPECT_EQ(f.Find<QProgressBar>("Gauge1")->value(), 0);
  EXPECT_FALSE(f.Find("Panel1")->isHidden());
  EXPECT_NE(f.printer.trace().find("begindoc"), std::string::npos);
  EXPECT_TRUE(f.messages.empty());

  // A failure that ends the command: a message box, then the window is usable.
  f.open_dialog.answer = f.dir / "missing.txt";
  f.Press("BitBtn1");
  // Fatal, because the next line reads the first message.
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_NE(f.messages[0].find("missing.txt"), std::string::npos) << f.messages[0];
  EXPECT_FALSE(m.Busy());
  EXPECT_FALSE(f.Find("Panel1")->isHidden());
  // A second command that reaches its refusal text shows that the failure left the form ready for
  // work.
  f.open_dialog.answer = f.dir / "x.doc";
  f.Press("BitBtn1");
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Can't print this file...");
}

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
  // The stored name joins folder and file with a backslash, yet the viewer has just shown the file
  // written above, so that form of the name has to keep opening on this platform.
  EXPECT_EQ(f.application.HelpFile, f.dir.path().string() + "\\qpl-32.hlp");
  viewer->hide();

  f.form->HelpDirectory = f.dir / "nowhere";
  f.Press("BitBtn2");
  ASSERT_EQ(f.messages.size(), 1u);
  // The / operator binds tighter than +, so the folder and "nowhere" are joined first and the rest
  // is added to that string. The message must name both the full help path and the settings file
  // in use.
  EXPECT_EQ(f.messages[0], "Cannot find the help file " + f.dir / "nowhere" +
                               "\\qpl-32.hlp. Set the key Help in the section [Directory] of " +
                               f.settings_path + " to the folder that holds qpl-32.hlp.");
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_TRUE(f.Find("BitBtn1")->isEnabled()) << "the window goes on";
}

TEST(MainWindow, TheShippedHelpFileOpens) {
  GuiFixture f;
  f.form->HelpDirectory = std::string(QPL_SOURCE_DIR) + "/help";
  f.Press("BitBtn2");
  // The streamed messages[0] is evaluated only when the assertion fails, and then there is a first
  // message to read.
  ASSERT_TRUE(f.messages.empty()) << f.messages[0];
  ASSERT_TRUE(f.application.Viewer());
  QString text = f.application.Viewer()->Browser()->toPlainText();
  // Words the shipped help page has to contain. Renaming an option or a switch in that page means
  // changing this list as well.
  for (const char* word : {"Include DFM", "Boxed", "Numbered", "Summary", "DB Structure",
                           "qpl-print", "--settings", "Exit status"})
    EXPECT_NE(text.indexOf(word), -1) << word;
  f.application.Viewer()->hide();
}

TEST(MainWindow, ExitWritesTheOptionsAndEnds) {
  GuiFixture f;
  f.form->FormCreate();
  // The options come from the settings file in FormCreate, which leaves Summary off here, so a
  // single click turns it on and Exit must store "1".
  f.Find<QCheckBox>("CheckBox4")->click();
  f.Press("BitBtn3");
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.application.Terminated());
  // This test runs no event loop, so the posted quit may stay queued; the next fixture's
  // constructor clears it away.
  EXPECT_EQ(f.application.quits_posted, 1);
  EXPECT_EQ(TIniFile(f.settings_path).ReadString("setup", "summary", ""), "1");
}

TEST(MainWindow, ExitDuringAListingEndsTheProgramWhenTheListingReturns) {
  GuiFixture f;
  f.form->FormCreate();
  std::string text;
  // Long enough to run to a third page, which the trace must contain although Exit was pressed at
  // the start.
  for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\n";
  f.open_dialog.answer = f.dir.Write("long.txt", text);
  std::vector<std::string> events;
  auto mirror = f.application.on_process;
  f.application.on_process = [&] {
    mirror();
    // An empty list marks the first call. The entry is added before the press, so a nested call
    // would not press Exit again.
    if (events.empty()) {
      events.push_back("exit pressed");
      f.Press("BitBtn3");
    }
  };
  // Print is started from inside the event loop, because the quit that Exit posts can only end a
  // loop that is running.
  QTimer::singleShot(0, [&] {
    f.Press("BitBtn1");
    events.push_back("print returned");
  });
  // If the quit got lost, exec would never return. After 20 seconds this ends the loop with 2, and
  // the check for 0 fails instead of the test hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  guard.start(20000);
  const int rc = QCoreApplication::exec();
  events.push_back("loop ended");
  f.application.on_process = mirror;
  EXPECT_EQ(rc, 0);
  // The order is the point: the quit waits until the listing's call stack has unwound, so the loop
  // cannot end while a print is still on it.
  EXPECT_EQ(events, (std::vector<std::string>{"exit pressed", "print returned", "loop ended"}));
  EXPECT_EQ(f.form->Edit1.Text, "Done!") << "the listing ran to its end";
  EXPECT_NE(f.printer.trace().find("page 3"), std::string::npos);
  EXPECT_NE(f.printer.trace().find("enddoc"), std::string::npos);
  EXPECT_EQ(f.application.quits_posted, 1);
  EXPECT_EQ(TIniFile(f.settings_path).ReadString("setup", "box", ""), "1") << "written at once";
}

TEST(MainWindow, ExitThatCannotWriteReportsAndGoesOn) {
  TempDir elsewhere;
  // The folder in this path does not exist, so the settings file cannot be created there.
  GuiFixture f(elsewhere / "missing-folder/THEQPL32.INI");
  f.form->HelpDirectory = "/h";
  f.Press("BitBtn3");
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], "Unable to write to " + elsewhere / "missing-folder/THEQPL32.INI");
  // The failed write cancels the exit: nothing is posted and the program stays open, so the user
  // does not lose the options unnoticed.
  EXPECT_FALSE(f.application.Terminated());
  EXPECT_EQ(f.application.quits_posted, 0);
}

TEST(MainWindow, ClosingByTheCloseBoxWritesNothing) {
  GuiFixture f;
  f.form->FormCreate();
  // Read after FormCreate, so anything that call may write is not mistaken for an effect of
  // closing.
  const std::string before = ReadFileBytes(f.settings_path);
  f.window->show();
  // Boxed is on after FormCreate, so this click turns it off, and the next one turns DB Structure
  // on and Include DFM with it. After reopening, all three must be back at their earlier values,
  // which shows that none of the clicks was stored.
  f.Find<QCheckBox>("CheckBox2")->click();
  f.Find<QCheckBox>("CheckBox5")->click();
  EXPECT_TRUE(f.window->close());
  EXPECT_EQ(ReadFileBytes(f.settings_path), before);
  EXPECT_FALSE(f.application.Terminated());
  f.Open();
  f.form->FormCreate();
  // FormCreate fills the model after the window was built, and no messages are processed here, so
  // the widgets are brought up to date by hand.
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
    // This printer writes a real PDF file, so the test can see what a stopped print leaves on
    // disk.
    GuiFixtureOf<DialogPrinter> f;
    f.window->show();
    const std::string pdf = f.dir / "out.pdf";
    f.printer.UsePdf(pdf, PaperSize::A4);
    // 600 lines keep the listing going past the third round of message processing, where the stop
    // happens.
    f.open_dialog.answer = f.dir.Write("long.txt", NumberedLines(600));
    auto mirror = f.application.on_process;
    int processed = 0;
    // Starts as true so that only a close that was really refused can make it false.
    bool stop_shown = false, closed_at_once = true;
    f.application.on_process = [&] {
      mirror();
      // Acts on the third call alone. The later check that the count is still 3 shows that the
      // listing processed no more messages once it was stopped.
      if (++processed != 3) return;
      QPushButton* stop = f.Find<QPushButton>("BitBtn4");
      stop_shown = stop->isEnabled() && stop->parentWidget() == f.Find("Panel2") &&
                   f.Find("Panel1")->isHidden();
      switch (how) {
        case How::StopButton:
          f.Press("BitBtn4");
          break;
        case How::Escape: {
          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          // sendEvent delivers the key at once, inside the listing's own call, without needing an
          // active window.
          QCoreApplication::sendEvent(f.Find<QPushButton>("BitBtn1"), &escape);
          break;
        }
        case How::Close:
          closed_at_once = f.window->close();
          break;
      }
    };
    f.Press("BitBtn1");
    f.application.on_process = mirror;

    EXPECT_TRUE(stop_shown) << "Stop shows on the progress panel while the print runs";
    EXPECT_EQ(processed, 3) << "the listing ended at the stop";
    EXPECT_EQ(f.form->Edit1.Text, "Stopped");
    EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Stopped");
    EXPECT_FALSE(f.Find("Panel1")->isHidden());
    EXPECT_FALSE(f.Find<QPushButton>("BitBtn4")->isEnabled());
    EXPECT_FALSE(f.form->Busy());
    EXPECT_TRUE(f.messages.empty());
    // The settings file would be in this folder too, so the list also shows that a stopped print
    // does not write it.
    EXPECT_EQ(FolderEntries(f.dir.path()), std::vector<std::string>{"long.txt"})
        << "no PDF and no temporary file";

    if (how == How::Close) {
      // close() returns false in the middle of the print, since the listing still uses the window
      // and the form. The window goes away once the print has ended, so by now it is no longer
      // visible.
      EXPECT_FALSE(closed_at_once) << "the close waits for the print to stop";
      EXPECT_FALSE(f.window->isVisible()) << "then the window closes";
      continue;
    }
    EXPECT_TRUE(f.window->isVisible());
    // The same printer object and PDF path are used again: a stop must leave the printer able to
    // start a new document.
    f.open_dialog.answer = f.dir.Write("short.txt", "one line\n");
    f.Press("BitBtn1");
    EXPECT_EQ(f.form->Edit1.Text, "Done!");
    EXPECT_TRUE(std::filesystem::exists(pdf));
  }
}

// qpl FILE starts with the file chosen: the first Print takes it without the
// file chooser, the print dialog still asks, and later Prints ask again.
TEST(MainWindow, AFileChosenBeforehandSkipsTheChooserOnce) {
  // Printing changes the current folder of the whole process, as the GetDir check below shows, and
  // that would carry over to later tests. Being declared before the fixture, this object is
  // destroyed after it.
  WorkingFolder keep;
  GuiFixture f;
  const std::string path = f.dir.Write("given.txt", "given line\n");
  f.open_dialog.answer = std::nullopt;  // the chooser would cancel
  f.open_dialog.Preset(path);
  f.Press("BitBtn1");
  // Taking the preset name does not count as showing the chooser, while the print dialog is still
  // shown once.
  EXPECT_EQ(f.open_dialog.shown, 0);
  EXPECT_EQ(f.print_dialog.shown, 1);
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
  EXPECT_NE(f.printer.trace().find("given line"), std::string::npos);
  EXPECT_EQ(GetDir(), f.dir.path().string()) << "the file's folder became the current one";
  // The preset is used up, so the scripted chooser is asked and cancels, which leaves just its
  // counter to check.
  f.Press("BitBtn1");
  EXPECT_EQ(f.open_dialog.shown, 1) << "the next Print asks for a file";
}

// A file dropped on the window prints as if chosen in the file chooser.
TEST(MainWindow, ADroppedFileIsPrinted) {
  WorkingFolder keep;
  GuiFixture f;
  f.window->show();
  const std::string path = f.dir.Write("dropped.txt", "dropped line\n");
  f.open_dialog.answer = std::nullopt;
  EXPECT_TRUE(f.window->acceptDrops());

  // Plays a drag as a desktop would: the drop follows only if the window accepted the enter event.
  // The result tells whether the files were taken.
  auto drag = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window.get(), &drop);
    // Runs whatever the drop has queued, so that the listing is over when drag returns.
    QCoreApplication::processEvents();
    return true;
  };
  // Two files, or a remote one, are not taken.
  EXPECT_FALSE(drag({QUrl::fromLocalFile(QString::fromStdString(path)),
                     QUrl::fromLocalFile(QString::fromStdString(path))}));
  EXPECT_FALSE(drag({QUrl("https://host.invalid/a.pas")}));
  EXPECT_EQ(f.print_dialog.shown, 0);

  // Fatal, because the checks below mean nothing if the drop was not taken. The chooser's answer
  // is still empty, so the printed name can only have come from the drop.
  ASSERT_TRUE(drag({QUrl::fromLocalFile(QString::fromStdString(path))}));
  EXPECT_EQ(f.open_dialog.shown, 0);
  EXPECT_EQ(f.print_dialog.shown, 1) << "the print dialog still asks";
  EXPECT_EQ(f.Find<QLineEdit>("Edit1")->text(), "Done!");
  EXPECT_NE(f.printer.trace().find("dropped line"), std::string::npos);
  f.window->hide();
}

// What assistive tools are told of each control: its role and its name; the
// hints stay the controls' descriptions.
TEST(MainWindow, EveryControlHasARoleAndANameForAssistiveTools) {
  GuiFixture f;
  // Until the window is shown, its controls report themselves as invisible, and the state checks
  // below would fail.
  f.window->show();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(f.window.get());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), "QPL  [32b V1.0]");
  struct Case {
    const char* object;
    QAccessible::Role role;
    QString name;
    QString description;  // the hint
  } cases[] = {
      {"Edit1", QAccessible::EditableText, "Status", "Shows the file being print only."},
      {"Gauge1", QAccessible::ProgressBar, "Progress", ""},
      {"Panel1", QAccessible::Grouping, "Options", ""},
      {"CheckBox1", QAccessible::CheckBox, "Include DFM",
       "Print DFM file with the Pascal 's include file."},
      {"CheckBox2", QAccessible::CheckBox, "Boxed", "Print a box around the page and procedure."},
      {"CheckBox3", QAccessible::CheckBox, "Numbered", "Print line numbers."},
      {"CheckBox4", QAccessible::CheckBox, "Summary",
       "Print a summary report of the Pascal's include file."},
      {"CheckBox5", QAccessible::CheckBox, "DB Structure", "Print DB structure if using a DB."},
      {"CheckBox6", QAccessible::CheckBox, "Form", "Not Yet Working! Print Form layout"},
      {"BitBtn1", QAccessible::Button, "Print", "Start choose file to Print."},
      {"BitBtn2", QAccessible::Button, "Help", "More Help?"},
      {"BitBtn3", QAccessible::Button, "Exit", "Exit the program."},
  };
  for (const Case& c : cases) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.Find(c.object));
    ASSERT_TRUE(a) << c.object;
    EXPECT_EQ(a->role(), c.role) << c.object;
    // The names carry no ampersand: "&Include DFM" must be announced as "Include DFM".
    EXPECT_EQ(a->text(QAccessible::Name), c.name) << c.object;
    EXPECT_EQ(a->text(QAccessible::Description), c.description) << c.object;
    EXPECT_FALSE(a->state().invisible) << c.object;
  }
  // The work lists and the line buffer are out of sight, and so out of hearing.
  for (const char* object :
       {"ListBox1", "ListBox2", "ListBox3", "ListBox4", "ListBox5", "ListBox6", "memo1"}) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.Find(object));
    ASSERT_TRUE(a) << object;
    // Hidden controls still need a name, although a tool is told to pass them over.
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << object;
    EXPECT_TRUE(a->state().invisible) << object;
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(f.Find("ListBox1"))->text(QAccessible::Name),
            "Unit list");

  // The progress panel is hidden while the options panel covers it, and shows
  // in its place; its counters are read with their captions.
  auto invisible = [&](const char* object) {
    return QAccessible::queryAccessibleInterface(f.Find(object))->state().invisible;
  };
  EXPECT_TRUE(invisible("Panel2"));
  // Nothing hides Label5 itself; it is invisible because its panel is.
  EXPECT_TRUE(invisible("Label5"));
  f.form->Panel1.Visible = false;
  f.form->Label5.Caption = "3";
  f.application.ProcessMessages();
  EXPECT_FALSE(invisible("Panel2"));
  EXPECT_TRUE(invisible("Panel1"));
  // A counter's name is its caption, a blank and its number. Label6 has no number yet, so its
  // caption "Lines    :" stands alone with the run of blanks reduced to one.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(f.Find("Label5"))->text(QAccessible::Name),
            "Page(s): 3");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(f.Find("Label6"))->text(QAccessible::Name),
            "Lines :");
  f.form->Panel1.Visible = true;
  f.application.ProcessMessages();
  EXPECT_TRUE(invisible("Panel2"));
  f.window->hide();
}

// Alt and a letter of its caption toggles each check box that can change.
TEST(MainWindow, EachCheckBoxHasAnAccelerator) {
  GuiFixture f;
  f.window->show();
  f.window->activateWindow();
  // Key shortcuts go to the active window, so the test cannot go on without activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
  struct Case {
    const char* object;
    Qt::Key key;
    TCheckBox TForm1::*box;
  } cases[] = {
      {"CheckBox1", Qt::Key_I, &TForm1::CheckBox1}, {"CheckBox2", Qt::Key_B, &TForm1::CheckBox2},
      {"CheckBox3", Qt::Key_N, &TForm1::CheckBox3}, {"CheckBox4", Qt::Key_U, &TForm1::CheckBox4},
      {"CheckBox5", Qt::Key_D, &TForm1::CheckBox5},
  };
  // Starts with the keys of the push buttons. Each box then adds its own letter, and insert
  // reports false if that letter is already taken, so no two controls can share one.
  std::set<QKeySequence> taken = {QKeySequence("Alt+P"), QKeySequence("Alt+H"),
                                  QKeySequence("Alt+E"), QKeySequence("Alt+S")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    auto* box = f.Find<QCheckBox>(c.object);
    EXPECT_TRUE(taken.insert(QKeySequence::mnemonic(box->text())).second) << "a letter of its own";
    // A mnemonic clicks the box as a short press does, which ends on a timer.
    auto press = [&](bool expected) {
      QTest::keyClick(f.window.get(), c.key, Qt::AltModifier);
      // Waits for the change in steps of 10 ms, at most 100 of them, which is about one second. It
      // stops as soon as the model shows the expected state.
      for (int i = 0; i < 100 && ((*f.form).*c.box).Checked() != expected; ++i) QTest::qWait(10);
      return ((*f.form).*c.box).Checked() == expected;
    };
    // The starting state is read for each box, because pressing one can change another through the
    // interlock. Two presses must bring the box back to where it was.
    const bool before = ((*f.form).*c.box).Checked();
    EXPECT_TRUE(press(!before));
    EXPECT_TRUE(press(before));
  }
  // The disabled box has a letter as well, but pressing it would change nothing, so only its
  // presence is checked.
  EXPECT_FALSE(QKeySequence::mnemonic(f.Find<QCheckBox>("CheckBox6")->text()).isEmpty());
  f.window->hide();
}

TEST(MainWindow, EnterPressesTheFocusedButton) {
  GuiFixture f;
  f.window->show();
  f.dir.Write("qpl-32.hlp", "<html><body><p>Help.</p></body></html>");
  f.form->HelpDirectory = f.dir.path().string();
  QPushButton* help = f.Find<QPushButton>("BitBtn2");
  help->setFocus();
  // The window's focusWidget names the child that holds its focus even while the window is not
  // active, so no activation is needed here.
  ASSERT_EQ(f.window->focusWidget(), help);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(help, &enter);
  ASSERT_TRUE(f.application.Viewer());
  EXPECT_TRUE(f.application.Viewer()->isVisible());
  f.application.Viewer()->hide();

  f.Find<QPushButton>("BitBtn1")->setFocus();
  // The chooser cancels, so the key press leaves one trace, the chooser's counter, and prints
  // nothing.
  f.open_dialog.answer = std::nullopt;
  QKeyEvent keypad(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
  QCoreApplication::sendEvent(f.Find<QPushButton>("BitBtn1"), &keypad);
  EXPECT_EQ(f.open_dialog.shown, 1) << "Enter on the keypad pressed Print";
  f.window->hide();
}

TEST(MainWindow, EachCounterFollowsItsCaptionAfterABlank) {
  GuiFixture f;
  f.form->Label7.Caption = "12";
  f.form->Label5.Caption = "3";
  f.form->Label6.Caption = "150";
  f.window->Refresh();
  for (auto [caption, number] : {std::pair{"Label4", "Label7"}, std::pair{"Label2", "Label5"},
                                 std::pair{"Label3", "Label6"}}) {
    QLabel* c = f.Find<QLabel>(caption);
    QLabel* n = f.Find<QLabel>(number);
    // The number has to begin at least one blank's width after the caption's right edge. The edge
    // is measured from the widgets, since text widths depend on the font in use.
    EXPECT_GE(n->x(), c->x() + c->width() + c->fontMetrics().horizontalAdvance(' ')) << number;
    EXPECT_EQ(n->y(), c->y());
  }
}

TEST(MainWindow, TheHelpViewerFitsTheScreenAndClosesWithEscapeOrCtrlW) {
  GuiFixture f;
  f.dir.Write("qpl-32.hlp", "<html><body><p>Help.</p></body></html>");
  f.form->HelpDirectory = f.dir.path().string();
  // The viewer is opened anew for each key, so the second round also shows that it can be reopened
  // after being closed from the keyboard.
  for (QKeyCombination key : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
    f.Press("BitBtn2");
    HelpViewer* viewer = f.application.Viewer();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->isVisible());
    const QRect free = viewer->screen()->availableGeometry();
    EXPECT_LE(viewer->width(), free.width());
    EXPECT_LE(viewer->height(), free.height());
    EXPECT_TRUE(free.contains(viewer->geometry())) << "the whole viewer is on the screen";
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(viewer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), "QPL Help");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(viewer->Browser())->text(QAccessible::Name),
              "Help contents");
    QApplication::setActiveWindow(viewer);
    // The key is sent to the text browser inside the viewer, so closing must work while the reader
    // is in the text.
    QTest::keyClick(viewer->Browser(), key.key(), key.keyboardModifiers());
    EXPECT_FALSE(viewer->isVisible()) << QKeySequence(key).toString().toStdString();
  }
}

// qpl --help and --version answer without a window, a display or a settings file.
TEST(QplProgram, HelpAndVersionAnswerWithoutOpeningTheWindow) {
  TempDir home;
  // The platform name does not exist and the display is empty, so starting Qt's GUI would fail:
  // the answers have to be given before that. The home and settings folders point into the
  // temporary folder, where any file written would be seen.
  const std::vector<std::string> env = {
      "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config"),
      "XDG_STATE_HOME=" + (home / "state"), "QT_QPA_PLATFORM=no-such-platform", "DISPLAY="};
  RunResult r = test::Run(QPL_BIN_DIR "/qpl", {"--version"}, home.path().string(), {"", env});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "qpl " QPL_VERSION "\n");
  r = test::Run(QPL_BIN_DIR "/qpl", {"--help"}, home.path().string(), {"", env});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the usage line.
  EXPECT_EQ(r.out.rfind("Usage: qpl [FILE]\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FolderEntries(home.path()), std::vector<std::string>{}) << "nothing written";
  // A usage error is one line and the hint, and opens no window either.
  r = test::Run(QPL_BIN_DIR "/qpl", {"-platform", "offscreen", "--frob"}, home.path().string(),
                {"", {"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config")}});
  EXPECT_EQ(r.status, 2);
  const std::string usage = "qpl: unknown option '--frob'\nTry 'qpl --help'.\n";
  // Only the end of the error output is compared, since Qt may print lines of its own first. The
  // size check keeps the subtraction below from wrapping around.
  ASSERT_GE(r.err.size(), usage.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
  EXPECT_FALSE(std::filesystem::exists(home / "config/THEQPL32.INI"));
  // Also where there is no display for Qt to start on.
  r = test::Run(QPL_BIN_DIR "/qpl", {"--frob"}, home.path().string(), {"", env});
  EXPECT_EQ(r.status, 2) << r.err;
  // Compared whole this time: with no usable display the option must be refused before Qt has had
  // a chance to print anything.
  EXPECT_EQ(r.err, usage);
}

TEST(QtNameFilters, TheClassicEntriesThenTheLazarusAndPackageOnes) {
  EnsureQtApplication();
  EXPECT_EQ(
      QtNameFilters(kOpenDialogFilter),
      (QStringList{"Delphi Project (*.dpr) (*.dpr)", "Pascal (*.pas,*.inc) (*.pas *.inc)",
                   "Text (*.txt) (*.txt)", "DFM (*.dfm) (*.dfm)", "Lazarus Project (*.lpr) (*.lpr)",
                   "Delphi Package (*.dpk) (*.dpk)", "Free Pascal Unit (*.pp) (*.pp)",
                   "Lazarus Form (*.lfm) (*.lfm)", "FireMonkey Form (*.fmx) (*.fmx)"}));
  // The text is read in pairs of name and patterns. Blanks and empty patterns between semicolons
  // are dropped, so ";*.a ; ;*.b;" leaves "*.a *.b", and a last name without patterns gives no
  // entry.
  EXPECT_EQ(QtNameFilters("All|*.*|Odd|;*.a ; ;*.b;|Dangling"),
            (QStringList{"All (*.*)", "Odd (*.a *.b)"}));
}

TEST(FromModelText, Utf8ElseWindows1252) {
  EXPECT_EQ(FromModelText("plain"), "plain");
  EXPECT_EQ(FromModelText("\xC3\xA9"), QString(QChar(0xE9)));
  // 80 cannot begin a UTF-8 character, so each byte is looked up in Windows-1252: 80 is the euro
  // sign, U+20AC, E9 stays U+00E9 and 9F becomes U+0178.
  EXPECT_EQ(FromModelText("\x80\xE9\x9F"), QString(QChar(0x20AC)) + QChar(0xE9) + QChar(0x0178));
  // Windows-1252 assigns no character to 81; it passes through as U+0081 instead of being lost.
  EXPECT_EQ(FromModelText("\x81"), QString(QChar(0x81)));
}

}  // namespace
}  // namespace qpl::test
