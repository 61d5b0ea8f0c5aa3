#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "host/errors.h"
#include "host/runtime.h"
#include "support/form_builder.h"
#include "support/form_fixture.h"
#include "support/table_fixtures.h"

namespace qpl::test {
namespace {

const std::string kNote = " The next BitMap Code not printed}";

// The line numbers drawn in the margin (boxed mode), in the order printed.
std::vector<int> PrintedNumbers(const RecordingPrinter& printer) {
  std::vector<int> numbers;
  for (const std::string& line : printer.Grep("text ")) {
    int x = 0, y = 0;
    char text[64] = {};
    if (std::sscanf(line.c_str(), "text %d,%d \"%63[0-9]\"", &x, &y, text) != 3) continue;
    if (x >= NumberRight || y == HeaderY || y == FooterY) continue;
    numbers.push_back(std::stoi(text));
  }
  return numbers;
}

// The page headers drawn, upper-cased as printed.
std::vector<std::string> Headers(const RecordingPrinter& printer) {
  std::vector<std::string> out;
  for (const std::string& line : printer.Grep("text "))
    if (line.find("," + std::to_string(HeaderY) + " \"[UNIT PAGE") != std::string::npos)
      out.push_back(line);
  return out;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::set<std::string> FolderContents(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// Form1 with a caption, a 766-byte icon and a button with a short glyph:
//  1 object Form1: TForm1
//  2   Caption = 'Demo'
//  3   Icon.Data = {           4..27 the icon's digits, 27 ending in "}"
// 28   Left = 8
// 29   object Button1: TBitBtn
// 30     Glyph.Data = {0A0B}
// 31     Caption = 'OK'        skipped: printing resumes after the next "}"
// 32     Hint = 'brace }'      skipped, and ends the skip
// 33     Top = 4
// 34   end
// 35 end
std::string IconAndGlyphForm() {
  FormBuilder b;
  b.Object("TForm1", "Form1")
      .Prop("Caption")
      .String("Demo")
      .Prop("Icon.Data")
      .Binary(CountingBytes(766));
  b.Prop("Left").Int(8).EndProps();
  b.Object("TBitBtn", "Button1").Prop("Glyph.Data").Binary("\x0A\x0B").Prop("Caption").String("OK");
  b.Prop("Hint").String("brace }").Prop("Top").Int(4).EndProps().EndChildren();
  b.EndChildren();
  return b.Resource("TFORM1");
}

struct FormListing : ::testing::Test {
  TempDir dir;
  FormFixture f;
  TForm1& form = *f.form;

  // Lists the form at path as the unit listing does after a unit.
  void List(const std::string& path) {
    form.listing.State.FileName = path;
    form.listing.State.DisplayName = path;
    form.listing.PrintFormFile();
  }
};

TEST_F(FormListing, LeavesOutImageDumpsAndKeepsTheLineNumbers) {
  const std::string path = dir.Write("Main.dfm", IconAndGlyphForm());
  f.Print(path);
  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(f.printer.documents, 1);
  ASSERT_EQ(form.LineBuffer.Count(), 35);
  EXPECT_EQ(form.LineBuffer[2], "  Icon.Data = {" + kNote);
  EXPECT_EQ(form.LineBuffer[26].size(), 4u + 60u + 1u);
  EXPECT_EQ(form.LineBuffer[26].back(), '}');
  EXPECT_EQ(form.LineBuffer[29], "    Glyph.Data = {0A0B}" + kNote);
  std::vector<int> expected = {1, 2, 3, 28, 29, 30, 33, 34, 35};
  EXPECT_EQ(PrintedNumbers(f.printer), expected);
}

TEST_F(FormListing, FindsTheImagePropertiesAnywhereInALineInAnyCase) {
  FormBuilder b;
  b.Object("TForm1", "Form1").Prop("icon.data").Binary(CountingBytes(40));  // lines 2-4
  b.Prop("Picture.Data").Binary(CountingBytes(40));                         // 5-7, left out
  b.Prop("Hint").String("about GLYPH.data");                                // 8
  b.Prop("Tag").Int(1);                                                     // 9
  b.EndProps().EndChildren();
  f.Print(dir.Write("Main.dfm", b.Resource()));
  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(form.LineBuffer[1], "  icon.data = {" + kNote);
  EXPECT_EQ(form.LineBuffer[4], "  Picture.Data = {" + kNote);
  EXPECT_EQ(form.LineBuffer[7], "  Hint = 'about GLYPH.data'" + kNote);
  // The hint's line switches printing off like an image does, up to the next
  // line holding a brace, here none before the end.
  EXPECT_EQ(PrintedNumbers(f.printer), (std::vector<int>{1, 2, 5, 8}));
}

TEST_F(FormListing, LeavesOutTheBinaryValueOfEveryPropertyOfABinaryForm) {
  FormBuilder b;
  b.Object("TForm1", "Form1").Prop("Caption").String("Demo");  // 1-2
  b.EndProps();
  b.Object("TImage", "Image1").Prop("Picture.Data").Binary(CountingBytes(100));  // 3-4, 5-8 digits
  b.Prop("Left").Int(4).EndProps().EndChildren();                                // 9, 10
  b.Object("TSpeedButton", "Speed1").Prop("Bitmap").Binary(CountingBytes(3));    // 11-12
  b.Prop("Empty").Binary("").Prop("Top").Int(2).EndProps().EndChildren();        // 13-15
  b.EndChildren();                                                               // 16
  f.Print(dir.Write("Main.dfm", b.Resource()));
  EXPECT_EQ(form.Edit1.Text, "Done!");
  ASSERT_EQ(form.LineBuffer.Count(), 16);
  EXPECT_EQ(form.LineBuffer[3], "    Picture.Data = {" + kNote);
  EXPECT_EQ(form.LineBuffer[11], "    Bitmap = {" + kNote);
  EXPECT_EQ(form.LineBuffer[12], "    Empty = {}");
  EXPECT_EQ(PrintedNumbers(f.printer),
            (std::vector<int>{1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// Text forms (Lazarus, FireMonkey, Delphi's text .dfm) put their binary values
// the same way: the digits on the lines below "Name = {", "}" after the last
// ones or on a line of its own.
TEST_F(FormListing, LeavesOutBinaryValuesOfTextForms) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<int> printed;
    int changed;  // the line that carries the note, from 1
    std::string shown;
  } cases[] = {
      {"Lazarus, } on a line of its own",
       {"object Form1: TForm1", "  object Image1: TImage", "    Picture.Data = {",
        "      0754426974", "      0000", "    }", "    Left = 4", "  end", "end"},
       {1, 2, 3, 7, 8, 9},
       3,
       "    Picture.Data = {" + kNote},
      {"FireMonkey, a PNG in a collection",
       {"object Form1: TForm1", "  object Image1: TImage", "    MultiResBitmap = <", "      item",
        "        PNG = {", "          89504E47", "          0D0A}", "      end>", "  end", "end"},
       {1, 2, 3, 4, 5, 8, 9, 10},
       5,
       "        PNG = {" + kNote},
      {"a short value keeps the lines after it",
       {"object Form1: TForm1", "  ImageList.Data = {0A0B}", "  Left = 4", "end"},
       {1, 2, 3, 4},
       2,
       "  ImageList.Data = {" + kNote},
      {"an item of a list",
       {"object Form1: TForm1", "  Values = (", "    {0A0B})", "  Left = 4", "end"},
       {1, 2, 3, 4, 5},
       3,
       "    {" + kNote + ")"},
      {"a string that looks like a value is text",
       {"object Form1: TForm1", "  Caption = 'X = {0A0B}'", "  Hint = '{'", "end"},
       {1, 2, 3, 4},
       0,
       ""},
      {"a value that never closes leaves out the rest",
       {"object Form1: TForm1", "  Left = 4", "  Tag = {", "end"},
       {1, 2, 3},
       3,
       "  Tag = {" + kNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    FormFixture ff;
    std::string text;
    for (const std::string& line : c.lines) text += line + "\n";
    ff.Print(d.Write("Main.lfm", text));
    EXPECT_EQ(ff.form->Edit1.Text, "Done!");
    EXPECT_EQ(PrintedNumbers(ff.printer), c.printed);
    for (int i = 0; i < ff.form->LineBuffer.Count(); ++i) {
      const std::string expected = i + 1 == c.changed ? c.shown : c.lines[i];
      EXPECT_EQ(ff.form->LineBuffer[i], expected) << "line " << i + 1;
    }
  }
}

TEST_F(FormListing, PageTotalsCountThePrintedLinesAndSkippedLinesTakeNoRoom) {
  // 60 printed properties around an image of 100 lines: 163 lines of text form,
  // of which 63 are printed, on two pages, and the header says "of 2".
  FormBuilder b;
  b.Object("TForm1", "Form1");
  for (int i = 0; i < 30; ++i) b.Prop("A" + std::to_string(i)).Int(i);
  b.Prop("Icon.Data").Binary(CountingBytes(std::size_t{100} * 32));
  for (int i = 0; i < 30; ++i) b.Prop("B" + std::to_string(i)).Int(i);
  b.EndProps().EndChildren();
  f.Print(dir.Write("Main.dfm", b.Resource()));
  ASSERT_EQ(form.listing.State.LineCount, 1 + 30 + 1 + 100 + 30 + 1);
  EXPECT_EQ(form.listing.State.PageCount, 2);
  auto headers = Headers(f.printer);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_NE(headers[0].find("[UNIT PAGE 1 OF 2]"), std::string::npos) << headers[0];
  EXPECT_NE(headers[1].find("[UNIT PAGE 2 OF 2]"), std::string::npos) << headers[1];
  std::vector<int> expected = Range(1, 32);
  for (int n : Range(133, 163)) expected.push_back(n);
  EXPECT_EQ(PrintedNumbers(f.printer), expected);
  // The 58th printed line (text form line 158) opens page 2.
  EXPECT_EQ(f.printer.Grep("newpage").size(), 1u);
}

TEST_F(FormListing, HeaderDateIsTheTemporaryFilesTime) {
  const std::string path = dir.Write("Main.dfm", IconAndGlyphForm());  // dated kFixtureFileTime
  const std::time_t before = std::time(nullptr);
  List(path);
  const std::time_t after = std::time(nullptr);
  EXPECT_NE(form.listing.State.FileDateText, DateTimeToStr(kFixtureFileTime));
  bool matches = false;
  // A file's time and time() come from two clocks of the kernel, either of
  // which may be a tick ahead of the other at a second's turn.
  for (std::time_t t = before - 1; t <= after + 1; ++t)
    matches = matches || form.listing.State.FileDateText == DateTimeToStr(t);
  EXPECT_TRUE(matches) << form.listing.State.FileDateText << " not between "
                       << DateTimeToStr(before - 1) << " and " << DateTimeToStr(after + 1);
  // The header names the form, not the temporary file.
  auto headers = Headers(f.printer);
  ASSERT_FALSE(headers.empty());
  EXPECT_NE(headers[0].find(UpperCase(path)), std::string::npos) << headers[0];
}

TEST_F(FormListing, CollectsTablePathsFromDatabaseAndTableNames) {
  FormBuilder b;
  b.Object("TForm1", "Form1").EndProps();
  auto table = [&b](const char* name, const char* database, const char* table_name) {
    b.Object("TTable", name);
    if (database) b.Prop("DatabaseName").String(database);
    if (table_name) b.Prop("TableName").String(table_name);
    b.EndProps().EndChildren();
  };
  table("Table1", "C:\\DATA", "CUSTOMER.DB");
  table("Table2", nullptr, "CUSTOMER.DB");  // nothing pending: an empty database part
  table("Table3", "DBDEMOS", "ORDERS.DB");  // an alias
  table("Table4", "DBDEMOS", nullptr);      // pending ...
  table("Table5", nullptr, "orders.db");    // ... until the next table name
  table("Table6", "C:\\DATA", "CUSTOMER.DB");
  b.Object("TLabel", "Label1")
      .Prop("Caption")
      .String("no quote tablename")
      .EndProps()
      .EndChildren();
  b.EndChildren();
  const std::string path = dir.Write("Main.dfm", b.Resource());

  form.CheckBox5.SetChecked(true);
  form.TableList.Add("kept");
  List(path);
  std::vector<std::string> expected = {"kept",
                                       "C:\\DATA\\CUSTOMER.DB",
                                       "\\CUSTOMER.DB",
                                       "DBDEMOS\\ORDERS.DB",
                                       "DBDEMOS\\orders.db",
                                       "C:\\DATA\\CUSTOMER.DB",
                                       "\\no quote tablename"};
  EXPECT_EQ(form.TableList.Items(), expected);
  // None of them exists: passed over without a message, no further print job.
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(form.listing.State.FileName, "\\no quote tablename");
  EXPECT_EQ(form.listing.State.DisplayName, path);
  EXPECT_EQ(form.Edit1.Text, path);
}

TEST_F(FormListing, ReportsEachCollectedTableThatExists) {
  // The demo's tables, in a data folder named by its full path.
  for (const char* table : {"CUSTOMER.DB", "ORDERS.DBF"})
    dir.Write(std::string("data/") + table,
              ReadWholeFile(std::string(QPL_SOURCE_DIR "/examples/demo/app/data/") + table));
  const std::string data = dir / "data";
  FormBuilder b;
  b.Object("TForm1", "Form1").EndProps();
  int n = 0;
  for (const char* table : {"CUSTOMER.DB", "ORDERS.DBF", "MISSING.DB", "customer.db"}) {
    b.Object("TTable", "Table" + std::to_string(++n)).Prop("DatabaseName").String(data);
    b.Prop("TableName").String(table).EndProps().EndChildren();
  }
  b.EndChildren();
  const std::string path = dir.Write("Main.dfm", b.Resource());
  form.CheckBox5.SetChecked(true);
  List(path);

  ASSERT_EQ(form.TableList.Count(), 4);
  EXPECT_EQ(form.TableList[0], data + "\\CUSTOMER.DB");
  // The form, then one report for each table found (the same table twice).
  std::vector<std::string> names;
  for (const std::string& h : Headers(f.printer)) {
    const std::size_t at = h.find("] [") + 3;
    std::string name = h.substr(at, h.find(" - ", at) - at);
    // The trace escapes a backslash as two.
    for (std::size_t i = name.find("\\\\"); i != std::string::npos; i = name.find("\\\\", i + 1))
      name.erase(i, 1);
    names.push_back(name);
  }
  const std::vector<std::string> expected = {UpperCase(path), UpperCase(data + "\\CUSTOMER.DB"),
                                             UpperCase(data + "\\ORDERS.DBF"),
                                             UpperCase(data + "\\customer.db")};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(f.printer.documents, 4);
  EXPECT_EQ(f.printer.Navigation("document"),
            (std::vector<std::string>{"document 1 form \"" + path + "\"",
                                      "document 2 table \"" + data + "/CUSTOMER.DB\"",
                                      "document 3 table \"" + data + "/ORDERS.DBF\"",
                                      "document 4 table \"" + data + "/customer.db\""}));
  EXPECT_EQ(form.listing.State.FileName, data + "\\customer.db");
  EXPECT_EQ(form.listing.State.DisplayName, data + "\\customer.db");
}

TEST_F(FormListing, TheDemoFormNamesTheDemoTables) {
  const std::string demo = QPL_SOURCE_DIR "/examples/demo/app/";
  dir.Write("Main.dfm", ReadWholeFile(demo + "Main.dfm"));
  form.CheckBox5.SetChecked(true);
  List(dir / "Main.DFM");
  EXPECT_EQ(form.TableList.Items(),
            (std::vector<std::string>{"data\\CUSTOMER.DB", "data\\ORDERS.DBF"}));
  for (const std::string& table : form.TableList.Items())
    EXPECT_TRUE(FileExists(demo + table)) << table;
  // Its icon and the button's glyph are left out, and nothing else.
  int notes = 0;
  for (const std::string& line : form.LineBuffer.Items())
    notes += line.find(kNote) != std::string::npos;
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(static_cast<int>(PrintedNumbers(f.printer).size()), form.LineBuffer.Count() - 10 - 8);
}

// A TDbf names its table's folder as FilePath, mostly with a separator at its
// end and relative to the program's folder, as the Lazarus examples do.
TEST_F(FormListing, ATDbfTableIsLookedForInItsFilePath) {
  dir.Write("data/orders.dbf",
            ReadWholeFile(std::string(QPL_SOURCE_DIR "/examples/demo/app/data/ORDERS.DBF")));
  const std::string data = dir / "data";
  const std::string path = dir.Write("unit1.lfm",
                                     "object Form1: TForm1\r\n"
                                     "  object Dbf1: TDbf\r\n"
                                     "    FilePath = '.\\data\\'\r\n"
                                     "    TableName = 'orders.dbf'\r\n"
                                     "  end\r\n"
                                     "  object Dbf2: TDbf\r\n"
                                     "    FilePath = '" +
                                         data +
                                         "/'\r\n"
                                         "    IndexDefs = <>\r\n"
                                         "    TableName = 'orders.dbf'\r\n"
                                         "  end\r\n"
                                         "  object Dbf3: TDbf\r\n"
                                         "    FilePath = '\\'\r\n"
                                         "    TableName = 'none.dbf'\r\n"
                                         "  end\r\n"
                                         "end\r\n");
  WorkingFolder cwd;
  cwd.ChangeTo(dir.path().string());
  form.CheckBox5.SetChecked(true);
  List(path);
  EXPECT_EQ(form.TableList.Items(),
            (std::vector<std::string>{".\\data\\orders.dbf", data + "\\orders.dbf", "\\none.dbf"}));
  // The form, and the table twice.
  EXPECT_EQ(f.printer.documents, 3);
}

TEST_F(FormListing, WithDbStructureOffTheTableListStaysAsItWas) {
  FormBuilder b;
  b.Object("TForm1", "Form1").EndProps();
  b.Object("TTable", "Table1")
      .Prop("DatabaseName")
      .String("data")
      .Prop("TableName")
      .String("CUSTOMER.DB");
  b.EndProps().EndChildren().EndChildren();
  dir.Write("data/CUSTOMER.DB", "not read: DB Structure is off");
  const std::string path = dir.Write("Main.dfm", b.Resource());
  form.TableList.Add("kept");
  List(path);
  EXPECT_EQ(form.TableList.Items(), std::vector<std::string>{"kept"});
  EXPECT_EQ(f.printer.documents, 1);
}

TEST_F(FormListing, ConversionFailuresEndInUnexpectedError) {
  struct Case {
    const char* what;
    std::string content;
  };
  std::vector<Case> cases = {
      {"a unit, no form", "unit Main;\r\ninterface\r\nend.\r\n"},
      {"object without a blank after it", "objectForm1: TForm1\r\nend\r\n"},
      {"blanks only", " \r\n\t\r\n"},
      {"an empty file", ""},
      {"a truncated form", IconAndGlyphForm().substr(0, 200)},
  };
  // A string shorter by its length byte than the text that follows it, as in a
  // damaged binary form of the Lazarus examples.
  std::string short_string = IconAndGlyphForm();
  const std::size_t demo = short_string.find(
      "\x06\x04"
      "Demo");
  ASSERT_NE(demo, std::string::npos);
  short_string[demo + 1] = 2;
  cases.push_back({"a string shorter than its text", short_string});
  for (const Case& c : cases) {
    TempDir folder;
    FormFixture fixture;
    fixture.form->CheckBox5.SetChecked(true);
    const std::string path = folder.Write("Main.dfm", c.content);
    fixture.Print(path);
    EXPECT_EQ(fixture.form->Edit1.Text, "Unexpected ERROR!") << c.what;
    EXPECT_EQ(fixture.printer.documents, 0) << c.what;
    EXPECT_FALSE(fixture.form->listing.State.ConversionOk) << c.what;
    EXPECT_EQ(FolderContents(folder.path()), std::set<std::string>{"Main.dfm"}) << c.what;
  }
}

TEST_F(FormListing, AMissingFormIsReportedByName) {
  const std::string path = dir / "Main.DFM";
  List(path);
  EXPECT_EQ(form.Edit1.Text, path + " file not find!");
  EXPECT_EQ(f.printer.documents, 0);
  // Through the Print command the message stays in place of "Done!".
  f.Print(path);
  EXPECT_EQ(form.Edit1.Text, path + " file not find!");
}

TEST_F(FormListing, FindsTheFormWhateverTheCaseOfItsName) {
  dir.Write("Main.dfm", IconAndGlyphForm());
  List(dir / "MAIN.DFM");
  EXPECT_EQ(form.Edit1.Text, dir / "MAIN.DFM");
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(form.LineBuffer.Count(), 35);
}

TEST_F(FormListing, NeverTouchesAnExistingFileOfTheTemporaryName) {
  const std::string path = dir.Write("Main.dfm", IconAndGlyphForm());
  const std::string mine = std::string("user data \0\xFF kept", 17);
  dir.Write("Main.$$$", mine);
  List(path);
  EXPECT_EQ(form.Edit1.Text, path);
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(form.LineBuffer.Count(), 35);
  EXPECT_EQ(ReadWholeFile(dir / "Main.$$$"), mine);
  EXPECT_EQ(FolderContents(dir.path()), (std::set<std::string>{"Main.$$$", "Main.dfm"}));
  // The text form was next to the form under a name of its own.
  EXPECT_EQ(form.listing.State.TempFileName.rfind(dir / "Main.$$$.", 0), 0u)
      << form.listing.State.TempFileName;
}

TEST_F(FormListing, RemovesTheTemporaryFileAfterSuccessAndAfterAFailure) {
  const std::string path = dir.Write("Main.dfm", IconAndGlyphForm());
  List(path);
  EXPECT_EQ(form.listing.State.TempFileName, dir / "Main.$$$");
  EXPECT_FALSE(std::filesystem::exists(form.listing.State.TempFileName));

  // A printer that fails ends the command after the text form was written.
  f.printer.fail_begin = true;
  EXPECT_THROW(f.Print(path), EInOutError);
  EXPECT_EQ(FolderContents(dir.path()), std::set<std::string>{"Main.dfm"});
}

TEST_F(FormListing, FollowsAUnitWhenIncludeDfmIsOn) {
  const std::string unit = dir.Write("Main.pas", "unit Main;\ninterface\nimplementation\nend.\n");
  dir.Write("Main.dfm", IconAndGlyphForm());
  form.CheckBox1.SetChecked(true);
  form.CheckBox4.SetChecked(true);
  f.Print(unit);
  EXPECT_EQ(form.Edit1.Text, "Done!");
  // Listing, summary, form: three print jobs in this order.
  EXPECT_EQ(f.printer.documents, 3);
  EXPECT_EQ(
      f.printer.Navigation("document"),
      (std::vector<std::string>{"document 1 unit \"Main.pas\"", "document 2 summary \"summary\"",
                                "document 3 form \"Main.DFM\""}));
  auto headers = Headers(f.printer);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_NE(headers[0].find("[" + UpperCase(unit) + " - "), std::string::npos) << headers[0];
  EXPECT_NE(headers[2].find("[" + UpperCase(dir / "Main.DFM") + " - "), std::string::npos)
      << headers[2];
  EXPECT_EQ(form.listing.State.DisplayName, dir / "Main.DFM");
  EXPECT_EQ(form.LineBuffer.Count(), 35);
}

TEST_F(FormListing, AUnitWithoutAFormEndsWithTheMissingFormsName) {
  const std::string unit = dir.Write("Tools.pas", "unit Tools;\ninterface\nimplementation\nend.\n");
  form.CheckBox1.SetChecked(true);
  f.Print(unit);
  EXPECT_EQ(form.Edit1.Text, dir / "Tools.DFM" + " file not find!");
  EXPECT_EQ(f.printer.documents, 1);
}

// Runs check in a child process without root's power over permissions, so that a
// folder without write permission really cannot be written; returns its exit code.
int RunUnprivileged(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check() ? 0 : 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const uid_t nobody = 65534;
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(FormListing, AReadOnlyFormFolderGetsItsTextFormInTheTemporaryFolder) {
  const std::string path = dir.Write("ro/Main.dfm", IconAndGlyphForm());
  const std::filesystem::path ro = dir.path() / "ro";
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0644);
  ::chmod(ro.c_str(), 0555);
  const int code = RunUnprivileged([&] {
    FormFixture child;
    child.form->listing.State.FileName = path;
    child.form->listing.PrintFormFile();
    const std::string& temp = child.form->listing.State.TempFileName;
    return child.form->Edit1.Text == path && child.printer.documents == 1 &&
           child.form->LineBuffer.Count() == 35 && temp.rfind(ro.string(), 0) != 0 &&
           temp.find("Main.$$$.") != std::string::npos && !std::filesystem::exists(temp);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FolderContents(ro), std::set<std::string>{"Main.dfm"});
  ::chmod(ro.c_str(), 0755);
}

TEST_F(FormListing, AFormThatCannotBeOpenedEndsInUnexpectedError) {
  const std::string path = dir.Write("Main.dfm", IconAndGlyphForm());
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0);
  const int code = RunUnprivileged([&] {
    FormFixture child;
    child.form->listing.State.FileName = path;
    child.form->listing.PrintFormFile();
    return child.form->Edit1.Text == "Unexpected ERROR!" && child.printer.documents == 0 &&
           !child.form->listing.State.ConversionOk;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FolderContents(dir.path()), std::set<std::string>{"Main.dfm"});
}

// ---- Forms saved as text ----

// A Delphi form saved as text (CR LF), with an icon, a glyph over two lines and a
// table component:
//  1 object Form1: TForm1      6 hex}            11 object Table1: TTable
//  2   Left = 8                7 object BitBtn1  12   DatabaseName = 'data'
//  3   Caption = 'Orders'      8   Glyph.Data = { 13   TableName = 'ORDERS.DBF'
//  4   Icon.Data = {           9     0A0B0C0D}    14 end
//  5     hex                  10 end              15 end
std::string TextDfm() {
  const std::string hex(64, 'F');
  return "object Form1: TForm1\r\n  Left = 8\r\n  Caption = 'Orders'\r\n  Icon.Data = {\r\n"
         "    " +
         hex + "\r\n    " + hex +
         "}\r\n  object BitBtn1: TBitBtn\r\n    Glyph.Data = {\r\n      0A0B0C0D}\r\n"
         "  end\r\n  object Table1: TTable\r\n    DatabaseName = 'data'\r\n"
         "    TableName = 'ORDERS.DBF'\r\n  end\r\nend\r\n";
}

std::string OrdersTable() {
  DBaseLayoutDef def;
  def.fields = {{"ORDERNO", 'N', 6}, {"CUSTNAME", 'C', 20}, {"PAID", 'L', 1}};
  return DBaseBytes(def);
}

// The printed names of each document's first page header, in order.
std::vector<std::string> DocumentNames(const RecordingPrinter& printer) {
  std::vector<std::string> names;
  for (const std::string& h : Headers(printer)) {
    if (h.find("[UNIT PAGE 1 ") == std::string::npos) continue;
    const std::size_t at = h.find("] [") + 3;
    names.push_back(h.substr(at, h.find(" - ", at) - at));
  }
  return names;
}

struct TextFormListing : FormListing {
  TextFormListing() {
    f.open_dialog.change_folder = true;  // tables are named relative to the form
    form.CheckBox1.SetChecked(true);
    form.CheckBox5.SetChecked(true);
  }
  WorkingFolder cwd;
};

TEST_F(TextFormListing, ADelphiUnitWithATextDfm) {
  const std::string unit = dir.Write("Main.pas", "unit Main;\ninterface\nimplementation\nend.\n");
  dir.Write("Main.dfm", TextDfm());
  dir.Write("data/ORDERS.DBF", OrdersTable());
  f.Print(unit);

  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(DocumentNames(f.printer),
            (std::vector<std::string>{UpperCase(unit), UpperCase(dir / "Main.DFM"),
                                      "DATA\\\\ORDERS.DBF"}));
  EXPECT_EQ(PrintedNumbers(f.printer).size(), 4u + 12u + 3u + 3u);
  EXPECT_EQ(form.TableList.Items(), std::vector<std::string>{"data\\ORDERS.DBF"});
  // The text form was listed as it stands, apart from the notes; its numbering
  // jumps over the image data.
  EXPECT_EQ(f.printer.documents, 3);
  EXPECT_EQ(form.LineBuffer[5], "3 -- Boolean -- 5 -- PAID");
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"Main.dfm", "Main.pas", "data"}));
}

TEST_F(TextFormListing, TheTextFormIsListedAsItStandsWithItsImagesLeftOut) {
  const std::string dfm = dir.Write("Main.dfm", TextDfm());
  form.CheckBox5.SetChecked(false);
  List(dfm);
  EXPECT_EQ(form.Edit1.Text, dfm);
  ASSERT_EQ(form.LineBuffer.Count(), 15);
  EXPECT_EQ(form.LineBuffer[0], "object Form1: TForm1");
  EXPECT_EQ(form.LineBuffer[3], "  Icon.Data = {" + kNote);
  EXPECT_EQ(form.LineBuffer[7], "    Glyph.Data = {" + kNote);
  EXPECT_EQ(form.LineBuffer[12], "    TableName = 'ORDERS.DBF'");
  EXPECT_EQ(PrintedNumbers(f.printer),
            (std::vector<int>{1, 2, 3, 4, 7, 8, 10, 11, 12, 13, 14, 15}));
}

TEST_F(TextFormListing, ALazarusUnitWithItsLfm) {
  const std::string unit =
      dir.Write("unit1.pas",
                "unit Unit1;\n\n{$mode objfpc}{$H+}\n\ninterface\n\nuses\n  Forms, DBGrids;\n\n"
                "implementation\n\n{$R *.lfm}\n\nend.\n");
  // Lazarus writes LF line ends, a byte-order mark at times, and UTF-8 captions.
  dir.Write("unit1.lfm",
            "\xEF\xBB\xBFobject Form1: TForm1\n  Left = 252\n  Caption = 'Gr\xC3\xB6\xC3\x9F"
            "e'\n  Icon.Data = {\n    " +
                std::string(64, 'A') +
                "}\n  object Dbf1: TTable\n    DatabaseName = 'data'\n    TableName = "
                "'orders.dbf'\n  end\nend\n");
  dir.Write("data/orders.dbf", OrdersTable());
  f.Print(unit);

  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(DocumentNames(f.printer),
            (std::vector<std::string>{UpperCase(unit), UpperCase(dir / "unit1.lfm"),
                                      "DATA\\\\ORDERS.DBF"}));
  EXPECT_EQ(PrintedNumbers(f.printer).size(), 14u + 9u + 3u + 3u);
  // The caption's characters are drawn as the UTF-8 characters they are, each
  // whole in one call, not byte by byte.
  const auto drawn = f.printer.Grep("text ");
  auto drew = [&](const std::string& text) {
    return std::any_of(drawn.begin(), drawn.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(drew("\\xC3\\xB6"));
  EXPECT_TRUE(drew("\\xC3\\x9F"));
  EXPECT_FALSE(drew("\\xC3\""));
}

// A unit's form is <unit>.DFM, else <unit>.lfm, else <unit>.fmx, in any letter
// case; without any, the message names the .DFM.
TEST(UnitForm, TheDfmThenTheLfmThenTheFmx) {
  struct Case {
    std::vector<std::string> forms;  // beside Main.pas
    const char* printed;             // the form's name as printed; nullptr: none
  } cases[] = {
      {{"Main.dfm", "Main.lfm", "Main.fmx"}, "Main.DFM"},
      {{"Main.lfm", "Main.fmx"}, "Main.lfm"},
      {{"Main.fmx"}, "Main.fmx"},
      {{"MAIN.FMX"}, "Main.fmx"},
      {{"main.Lfm", "Main.FMX"}, "Main.lfm"},
      {{"Main.xfm"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.forms));
    TempDir dir;
    FormFixture f;
    f.form->CheckBox1.SetChecked(true);
    const std::string unit = dir.Write("Main.pas", "unit Main;\nend.\n");
    for (const std::string& name : c.forms)
      dir.Write(name, "object " + name.substr(5) + ": TForm\nend\n");
    f.Print(unit);
    if (c.printed) {
      EXPECT_EQ(f.form->Edit1.Text, "Done!");
      EXPECT_EQ(DocumentNames(f.printer),
                (std::vector<std::string>{UpperCase(unit), UpperCase(dir / c.printed)}));
    } else {
      EXPECT_EQ(f.form->Edit1.Text, dir / "Main.DFM" + " file not find!");
      EXPECT_EQ(f.printer.documents, 1);
    }
  }
}

TEST_F(TextFormListing, AnFmxPrintsAsAForm) {
  // FireMonkey writes its forms as text; its image data is a PNG block.
  const std::string fmx = dir.Write("Main.fmx",
                                    "object Form1: TForm1\r\n"
                                    "  Caption = 'Form1'\r\n"
                                    "  object Image1: TImage\r\n"
                                    "  end\r\n"
                                    "end\r\n");
  f.Print(fmx);
  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(DocumentNames(f.printer), (std::vector<std::string>{UpperCase(fmx)}));
  EXPECT_EQ(PrintedNumbers(f.printer), Range(1, 5));
}

TEST_F(TextFormListing, AnLfmPrintsAsAForm) {
  const std::string lfm = dir.Write("unit1.LFM", TextDfm());
  dir.Write("data/ORDERS.DBF", OrdersTable());
  f.Print(lfm);
  EXPECT_EQ(form.Edit1.Text, "Done!");
  EXPECT_EQ(DocumentNames(f.printer),
            (std::vector<std::string>{UpperCase(lfm), "DATA\\\\ORDERS.DBF"}));
}

// Text forms that are cut, hold NUL bytes or one huge line are listed as far as
// they go, every line within the read limit; what is no form is refused.
TEST(TextFormInput, OddTextFormsListOrEndInUnexpectedError) {
  struct Case {
    const char* what;
    std::string content;
    bool listed;
  } cases[] = {
      {"cut inside a value", "object Form1: TForm1\r\n  Caption = 'Hal", true},
      {"cut inside an image", "object Form1: TForm1\r\n  Icon.Data = {\r\n    0000", true},
      {"NUL bytes",
       std::string("object Form1: TForm1\r\n  Caption = 'a\0b'\r\n\0\0\r\nend\r\n", 50), true},
      // NOLINTNEXTLINE(bugprone-string-constructor): a line that large on purpose
      {"50 MB on one line", "inherited Form1: TForm1 " + std::string(50'000'000, 'x'), true},
      {"inline frame", "  inline Frame1: TFrame1\nend\n", true},
      {"a Pascal unit", "unit Main;\nend.\n", false},
      {"a NUL before the word", std::string("\0object Form1: TForm1\n", 22), false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FormFixture f;
    f.form->CheckBox5.SetChecked(true);
    f.Print(dir.Write("Odd.dfm", c.content));
    EXPECT_EQ(f.form->Edit1.Text, c.listed ? "Done!" : "Unexpected ERROR!") << c.what;
    EXPECT_EQ(f.printer.documents, c.listed ? 1 : 0) << c.what;
    for (const std::string& line : f.form->LineBuffer.Items())
      EXPECT_LE(line.size(), TStrings::kReadLimit + kNote.size()) << c.what;
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Odd.dfm"}) << c.what;
  }
}

}  // namespace
}  // namespace qpl::test
