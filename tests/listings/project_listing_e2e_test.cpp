// End to end: qpl-print prints a small Lazarus project, shaped like the address
// book example of the Lazarus sources, into a real PDF that poppler reads back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/table_fixtures.h"

namespace qpl::test {
namespace {

// FrmMain in the uses clause has to find frmmain.pas despite the case; the other names have no
// file here and add no page. The form is reached through the unit, and the table through the form.
TEST(LazarusProjectEndToEnd, ProgramUnitTextFormAndTableIntoOnePdf) {
  TempDir dir;
  dir.Write("addrbook.lpr",
            "{ The address book. }\nprogram addrbook;\n\n{$mode objfpc}{$H+}\n\nuses\n"
            "  {$IFDEF UNIX}{$IFDEF UseCThreads}\n  cthreads,\n  {$ENDIF}{$ENDIF}\n"
            "  Interfaces, FrmMain, Forms, dbflaz;\n\n{$R *.res}\n\nbegin\n"
            "  Application.Initialize;\n  Application.CreateForm(TMainForm, MainForm);\n"
            "  Application.Run;\nend.\n");
  dir.Write("frmmain.pas",
            "unit frmmain;\n\n{$mode objfpc}{$H+}\n\ninterface\n\nuses\n  Forms, Dbf;\n\n"
            "type\n  TMainForm = class(TForm)\n    DBA: TDbf;\n  end;\n\nvar\n"
            "  MainForm: TMainForm;\n\nimplementation\n\n{$R *.lfm}\n\nend.\n");
  // The long run of F stands for icon data that must not reach the paper. DatabaseName and
  // TableName together lead to data/mybook.dbf. The literal is broken after \x9F because the e
  // that follows would be read as one more hex digit.
  dir.Write(
      "frmmain.lfm",
      "object MainForm: TMainForm\n  Left = 252\n  Caption = 'Adressbuch f\xC3\xBCr Gro\xC3\x9F"
      "e'\n  Icon.Data = {\n    " +
          std::string(64, 'F') +
          "\n    0000}\n  object DBA: TDbf\n    DatabaseName = 'data'\n"
          "    TableName = 'mybook.dbf'\n  end\nend\n");
  // The example's table ends its field list with 0x0A.
  DBaseLayoutDef table;
  table.fields = {{"FIRSTNAME", 'C', 30}, {"EMAIL", 'C', 100}};
  table.end_mark = 0x0A;
  dir.Write("data/mybook.dbf", DBaseBytes(table));

  // The program runs in the temporary folder, so both relative file names resolve there.
  // XDG_CONFIG_HOME points there too, which keeps the user's own settings from changing the
  // output.
  const RunResult r = RunQplPrint(
      {"-q", "--summary", "--include-dfm", "--db-structure", "-o", "out.pdf", "addrbook.lpr"},
      dir.path().string(), {"", {"XDG_CONFIG_HOME=" + dir.path().string()}});
  ASSERT_EQ(r.status, 0) << r.err;

  // The program, its unit, the unit's summary, its form and the table's report.
  const std::string pdf = dir / "out.pdf";
  ASSERT_EQ(PdfInfo(pdf)["Pages"], "5");
  // Joins one page's lines into a single string, so a failed search can show the whole page.
  auto page = [&](int n) {
    std::string text;
    for (const std::string& line : PdfLines(pdf, n)) text += line + "\n";
    return text;
  };
  EXPECT_NE(page(1).find("ADDRBOOK.LPR"), std::string::npos) << page(1);
  EXPECT_NE(page(2).find("[FRMMAIN.PAS"), std::string::npos) << page(2);
  EXPECT_NE(page(3).find("SUMMARY"), std::string::npos) << page(3);
  const std::string form = page(4);
  EXPECT_NE(form.find("FRMMAIN.LFM"), std::string::npos) << form;
  EXPECT_NE(form.find("Adressbuch f\xC3\xBCr Gro\xC3\x9F"
                      "e"),
            std::string::npos)
      << form;
  // The icon's hex lines are replaced by this note; the check after it makes sure that none of
  // them slipped through.
  EXPECT_NE(form.find("The next BitMap Code not printed}"), std::string::npos) << form;
  EXPECT_EQ(form.find("FFFF"), std::string::npos) << form;
  // A row gives the field's number, type, size and name, in the order of the table's field list.
  EXPECT_NE(page(5).find("1 -- String -- 30 -- FIRSTNAME"), std::string::npos) << page(5);
  EXPECT_NE(page(5).find("2 -- String -- 100 -- EMAIL"), std::string::npos) << page(5);
}

}  // namespace
}  // namespace qpl::test
