#pragma once
// The table component: opens a table file by its path and lists its fields.
// The reader is chosen by the extension as the classic engine did (".DBF" dBase,
// anything else Paradox); content that is not of that format is an EDatabaseError.

#include <memory>
#include <string>
#include <vector>

namespace qpl {

enum TFieldType {
  ftUnknown = 0, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
  ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
  ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary
};

struct TField {
  TFieldType DataType = ftUnknown;
  int DisplayWidth = 10;
  std::string DisplayLabel;  // 8-bit text (Windows-1252)
};

class TTable {
 public:
  std::string TableName;
  // Opening reads the field list; a failure is an EDatabaseError and leaves the
  // table closed. Closing drops the field list.
  void SetActive(bool active);
  bool Active() const { return active_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const TField& Fields(int i) const { return fields_.at(static_cast<std::size_t>(i)); }

 private:
  bool active_ = false;
  std::vector<TField> fields_;
};

}  // namespace qpl
