/*
 * Opens the demo project's Paradox and dBase tables from the source tree and compares their field
 * lists with fixed text. It needs QPL_SOURCE_DIR to point at that tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/table.h"

namespace qpl::test {
namespace {

// The demo project's tables open and list the fields its form's reports show.
TEST(DemoTables, OpenWithTheirFieldLists) {
  struct Case {
    const char* file;
    std::vector<std::string> fields;  // type, width, label
  } cases[] = {
      {"CUSTOMER.DB",
       {"3 10 CustNo", "1 30 Name", "1 20 Town", "9 10 Since", "7 10 CreditLimit", "5 5 Active",
        "16 10 Notes"}},
      {"ORDERS.DBF",
       {"6 10 ORDERNO", "6 10 CUSTNO", "9 10 ORDERED", "6 10 TOTAL", "5 5 SHIPPED",
        "1 20 CARRIER"}},
  };
  for (const Case& c : cases) {
    TTable t;
    t.TableName = std::string(QPL_SOURCE_DIR) + "/examples/demo/app/data/" + c.file;
    t.SetActive(true);
    std::vector<std::string> got;
    // Each field becomes one string, such as "1 30 Name" for type 1, width 30. The type is printed
    // as a number, so renumbering the field types would fail this test.
    for (int i = 0; i < t.FieldCount(); ++i)
      got.push_back(std::to_string(t.Fields(i).DataType) + " " +
                    std::to_string(t.Fields(i).DisplayWidth) + " " + t.Fields(i).DisplayLabel);
    EXPECT_EQ(got, c.fields) << c.file;
  }
}

}  // namespace
}  // namespace qpl::test
