#include "gui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QFileDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/form1.h"
#include "gui/window_state.h"
#include "host/runtime.h"

#include "support/fake_cups_server.h"
#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/qt_app.h"
#include "support/settings_fixture.h"

namespace qpl::test {
namespace {

// Answers the next modal dialog of type T as soon as it is shown.
template <typename T>
void AnswerNextDialog(std::function<void(T&)> answer, bool* seen) {
  *seen = false;
  // A timer of its own: the analyzer takes the slot object that
  // QTimer::singleShot hands to Qt for a leak.
  auto* timer = new QTimer(qApp);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, seen] {
    timer->deleteLater();
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog) {
      // Not up yet: try again on the next turn of its loop.
      AnswerNextDialog<T>(answer, seen);
      return;
    }
    *seen = true;
    answer(*dialog);
  });
  timer->start(0);
}

TEST(QtOpenDialog, FirstFilterTypedNameOfAMissingFileAndItsFolderBecomesCurrent) {
  EnsureQtApplication();
  WorkingFolder keep;
  TempDir d;
  std::filesystem::create_directory(d.path() / "proj");
  QtOpenDialog dialog;
  bool seen = false;
  std::string filter;
  qsizetype filters = 0;
  AnswerNextDialog<QFileDialog>(
      [&](QFileDialog& fd) {
        filter = fd.selectedNameFilter().toStdString();
        filters = fd.nameFilters().size();
        EXPECT_EQ(fd.fileMode(), QFileDialog::AnyFile);
        fd.selectFile(QString::fromStdString(d / "proj/NotYet.dpr"));
        static_cast<QDialog&>(fd).accept();
      },
      &seen);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_TRUE(seen);
  EXPECT_EQ(filters, 11);
  EXPECT_EQ(filter, "All listable files") << "the first entry, shown as its label";
  EXPECT_EQ(dialog.FileName, d / "proj/NotYet.dpr");
  EXPECT_EQ(GetDir(), d / "proj");
}

TEST(QtOpenDialog, CancelChangesNothing) {
  EnsureQtApplication();
  WorkingFolder keep;
  const std::string before = GetDir();
  QtOpenDialog dialog;
  dialog.FileName = "kept";
  bool seen = false;
  AnswerNextDialog<QFileDialog>([](QFileDialog& fd) { fd.reject(); }, &seen);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(seen);
  EXPECT_EQ(dialog.FileName, "kept");
  EXPECT_EQ(GetDir(), before);
}

TEST(QtPrintDialog, CancelKeepsThePrinterAndConfirmingAPdfFileUsesIt) {
  EnsureQtApplication();
  TempDir d;
  DialogPrinter printer;
  QtPrintDialog dialog(printer);
  bool seen = false;
  AnswerNextDialog<QPrintDialog>(
      [](QPrintDialog& pd) {
        EXPECT_FALSE(pd.testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_FALSE(pd.testOption(QAbstractPrintDialog::PrintSelection));
        pd.reject();
      },
      &seen);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(seen);
  EXPECT_FALSE(printer.ToPdf());

  const std::string pdf = d / "out.pdf";
  AnswerNextDialog<QPrintDialog>(
      [&](QPrintDialog& pd) {
        pd.printer()->setOutputFormat(QPrinter::PdfFormat);
        pd.printer()->setOutputFileName(QString::fromStdString(pdf));
        pd.QDialog::accept();
      },
      &seen);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_TRUE(printer.ToPdf());
  EXPECT_EQ(printer.Target(), pdf);
}

// The paper chosen in the dialog is the paper of every document of the command.
// (That the copies, collation and sides reach each CUPS job is checked on a
// real CUPS server by scripts/cups-options-e2e.sh.)
TEST(QtPrintDialog, ThePaperChosenIsTheCommandsPaper) {
  EnsureQtApplication();
  TempDir d;
  DialogPrinter printer;
  QtPrintDialog dialog(printer);
  bool seen = false;
  AnswerNextDialog<QPrintDialog>(
      [&](QPrintDialog& pd) {
        pd.printer()->setOutputFormat(QPrinter::PdfFormat);
        pd.printer()->setOutputFileName(QString::fromStdString(d / "out.pdf"));
        pd.printer()->setPageSize(QPageSize(QPageSize::Legal));
        pd.QDialog::accept();
      },
      &seen);
  ASSERT_TRUE(dialog.Execute());
  ASSERT_TRUE(seen);
  EXPECT_EQ(printer.PageWidth(), PaperWidth(PaperSize::Legal));
  EXPECT_EQ(printer.PageHeight(), PaperHeight(PaperSize::Legal));
}

TEST(QtOpenDialog, AllListableFilesFirstThenEachKindThenAllFiles) {
  EnsureQtApplication();
  const QStringList filters = OpenDialogFilters();
  ASSERT_EQ(filters.size(), 11);
  EXPECT_EQ(filters.front().toStdString(),
            "All listable files (*.dpr *.lpr *.dpk *.pas *.pp *.inc *.txt *.dfm *.lfm *.fmx)");
  EXPECT_EQ(filters.mid(1, 9), QtNameFilters(kOpenDialogFilter));
  EXPECT_TRUE(filters[1].startsWith("Delphi Project (*.dpr)")) << filters[1].toStdString();
  EXPECT_EQ(filters.back().toStdString(), "All files (*)");
  // Every kind the Print command lists is in the first entry.
  for (const TForm1::FileKind& kind : TForm1::FileKinds())
    EXPECT_TRUE(filters.front().contains(QString("*.") + kind.name)) << kind.name;
}

// The chooser opens in the folder last used, remembered in the program's own
// state file across runs, never in the settings file.
TEST(QtOpenDialog, OpensInTheFolderLastUsedAcrossRuns) {
  EnsureQtApplication();
  WorkingFolder keep;
  TempDir d;
  std::filesystem::create_directories(d.path() / "proj/sub");
  std::filesystem::create_directories(d.path() / "elsewhere");
  ChangeToFolderOf(d / "elsewhere/x");
  const std::string state_path = d / "state/qpl/state.ini";
  {
    WindowState state(state_path);
    QtOpenDialog dialog(nullptr, &state);
    EXPECT_EQ(dialog.StartFolder().toStdString(), d / "elsewhere") << "nothing remembered yet";
    bool seen = false;
    AnswerNextDialog<QFileDialog>(
        [&](QFileDialog& fd) {
          fd.selectFile(QString::fromStdString(d / "proj/sub/Unit1.pas"));
          static_cast<QDialog&>(fd).accept();
        },
        &seen);
    ASSERT_TRUE(dialog.Execute());
  }
  ChangeToFolderOf(d / "elsewhere/x");
  WindowState state(state_path);  // a new run
  EXPECT_EQ(state.LastFolder(), d / "proj/sub");
  QtOpenDialog dialog(nullptr, &state);
  bool seen = false;
  std::string opened_in;
  AnswerNextDialog<QFileDialog>(
      [&](QFileDialog& fd) {
        opened_in = fd.directory().absolutePath().toStdString();
        fd.reject();
      },
      &seen);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(seen);
  EXPECT_EQ(opened_in, d / "proj/sub");
  // A folder that is gone is passed over.
  std::filesystem::remove_all(d.path() / "proj");
  EXPECT_EQ(dialog.StartFolder().toStdString(), d / "elsewhere");
  EXPECT_FALSE(std::filesystem::exists(d / "elsewhere/THEQPL32.INI"));
}

TEST(WindowState, LivesUnderXdgStateHome) {
  TempDir d;
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_STATE_HOME", d.path().c_str(), 1);
  EXPECT_EQ(WindowState::DefaultPath(), d / "qpl/state.ini");
  ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: the default folder
  const char* home = std::getenv("HOME");
  EXPECT_EQ(WindowState::DefaultPath(),
            std::string(home ? home : "") + "/.local/state/qpl/state.ini");
  if (old)
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

// The print dialog proposes the choice last confirmed, also in a new run.
TEST(QtPrintDialog, ProposesThePdfFileLastUsed) {
  EnsureQtApplication();
  TempDir d;
  const std::string state_path = d / "state.ini";
  const std::string pdf = d / "listing.pdf";
  {
    WindowState state(state_path);
    DialogPrinter printer;
    QtPrintDialog dialog(printer, nullptr, &state);
    bool seen = false;
    AnswerNextDialog<QPrintDialog>(
        [&](QPrintDialog& pd) {
          pd.printer()->setOutputFormat(QPrinter::PdfFormat);
          pd.printer()->setOutputFileName(QString::fromStdString(pdf));
          pd.QDialog::accept();
        },
        &seen);
    ASSERT_TRUE(dialog.Execute());
  }
  WindowState state(state_path);
  EXPECT_TRUE(state.LastWasPdf());
  DialogPrinter printer;
  QtPrintDialog dialog(printer, nullptr, &state);
  bool seen = false;
  std::string proposed;
  AnswerNextDialog<QPrintDialog>(
      [&](QPrintDialog& pd) {
        proposed = pd.printer()->outputFileName().toStdString();
        pd.reject();
      },
      &seen);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(seen);
  EXPECT_EQ(proposed, pdf);
}

// The window's printer hands a whole Print command to the printer last chosen.
TEST(DialogPrinter, PrintsTheCommandIntoTheChosenPdf) {
  EnsureQtApplication();
  TempDir d;
  FormServicesOf<DialogPrinter> services;
  services.printer.UsePdf(d / "listing.pdf", PaperSize::A4);
  TForm1 form(services.Services(d / "THEQPL32.INI"));
  services.open_dialog.answer = d.Write("a.txt", "one\ntwo\n");
  form.BitBtn1Click();
  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(ReadFileBytes(d / "listing.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(services.printer.PageWidth(), PaperWidth(PaperSize::A4));
}

// The window's print to PDF writes the file qpl-print writes: bookmarks, links,
// labels and title reach the PDF printer through the window's printer.
TEST(DialogPrinter, ThePdfGetsTheBookmarksLinksAndTitleOfTheCommand) {
  EnsureQtApplication();
  TempDir d;
  FormServicesOf<DialogPrinter> services;
  services.printer.UsePdf(d / "listing.pdf", PaperSize::A4);
  TForm1 form(services.Services(d / "THEQPL32.INI"));
  form.CheckBox4.SetChecked(true);
  services.open_dialog.answer =
      d.Write("Shapes.pas",
              "unit Shapes;\ninterface\nimplementation\nprocedure Move;\nbegin\nend;\nend.\n");
  form.BitBtn1Click();
  ASSERT_EQ(form.Edit1.Text, "Done!");
  const std::string pdf = d / "listing.pdf";
  EXPECT_EQ(PdfInfo(pdf)["Title"], "Shapes.pas");
  EXPECT_EQ(PdfOutline(pdf),
            (std::vector<std::string>{"0 1 842 Shapes.pas", "1 1 785.36 procedure Move;",
                                      "1 2 842 summary"}));
  const auto links = PdfLinks(pdf);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].substr(links[0].find("->")), "-> 1 785.36");
  EXPECT_EQ(PdfPageLabels(pdf), (std::vector<std::string>{"1", "2"}));
}

// The window's printer hands the page events on to the printer it uses, which
// shares its canvas: each event reaches the trace once.
TEST(DialogPrinter, TracesEachPageEventOnce) {
  EnsureQtApplication();
  TempDir d;
  DialogPrinter printer;
  printer.UsePdf(d / "traced.pdf", PaperSize::A4);
  std::ostringstream trace;
  printer.GetCanvas().SetTrace(&trace);
  printer.BeginDoc();
  printer.NewPage();
  printer.EndDoc();
  printer.BeginDoc();
  printer.Abort();
  printer.EndCommand(false);
  printer.GetCanvas().SetTrace(nullptr);
  EXPECT_EQ(trace.str(), "begindoc\npage 1\nnewpage\npage 2\nenddoc\nbegindoc\npage 1\nabort\n");
  EXPECT_FALSE(printer.Printing());
  EXPECT_FALSE(printer.Current().Printing());
}

// On a queue the window prints as qpl-print does: each document is the
// program's own PDF, sent as one job with the dialog's choices.
TEST(DialogPrinter, SendsEachDocumentOnAQueueAsThePdfItWrites) {
  EnsureQtApplication();
  FakeCupsServer server;
  TempDir spool;
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string old_tmp = tmpdir ? tmpdir : "";
  ::setenv("TMPDIR", spool.path().c_str(), 1);
  DialogPrinter printer;
  CupsJobOptions job;
  job.copies = 3;
  job.options = {{"number-up", "2"}};
  printer.UseCups("office", PaperSize::A4, job);
  EXPECT_FALSE(printer.ToPdf());
  printer.BeginDoc();
  printer.DescribeDocument(DocumentKind::Unit, "/src/Tools.pas");
  printer.GetCanvas().TextOut(0, 0, "procedure Run;");
  printer.EndDoc();
  printer.EndCommand(true);
  if (old_tmp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", old_tmp.c_str(), 1);
  std::vector<CupsRequest> jobs;
  for (const CupsRequest& r : server.Requests())
    if (r.operation == IPP_OP_PRINT_JOB) jobs.push_back(r);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].attributes.at("job-name"), "Tools.pas");
  EXPECT_EQ(jobs[0].attributes.at("copies"), "3");
  EXPECT_EQ(jobs[0].attributes.at("number-up"), "2");
  const std::string& pdf = jobs[0].document;
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(pdf.find("Qt"), std::string::npos) << "no Qt PDF writer";
  EXPECT_NE(pdf.find("/Creator"), std::string::npos);
}

}  // namespace
}  // namespace qpl::test
