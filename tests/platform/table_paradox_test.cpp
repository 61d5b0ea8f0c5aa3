/*
 * Checks that the field list of a Paradox table is read correctly and that damaged or protected
 * files are refused. Tables come either from pxlib or from ParadoxBytes, which turns a
 * ParadoxLayoutDef into the bytes of a file. Those stored on disk are opened through a TTable,
 * mostly by way of OpenRows; those kept in memory go straight to ReadParadoxLayout. The expected
 * lists are compared element by element, so the order of the fields counts as much as their types
 * and sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/paradox_reader.h"
#include "platform/table.h"
#include "support/form_fixture.h"
#include "support/table_fixtures.h"

extern "C" {
#include <paradox.h>
}

namespace qpl::test {
namespace {

using Row = FieldRow;

// Uses EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
// A failed open therefore still returns rows, and the caller's comparison fails as well.
std::vector<Row> OpenRows(const std::string& path) {
  TTable t;
  t.TableName = path;
  t.SetActive(true);
  EXPECT_TRUE(t.Active());
  // The rows have to be collected before the table is closed: closing empties the field list, as
  // the last check here demands.
  std::vector<Row> rows = FieldRows(t);
  t.SetActive(false);
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.FieldCount(), 0);
  return rows;
}

// Must stay in the order of EveryParadoxType(), since whole vectors are compared. A text field
// carries its own size as the number, here 20; the other types get 10, except the 5 of the
// boolean.
const std::vector<Row> kEveryTypeRows = {
    {ftString, 20, "NAME"},     {ftDate, 10, "BORN"},         {ftSmallint, 10, "SHORTNUM"},
    {ftInteger, 10, "LONGNUM"}, {ftCurrency, 10, "PRICE"},    {ftFloat, 10, "RATE"},
    {ftBoolean, 5, "PAID"},     {ftMemo, 10, "NOTES"},        {ftBlob, 10, "DATA"},
    {ftFmtMemo, 10, "STYLED"},  {ftParadoxOle, 10, "OBJECT"}, {ftGraphic, 10, "PICTURE"},
    {ftTime, 10, "AT"},         {ftDateTime, 10, "STAMP"},    {ftAutoInc, 10, "ID"},
    {ftBCD, 10, "AMOUNT"},      {ftBytes, 10, "RAW"},
};

TEST(ParadoxTable, ReadsEveryFieldTypeOfATableWrittenByPxlib) {
  TempDir dir;
  // The memo and blob fields have no .MB file beside the table: only the
  // header is read, so it does not matter.
  // With records, so that pxlib also walks a data block while it reads a header
  // of many field names.
  for (int records : {0, 3}) {
    const std::string path = WriteParadoxTable(dir / "EVERY.DB", EveryParadoxType(), records);
    EXPECT_EQ(OpenRows(path), kEveryTypeRows) << records;
  }
}

TEST(ParadoxTable, ReadsATableWithRecordsInSeveralBlocks) {
  TempDir dir;
  // 200 records of 4 + 120 = 124 bytes make 24800 bytes of data.
  const std::string path =
      WriteParadoxTable(dir / "MANY.DB", {{"ID", pxfLong, 4}, {"NAME", pxfAlpha, 120}}, 200);
  EXPECT_EQ(OpenRows(path), (std::vector<Row>{{ftInteger, 10, "ID"}, {ftString, 120, "NAME"}}));
}

TEST(ParadoxTable, ReadsEveryLevelAndDecodesNamesFromItsCodePage) {
  struct Case {
    unsigned version;
    int code_page;
    // The name as the file holds it and as the field must show it in Windows-1252: 0x81 is a u
    // umlaut in code pages 437 and 850, and 0xFC is the same letter in 1252. Some literals are
    // split after an escape because a hex escape takes in the hex digits that follow, so the "be"
    // of "ber" would become part of it.
    std::string stored, label;
  } cases[] = {
      {3, 850, "K\x81HL", "K\xFCHL"},  // below 4.0 the names are in code page 437
      {4, 850, "K\x81HL", "K\xFCHL"},
      {5, 850, "K\x81HL", "K\xFCHL"},  // 4.0: the data header's code page
      {10, 437,
       "\x9A"
       "ber",
       "\xDC"
       "ber"},
      {12, 1252,
       "Gr\xF6\xDF"
       "e",
       "Gr\xF6\xDF"
       "e"},
      {12, 866, "\x80\x81", "??"},    // Cyrillic, which Windows-1252 lacks
      {12, 0, "K\x81HL", "K\xFCHL"},  // no code page given: the DOS default
  };
  for (const Case& c : cases) {
    ParadoxLayoutDef def;
    def.version = c.version;
    def.code_page = c.code_page;
    def.fields = {{"ID", pxfAutoInc, 4}, {c.stored, pxfAlpha, 12}};
    def.blocks = {{0, 3}};
    TempDir dir;
    const std::string path = dir.Write("LEVEL.DB", ParadoxBytes(def));
    EXPECT_EQ(OpenRows(path), (std::vector<Row>{{ftAutoInc, 10, "ID"}, {ftString, 12, c.label}}))
        << "version " << c.version;
  }
}

TEST(ParadoxTable, FollowsABlockChainOutOfFileOrderInAKeyedTable) {
  ParadoxLayoutDef def;
  def.file_type = 0;  // a table with a primary key, whose .PX file is not needed
  def.fields = {{"ID", pxfLong, 4}};
  def.first_block = 3;
  // The first number of a block is the block that follows it, and 0 ends the chain. Reading starts
  // at block 3, whose entry {2, 1} leads to block 2, whose {1, 5} leads to block 1, whose {0, 2}
  // ends it.
  def.blocks = {{0, 2}, {1, 5}, {2, 1}};  // 3 -> 2 -> 1
  MemoryTableBytes bytes(ParadoxBytes(def));
  EXPECT_EQ(ReadParadoxLayout(bytes).columns.size(), 1u);
}

// A good table with one change made to its bytes.
std::string Damaged(void (*damage)(std::string&)) {
  ParadoxLayoutDef def;
  def.fields = {{"ID", pxfLong, 4}, {"NAME", pxfAlpha, 20}};
  // Block 1 leads to block 2, which ends the chain. In the file block 1 starts at 0x800 and block
  // 2 at 0x800 + 2048, each with the number of its next block first. Writing 1 at the start of
  // block 2 thus gives 1 -> 2 -> 1, and writing 9 at the start of block 1 leads outside the file.
  def.blocks = {{2, 1}, {0, 1}};
  std::string s = ParadoxBytes(def);
  damage(s);
  return s;
}

TEST(ParadoxTable, RefusesDamagedOrForeignContentWithAClearError) {
  struct Case {
    const char* what;
    std::string bytes;
    // The part of the error text that tells this fault from the others. The field count is read as
    // a signed 16-bit number, which is why 0xFFFF is reported as -1 fields.
    const char* message;
  } cases[] = {
      {"empty", "", "empty"},
      {"cut in the fixed header", Damaged([](std::string& s) { s.resize(0x40); }), "cut short"},
      {"cut in the data header", Damaged([](std::string& s) { s.resize(0x60); }), "past the end"},
      {"cut in the field names", Damaged([](std::string& s) { s.resize(0x200); }),
       "runs past the end of the file"},
      {"header size past the file",
       Damaged([](std::string& s) { PutU16(s, kPxHeaderSize, 0xF800); }), "runs past the end"},
      {"header size smaller than the field list",
       Damaged([](std::string& s) { PutU16(s, kPxHeaderSize, 0x100); }), "runs past the header"},
      {"no fields", Damaged([](std::string& s) { PutU16(s, kPxFieldCount, 0); }), "0 fields"},
      {"256 fields", Damaged([](std::string& s) { PutU16(s, kPxFieldCount, 256); }), "256 fields"},
      {"negative field count", Damaged([](std::string& s) { PutU16(s, kPxFieldCount, 0xFFFF); }),
       "-1 fields"},
      {"unknown type byte", Damaged([](std::string& s) { s[0x78] = 0x07; }), "unknown type 0x07"},
      {"text field of size 0", Damaged([](std::string& s) { s[0x7B] = 0; }), "size 0"},
      {"unknown level", Damaged([](std::string& s) { s[kPxVersion] = 13; }),
       "unknown file version 0x0D"},
      {"primary index file", Damaged([](std::string& s) { s[kPxFileType] = 1; }), "index file"},
      {"unknown file type", Damaged([](std::string& s) { s[kPxFileType] = 0x41; }),
       "unknown file type"},
      {"record size 0", Damaged([](std::string& s) { PutU16(s, 0, 0); }), "record size of 0"},
      {"unknown block size", Damaged([](std::string& s) { s[0x05] = 0; }), "block size"},
      {"block chain looping back", Damaged([](std::string& s) { PutU16(s, 0x800 + 2048, 1); }),
       "loops back to block 1"},
      {"block chain looping onto itself", Damaged([](std::string& s) { PutU16(s, 0x800, 1); }),
       "loops back to block 1"},
      {"block past the end", Damaged([](std::string& s) { PutU16(s, 0x800, 9); }),
       "block 9 lies past the end"},
      {"record count not matching", Damaged([](std::string& s) { PutU32(s, 0x06, 7); }),
       "record count"},
      {"names without their end", Damaged([](std::string& s) {
         // 120 + 4 + 4 + 8 + 261 = 397 is the first byte overwritten. From there to the end of the
         // header at 0x800 no zero byte is left, so the search for the end of a name has to stop
         // at the header's edge.
         for (std::size_t i = 0x78 + 4 + 4 + 8 + 261; i < 0x800; ++i) s[i] = 'A';
       }),
       "field names run past the header"},
      {"a text file",
       std::string("unit Main;\r\n\r\ninterface\r\n\r\nuses Windows, Forms;\r\n\r\n"
                   "implementation\r\n\r\nprocedure Run;\r\nbegin\r\nend;\r\n\r\nend.\r\n"),
       "not a Paradox table"},
  };
  for (const Case& c : cases) ExpectLayoutRefused(ReadParadoxLayout, c.bytes, c.what, c.message);
}

TEST(ParadoxTable, RefusesAPasswordProtectedTable) {
  // One level below 4.0 and one above it, as the two kinds of header differ.
  for (unsigned version : {3u, 12u}) {
    ParadoxLayoutDef def;
    def.version = version;
    def.encryption = 0x1C2D3E4F;
    def.fields = {{"ID", pxfLong, 4}};
    MemoryTableBytes bytes(ParadoxBytes(def));
    try {
      ReadParadoxLayout(bytes);
      ADD_FAILURE() << "version " << version << ": opened";
    } catch (const EDatabaseError& e) {
      // Damaged files raise EDatabaseError too, so the type alone would not show that the password
      // was the reason.
      EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
  }
}

TEST(ParadoxTable, FailureNamesTheTableAndLeavesItClosed) {
  TempDir dir;
  const std::string path = dir.Write("CUSTOMER.DB", "not a table at all, just text\r\n");
  TTable t;
  t.TableName = path;
  try {
    t.SetActive(true);
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& e) {
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the reason after the colon open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open table " + path + ": ", 0), 0u) << e.what();
  }
  // The failed open must leave no half-built state: neither the active flag nor fields.
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.FieldCount(), 0);
}

}  // namespace
}  // namespace qpl::test
