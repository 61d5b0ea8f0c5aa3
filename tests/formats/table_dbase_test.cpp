/*
 * Checks that dBase table files yield the right field list of type, display width and label, and
 * that damaged ones are refused. Most tests describe a header in a DBaseLayoutDef, have the
 * fixture turn it into bytes, write those to a temporary .DBF file and open it through TTable.
 * Tests for damage mostly skip the file and hand altered bytes straight to the layout reader. The
 * last test covers how TTable finds a file and picks a reader for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/dbase_reader.h"
#include "formats/table.h"
#include "host/errors.h"
#include "support/form_fixture.h"
#include "support/table_fixtures.h"

namespace qpl::test {
namespace {

using Row = FieldRow;

// The rows are collected while the table is active and returned by value, so they outlive both the
// table and its file.
std::vector<Row> OpenRows(const std::string& path) {
  TTable t;
  t.TableName = path;
  t.SetActive(true);
  std::vector<Row> rows = FieldRows(t);
  t.SetActive(false);
  return rows;
}

// The .DBF extension matters, as TTable picks its reader by it. The folder object lives until the
// rows have been read.
std::vector<Row> Read(const DBaseLayoutDef& def) {
  TempDir dir;
  return OpenRows(dir.Write("TABLE.DBF", DBaseBytes(def)));
}

TEST(DBaseTable, MapsTheTypesOfEachFlavour) {
  struct Case {
    const char* what;
    unsigned char version;
    std::vector<DBaseField> fields;
    std::vector<Row> rows;
  } cases[] = {
      {"dBase III",
       0x03,
       {{"CUSTNAME", 'C', 20},
        {"AMOUNT", 'N', 12, 2},
        {"RATE", 'F', 20, 4},
        {"BORN", 'D', 8},
        {"PAID", 'L', 1},
        {"NOTES", 'M', 10},
        {"IMAGE", 'B', 10},
        {"OBJECT", 'G', 10},
        {"LEVEL7", 'I', 4},
        {"ADDRESS", 'C', 300}},
       {{ftString, 20, "CUSTNAME"},
        {ftFloat, 10, "AMOUNT"},
        {ftFloat, 10, "RATE"},
        {ftDate, 10, "BORN"},
        {ftBoolean, 5, "PAID"},
        {ftMemo, 10, "NOTES"},
        {ftBlob, 10, "IMAGE"},
        {ftDBaseOle, 10, "OBJECT"},
        {ftUnknown, 10, "LEVEL7"},
        {ftString, 300, "ADDRESS"}}},
      {"dBase IV with memo",
       0x8B,
       {{"NAME", 'C', 8}, {"MEMO", 'M', 10}},
       {{ftString, 8, "NAME"}, {ftMemo, 10, "MEMO"}}},
      {"FoxPro 2",
       0xF5,
       {{"NAME", 'C', 255}, {"PIC", 'P', 10}},
       {{ftString, 255, "NAME"}, {ftUnknown, 10, "PIC"}}},
      {"dBase 7",
       0x04,
       {{"A_LONG_DBASE_SEVEN_FIELD_NAME_32", 'C', 40},
        {"COUNT", 'I', 4},
        {"RATE", 'O', 8},
        {"STAMP", '@', 8},
        {"ID", '+', 4},
        {"PAID", 'L', 1},
        {"IMAGE", 'B', 10}},
       {{ftString, 40, "A_LONG_DBASE_SEVEN_FIELD_NAME_32"},
        {ftInteger, 10, "COUNT"},
        {ftFloat, 10, "RATE"},
        {ftDateTime, 10, "STAMP"},
        {ftAutoInc, 10, "ID"},
        {ftBoolean, 5, "PAID"},
        {ftBlob, 10, "IMAGE"}}},
      {"dBase 7 with memo", 0x8C, {{"NOTES", 'M', 10}}, {{ftMemo, 10, "NOTES"}}},
      {"Visual FoxPro",
       0x30,
       {{"PRICE", 'Y', 8},
        {"STAMP", 'T', 8},
        {"RATE", 'B', 8},
        {"COUNT", 'I', 4},
        {"TITLE", 'V', 10},
        {"NAME", 'C', 10},
        {"_NullFlags", '0', 1, 0, 0x01}},
       {{ftCurrency, 10, "PRICE"},
        {ftDateTime, 10, "STAMP"},
        {ftFloat, 10, "RATE"},
        {ftInteger, 10, "COUNT"},
        {ftUnknown, 10, "TITLE"},
        {ftString, 10, "NAME"}}},
  };
  for (const Case& c : cases) {
    DBaseLayoutDef def;
    def.version = c.version;
    def.fields = c.fields;
    def.records = 2;
    EXPECT_EQ(Read(def), c.rows) << c.what;
  }
}

TEST(DBaseTable, ATableWithoutFieldsHasAnEmptyFieldList) {
  // Without a terminator the header ends right after its fixed part; both forms must give an empty
  // list and not an error.
  for (bool terminator : {true, false}) {
    DBaseLayoutDef def;
    def.terminator = terminator;
    EXPECT_TRUE(Read(def).empty()) << terminator;
  }
}

TEST(DBaseTable, AFieldListFillingTheHeaderNeedsNoEndMark) {
  DBaseLayoutDef def;
  def.fields = {{"ID", 'N', 5}, {"NAME", 'C', 10}};
  def.terminator = false;
  EXPECT_EQ(Read(def), (std::vector<Row>{{ftFloat, 10, "ID"}, {ftString, 10, "NAME"}}));
}

// Headers as dBase III to 7, FoxPro, Visual FoxPro and other tools write them:
// every version byte, and the field list ended by 0x0D, by 0x0A or by the
// header's length, whichever comes first.
TEST(DBaseTable, ReadsTheHeadersOtherToolsWrite) {
  // The width 5 of ZIP does not reach its row: an N field is listed as a float with display width
  // 10.
  const std::vector<DBaseField> fields = {{"NAME", 'C', 30}, {"ZIP", 'N', 5}};
  const std::vector<Row> rows = {{ftString, 30, "NAME"}, {ftFloat, 10, "ZIP"}};
  const std::string backlink(263, '\0');  // Visual FoxPro's, after the terminator
  // Bytes that would read as a third field if the list did not end before them.
  const std::string field_like = std::string("EXTRA\0\0\0\0\0\0C", 12) + std::string(20, '\x01');
  struct Case {
    const char* what;
    unsigned char version;
    bool terminator;
    unsigned char end_mark;
    std::string after;
  } cases[] = {
      {"dBase III", 0x03, true, 0x0D, ""},
      {"dBase 7", 0x04, true, 0x0D, ""},
      {"Visual FoxPro", 0x30, true, 0x0D, backlink},
      {"Visual FoxPro with auto-increment", 0x31, true, 0x0D, backlink},
      {"Visual FoxPro with varchar", 0x32, true, 0x0D, backlink},
      {"dBase IV SQL table", 0x43, true, 0x0D, ""},
      {"dBase IV SQL system table", 0x63, true, 0x0D, ""},
      {"dBase III with memo", 0x83, true, 0x0D, ""},
      {"dBase IV with memo", 0x8B, true, 0x0D, ""},
      {"dBase IV SQL table with memo", 0xCB, true, 0x0D, ""},
      {"FoxPro 2 with memo", 0xF5, true, 0x0D, ""},
      {"FoxBASE", 0xFB, true, 0x0D, ""},
      {"0x0A in place of 0x0D", 0x03, true, 0x0A, ""},
      {"0x0A, dBase 7", 0x04, true, 0x0A, ""},
      {"0x0A before bytes that look like a field", 0x03, true, 0x0A, field_like},
      {"0x0D before bytes that look like a field", 0x03, true, 0x0D, field_like},
      {"no terminator: the header's length ends the list", 0x03, false, 0, ""},
      {"no terminator, dBase 7", 0x04, false, 0, ""},
  };
  for (const Case& c : cases) {
    DBaseLayoutDef def;
    def.version = c.version;
    def.fields = fields;
    def.terminator = c.terminator;
    def.end_mark = c.end_mark;
    // The field_like bytes are 32 long, one descriptor outside dBase 7, with the type letter C at
    // offset 11. A reader that went past the end mark would therefore return a third row.
    def.after_fields = c.after;
    def.records = 1;
    EXPECT_EQ(Read(def), rows) << c.what;
  }

  // A descriptor that runs past the header is still damage, whatever ends it.
  for (unsigned char version : {0x03, 0x04}) {
    DBaseLayoutDef def;
    def.version = version;
    def.fields = fields;
    def.terminator = false;
    std::string bytes = DBaseBytes(def);
    // The header is made to end 20 bytes into the second descriptor. For 0x03 that is 32 + 32 + 20
    // = 84 where two whole descriptors need 96; dBase 7, with a 68-byte start and 48-byte
    // descriptors, gets 136 where 164 are needed.
    PutU16(bytes, kDbHeaderLength, version == 0x04 ? 68 + 48 + 20 : 32 + 32 + 20);
    ExpectLayoutRefused(ReadDBaseLayout, bytes, "descriptor cut", "run past the header");
  }
}

// Labels come out in Windows-1252 whatever the stored code page: byte 0x81 is u umlaut in code
// page 437 and becomes 0xFC. A character that Windows-1252 lacks becomes a question mark. The ANSI
// literals are split before E because a hex escape would otherwise take that letter as another
// digit.
TEST(DBaseTable, DecodesNamesWithTheLanguageDriversCodePage) {
  struct Case {
    unsigned char driver;
    std::string stored, label;
  } cases[] = {
      {0x01, "K\x81HL", "K\xFCHL"},  // DOS USA, code page 437
      {0x02, "K\x81HL", "K\xFCHL"},  // DOS multilingual, code page 850
      {0x57,
       "GR\xD6\xDF"
       "E",
       "GR\xD6\xDF"
       "E"},                         // Windows ANSI
      {0x26, "\x80\x81", "??"},      // Russian DOS: no Windows-1252 characters
      {0xC8, "\x8A", "\x8A"},        // Windows Eastern European: S caron in both
      {0x04, "\x8A", "\xE4"},        // Macintosh: a umlaut
      {0x00, "K\x81HL", "K\x81HL"},  // no driver: taken as Windows-1252
  };
  for (const Case& c : cases) {
    DBaseLayoutDef def;
    def.language_driver = c.driver;
    def.fields = {{c.stored, 'C', 4}};
    // The cast makes a failure print the driver as a number and not as a raw character.
    EXPECT_EQ(Read(def), (std::vector<Row>{{ftString, 4, c.label}})) << int{c.driver};
  }
}

// Builds a valid table for the damage cases. Each call returns a new string, so one case's changes
// can't leak into another.
std::string Good() {
  DBaseLayoutDef def;
  def.fields = {{"ID", 'N', 5}, {"NAME", 'C', 10}};
  def.records = 1;
  return DBaseBytes(def);
}

TEST(DBaseTable, RefusesDamagedOrForeignContentWithAClearError) {
  std::string unknown = Good();
  // Byte 0 holds the version that decides how the rest of the header is read.
  unknown[0] = 0x00;
  std::string past = Good();
  // 0x4000 is 16384, far more than this table with two fields and one record occupies.
  PutU16(past, kDbHeaderLength, 0x4000);
  std::string small = Good();
  // 20 is less than the 32 bytes before the first descriptor, so no field list could start inside
  // such a header.
  PutU16(small, kDbHeaderLength, 20);
  std::string mid = Good();
  PutU16(mid, kDbHeaderLength, 32 + 32 + 10);  // ends inside the second descriptor
  // These 41 bytes would hold the 32-byte start of the older formats but not the 68-byte start of
  // dBase 7, so the size check has to depend on the version.
  std::string v7cut = "\x04" + std::string(40, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "empty"},
      {"unknown version byte", unknown, "unknown version byte 0x00"},
      {"cut header", Good().substr(0, 20), "cut short"},
      {"dBase 7 header cut", v7cut, "cut short"},
      {"header length past the file", past, "runs past the end of the file"},
      {"header length too small", small, "too small"},
      {"descriptor cut by the header length", mid, "run past the header"},
      {"a text file", "program Demo;\r\nbegin\r\nend.\r\n", "not a dBase table"},
  };
  for (const Case& c : cases) ExpectLayoutRefused(ReadDBaseLayout, c.bytes, c.what, c.message);
}

TEST(TableComponent, ChoosesTheReaderByExtensionAndFindsTheFileWithoutRegardToCase) {
  TempDir dir;
  DBaseLayoutDef def;
  def.fields = {{"NAME", 'C', 10}};
  // Folder, name and extension all differ in case from the path opened below, so each part has to
  // be matched without regard to case.
  dir.Write("Data/Orders.dbf", DBaseBytes(def));
  // A Windows path, in other case, with backslashes.
  EXPECT_EQ(OpenRows(dir.path().string() + "\\DATA\\ORDERS.DBF"),
            (std::vector<Row>{{ftString, 10, "NAME"}}));

  // dBase content under a Paradox name is not a Paradox table, and the other way round.
  const std::string as_db = dir.Write("ORDERS.DB", DBaseBytes(def));
  ParadoxLayoutDef px;
  px.fields = {{"NAME", 0x01, 10}};
  const std::string as_dbf = dir.Write("CUSTOMER.DBF", ParadoxBytes(px));
  for (const std::string& path : {as_db, as_dbf}) {
    TTable t;
    t.TableName = path;
    EXPECT_THROW(t.SetActive(true), EDatabaseError) << path;
    // A failed open must leave the table inactive, not half open.
    EXPECT_FALSE(t.Active());
  }
  // A missing file raises the same exception type as wrong content, so callers can handle both in
  // one place.
  TTable missing;
  missing.TableName = dir / "NONE.DB";
  EXPECT_THROW(missing.SetActive(true), EDatabaseError);
}

}  // namespace
}  // namespace qpl::test
