/*
 * Prints the field structure of Paradox and dBase tables through a form's listing and checks the
 * text, the page headers and the files afterwards. The tests write table files into a temporary
 * directory and mostly call Report, which sets the listing state and starts PrintTableStructure;
 * the last one prints a form file and lets its table components lead to the reports. Results are
 * read from LineBuffer, State, Table1 and the recorded printer trace. A test that cares about the
 * date must set the file time after writing and before printing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "host/errors.h"
#include "host/runtime.h"
#include "support/form_builder.h"
#include "support/form_fixture.h"
#include "support/table_fixtures.h"

extern "C" {
#include <paradox.h>
}

namespace qpl::test {
namespace {

// Runs the report on path as the form listing calls it.
void Report(FormFixture& f, const std::string& path) {
  // These fields are the input of PrintTableStructure, which takes no argument, so they must be
  // set before the call. A running page of 1 gives the "#1" that the header test looks for.
  f.form->listing.State.FileName = path;
  f.form->listing.State.DisplayName = path;
  f.form->listing.State.RunningPage = 1;
  f.form->listing.PrintTableStructure();
}

// Three lines come before the first field, so field n stands at buffer index n + 2 and a table of
// 17 fields makes 20 lines.
std::vector<std::string> Heading(const std::string& path) {
  return {path, " ", "[ Field -- Type -- Size -- Name ]"};
}

// The lines come in by value, so the heading that a caller passes is extended as a copy.
std::vector<std::string> With(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

void SetFileTime(const std::string& path, std::time_t t) {
  // The first member is the access time and the second the modification time; both get the same
  // moment.
  struct utimbuf times {
    t, t
  };
  // A failed ASSERT in a helper leaves only the helper. The calling test is marked as failed but
  // carries on.
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(TableReport, ListsEveryParadoxFieldTypeOneLineAField) {
  TempDir dir;
  const std::string path = WriteParadoxTable(dir / "EVERY.DB", EveryParadoxType(), 2);
  FormFixture f;
  Report(f, path);
  // The size column shows the declared length for String alone, here 20. Boolean gives 5 and the
  // other types give 10, whatever they take up in the file.
  EXPECT_EQ(f.form->LineBuffer.Items(),
            With(Heading(path), {
                                    "1 -- String -- 20 -- NAME",
                                    "2 -- Date -- 10 -- BORN",
                                    "3 -- SmallInteger -- 10 -- SHORTNUM",
                                    "4 -- Integer -- 10 -- LONGNUM",
                                    "5 -- Currency -- 10 -- PRICE",
                                    "6 -- Float -- 10 -- RATE",
                                    "7 -- Boolean -- 5 -- PAID",
                                    "8 -- Memo -- 10 -- NOTES",
                                    "9 -- Blob -- 10 -- DATA",
                                    "10 -- FmtMemo -- 10 -- STYLED",
                                    "11 -- ParadoxOle -- 10 -- OBJECT",
                                    "12 -- Graphic -- 10 -- PICTURE",
                                    "13 -- Time -- 10 -- AT",
                                    "14 -- DateTime -- 10 -- STAMP",
                                    "15 -- AutoInc -- 10 -- ID",
                                    "16 -- BCD -- 10 -- AMOUNT",
                                    "17 -- Byte -- 10 -- RAW",
                                }));
  // The report closes the table when it is done but leaves its name set to the path.
  EXPECT_FALSE(f.form->Table1.Active());
  EXPECT_EQ(f.form->Table1.TableName, path);
  EXPECT_EQ(f.form->Edit1.Text, path);
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(f.form->listing.State.LineCount, 20);
}

TEST(TableReport, ListsEveryDBaseFieldType) {
  TempDir dir;
  DBaseLayoutDef def;
  def.version = 0x8C;  // dBase 7
  // Each entry is name, type letter and length, with decimals where given. N, F and O are all
  // expected as Float, and the size column shows neither the decimals nor a stored length such as
  // the 8 of SOLD.
  def.fields = {{"CUSTNAME", 'C', 20}, {"PAID", 'L', 1},    {"AMOUNT", 'N', 10, 2},
                {"RATE", 'F', 12, 4},  {"SOLD", 'D', 8},    {"NOTES", 'M', 10},
                {"IMAGE", 'B', 10},    {"OBJECT", 'G', 10}, {"COUNT", 'I', 4},
                {"SCORE", 'O', 8},     {"STAMP", '@', 8},   {"ID", '+', 4}};
  const std::string path = dir.Write("ORDERS.DBF", DBaseBytes(def));
  FormFixture f;
  Report(f, path);
  EXPECT_EQ(f.form->LineBuffer.Items(), With(Heading(path), {
                                                                "1 -- String -- 20 -- CUSTNAME",
                                                                "2 -- Boolean -- 5 -- PAID",
                                                                "3 -- Float -- 10 -- AMOUNT",
                                                                "4 -- Float -- 10 -- RATE",
                                                                "5 -- Date -- 10 -- SOLD",
                                                                "6 -- Memo -- 10 -- NOTES",
                                                                "7 -- Blob -- 10 -- IMAGE",
                                                                "8 -- DBaseOle -- 10 -- OBJECT",
                                                                "9 -- Integer -- 10 -- COUNT",
                                                                "10 -- Float -- 10 -- SCORE",
                                                                "11 -- DateTime -- 10 -- STAMP",
                                                                "12 -- AutoInc -- 10 -- ID",
                                                            }));
}

TEST(TableReport, ATableWithoutFieldsGivesTheHeadingAlone) {
  TempDir dir;
  // A default layout has no fields but is still a table that opens, so the outcome is a printed
  // page and not an error.
  const std::string path = dir.Write("EMPTY.DBF", DBaseBytes(DBaseLayoutDef{}));
  FormFixture f;
  Report(f, path);
  EXPECT_EQ(f.form->LineBuffer.Items(), Heading(path));
  EXPECT_EQ(f.printer.documents, 1);
  EXPECT_EQ(f.form->listing.State.PageCount, 1);
}

TEST(TableReport, HeaderShowsThePathAndTheTableFilesDate) {
  TempDir dir;
  const std::string path = WriteParadoxTable(dir / "customer.db", {{"Name", pxfAlpha, 30}});
  const std::time_t when = 1500000000;
  SetFileTime(path, when);
  FormFixture f;
  // Old text is planted so that the check after the run proves the date was read again for this
  // table.
  f.form->listing.State.FileDateText = "left over";
  Report(f, path);
  EXPECT_EQ(f.form->listing.State.FileDateText, DateTimeToStr(when));
  // The header is drawn in capitals throughout, path included, so the expected text is converted
  // as a whole.
  const std::string header = UpperCase("[unit page 1 of 1] [" + path + " - " + DateTimeToStr(when) +
                                       "] [running page #1]");
  bool found = false;
  // The quotes around the header make the match cover the complete drawn text, not a piece of a
  // longer one.
  for (const std::string& line : f.printer.Grep("text "))
    if (line.find("\"" + header + "\"") != std::string::npos) found = true;
  EXPECT_TRUE(found) << f.printer.trace();
}

TEST(TableReport, LabelsAreWindows1252TextWhateverTheListingBefore) {
  TempDir dir;
  DBaseLayoutDef def;
  def.language_driver = 0x01;  // code page 437
  // Byte 81 is u with diaeresis in code page 437 and FC is the same letter in Windows-1252, which
  // the label must show. The H after the escape is not a hex digit, so the escape ends in time.
  def.fields = {{"K\x81HL", 'C', 4}};
  const std::string path = dir.Write("COLD.DBF", DBaseBytes(def));
  FormFixture f;
  f.form->listing.State.Utf8Text = true;  // as a UTF-8 unit listing leaves it
  Report(f, path);
  EXPECT_FALSE(f.form->listing.State.Utf8Text);
  EXPECT_EQ(f.form->LineBuffer[3], "1 -- String -- 4 -- K\xFCHL");
}

TEST(TableReport, TablesAreLeftByteForByteUnchanged) {
  TempDir dir;
  const std::string px = WriteParadoxTable(dir / "CUSTOMER.DB", EveryParadoxType(), 30);
  DBaseLayoutDef def;
  def.version = 0x83;  // with a memo file, which is never opened
  def.fields = {{"NAME", 'C', 10}, {"NOTES", 'M', 10}};
  def.records = 3;
  const std::string db = dir.Write("ORDERS.DBF", DBaseBytes(def));
  for (const std::string& path : {px, db}) {
    // The time is set after the file is written and before the report, so a later write to the
    // table would show as a newer modification time.
    SetFileTime(path, 1400000000);
    const std::string before = ReadWholeFile(path);
    FormFixture f;
    Report(f, path);
    EXPECT_EQ(ReadWholeFile(path), before) << path;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1400000000) << path;
  }
  // Neither table has its memo file beside it. The reports succeed without one and must not create
  // one.
  EXPECT_FALSE(std::filesystem::exists(dir / "ORDERS.DBT"));
  EXPECT_FALSE(std::filesystem::exists(dir / "CUSTOMER.MB"));
}

TEST(TableReport, ATableThatCannotBeOpenedEndsBeforeAnyPrintJob) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"EMPTY.DB", ""},
      {"TEXT.DB", "object Form1: TForm1\r\n  Left = 200\r\nend\r\n"},
      {"CUT.DBF", DBaseBytes(DBaseLayoutDef{}).substr(0, 12)},
      {"LOOP.DB",
       [] {
         // A layout needs several statements, so a lambda called on the spot supplies the bytes
         // for this entry.
         ParadoxLayoutDef def;
         def.fields = {{"ID", pxfLong, 4}};
         def.blocks = {{2, 1}, {1, 1}};
         return ParadoxBytes(def);
       }()},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Write(c.name, c.bytes);
    FormFixture f;
    // The failure must come before the buffer is touched, so this line has to survive the call.
    f.form->LineBuffer.Add("the form text");
    EXPECT_THROW(Report(f, path), EDatabaseError) << c.name;
    // The path and the file date are already in place when the open fails. The order is therefore
    // path and date first, then opening the table, and only after that the buffer and the print
    // job.
    EXPECT_EQ(f.form->Edit1.Text, path);
    EXPECT_EQ(f.form->listing.State.FileDateText, DateTimeToStr(kFixtureFileTime));
    EXPECT_EQ(f.form->LineBuffer.Items(), std::vector<std::string>{"the form text"}) << c.name;
    EXPECT_EQ(f.printer.documents, 0) << c.name;
    EXPECT_FALSE(f.form->Table1.Active());
  }
}

// The page headers drawn, as the trace writes them.
std::vector<std::string> Headers(const RecordingPrinter& printer) {
  std::vector<std::string> out;
  for (const std::string& line : printer.Grep("text "))
    if (line.find(" \"[UNIT PAGE ") != std::string::npos) out.push_back(line);
  return out;
}

TEST(TableReport, EachTableAFormNamesIsAJobOfItsOwnInTheFormsOrder) {
  TempDir dir;
  // A first table of 60 fields: a report of two pages.
  DBaseLayoutDef orders;
  // 60 fields and the three heading lines make 63 lines, enough to run over to a second page.
  for (int i = 1; i <= 60; ++i) orders.fields.push_back({"F" + std::to_string(i), 'N', 4});
  const std::string orders_path = dir.Write("data/ORDERS.DBF", DBaseBytes(orders));
  const std::string customer_path =
      WriteParadoxTable(dir / "data/CUSTOMER.DB", {{"Name", pxfAlpha, 30}});
  // Different dates let each header be tied to its own file.
  SetFileTime(orders_path, 1300000000);
  SetFileTime(customer_path, 1310000000);
  // A table of that name beside the form, which the entries below do not name.
  dir.Write("CUSTOMER.DB", "never opened");

  const std::string data = dir / "data";
  FormBuilder b;
  b.Object("TForm1", "Form1").EndProps();
  // The database name is left out when empty, which is not the same as writing an empty one. Each
  // table is closed here, while the form stays open until all four are nested in it.
  auto table = [&b](const char* name, const std::string& database, const char* table_name) {
    b.Object("TTable", name);
    if (!database.empty()) b.Prop("DatabaseName").String(database);
    b.Prop("TableName").String(table_name).EndProps().EndChildren();
  };
  table("Table1", data, "ORDERS.DBF");
  table("Table2", "", "CUSTOMER.DB");         // no database pending: \CUSTOMER.DB
  table("Table3", "DBDEMOS", "CUSTOMER.DB");  // an alias: names no file
  // The name is in small letters while the file is CUSTOMER.DB, so the lookup has to ignore case.
  // The report keeps the spelling of the form, as the last check shows.
  table("Table4", data, "customer.db");
  b.EndChildren();
  const std::string form_path = dir.Write("Main.dfm", b.Resource());

  FormFixture f;
  f.form->CheckBox5.SetChecked(true);
  f.Print(form_path);
  EXPECT_EQ(f.form->Edit1.Text, "Done!");
  // The form itself, Table1 and Table4. Table2 and Table3 lead to no file and are passed over
  // without ending the run.
  EXPECT_EQ(f.printer.documents, 3);

  const std::vector<std::string> headers = Headers(f.printer);
  ASSERT_EQ(headers.size(), 4u);
  const auto expect_header = [&](const std::string& h, const std::string& pages,
                                 const std::string& table_name, std::time_t when, int running) {
    EXPECT_NE(h.find("\"[UNIT PAGE " + pages + "] ["), std::string::npos) << h;
    EXPECT_NE(h.find(table_name + " - " + UpperCase(DateTimeToStr(when)) + "] [RUNNING PAGE #" +
                     std::to_string(running) + "]"),
              std::string::npos)
        << h;
  };
  EXPECT_NE(headers[0].find("MAIN.DFM"), std::string::npos) << headers[0];
  // The trace doubles a backslash, so the four in the source stand for one in the drawn path. Unit
  // pages begin again with each table, while the running page goes on through 2, 3 and 4.
  expect_header(headers[1], "1 OF 2", "\\\\ORDERS.DBF", 1300000000, 2);
  expect_header(headers[2], "2 OF 2", "\\\\ORDERS.DBF", 1300000000, 3);
  expect_header(headers[3], "1 OF 1", "\\\\CUSTOMER.DB", 1310000000, 4);
  EXPECT_EQ(f.form->LineBuffer.Items(),
            With(Heading(data + "\\customer.db"), {"1 -- String -- 30 -- Name"}));
}

}  // namespace
}  // namespace qpl::test
