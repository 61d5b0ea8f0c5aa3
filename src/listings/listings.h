#pragma once
// The listings, one file each in src/listings: unit (with its summary), text,
// project, Lazarus program and package, form file and table structure. Each one
// reads its file and drives the listing engine it is built on.

#include <string>
#include <string_view>
#include <vector>

#include "engine/listing_engine.h"
#include "formats/table.h"
#include "listings/uses_clause.h"

namespace qpl {

class Listings : public ListingEngine {
 public:
  // table: the table the table structure report opens; it must outlive this.
  Listings(const ListingServices& services, const ListingLists& lists, TTable& table,
           const ListingOptions& options, ListingSink& sink)
      : ListingEngine(services, lists, options, sink), Table1(table) {}

  // As ListingEngine::BeginCommand, no form listing under way.
  void BeginCommand(const std::string& file, const std::string& shown_as, int first_running_page);

  void PrintUnit();
  void PrintSourceLine();
  void ScanDeclarations();
  void ScanDeclarationTokens();
  void PrintSummary();
  // Entry i of a work list as the summary prints it: "<line number> - <line>" for
  // a line added with its number, the text alone for any other.
  static std::string ListEntry(const TStrings& list, int i);
  void PrintTextFile();
  void PrintProject();
  void ExtractUnitName();
  void PrintLazarusProject();
  void PrintPackage();
  void PrintFormFile();
  void ListFormFile();
  void PrintTableStructure();

  TTable& Table1;

 private:
  void PrintClauseProject(std::string_view keyword);
  void PrintUnitList(const std::vector<std::string>& titles);
  // Sets the status line to a form listing's failure and tells the sink.
  void FormFailed(std::string message, CommandOutcome outcome);

  // Whose form the form listing prints: the unit's display name, empty for a
  // form chosen as such; and whether the unit is one of a project's.
  std::string form_unit_;
  bool in_unit_walk_ = false;
  // The comment the project line read last ended inside.
  OpenComment project_comment_ = OpenComment::kNone;
};

}  // namespace qpl
