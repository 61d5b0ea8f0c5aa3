#pragma once
// The print options the main window's check boxes show (TForm1::CheckBoxOf).

namespace qpl {

// In the order of their check boxes, CheckBox1 to CheckBox6.
enum class PrintOption { IncludeDfm, Boxed, Numbered, Summary, DbStructure, Form };

}  // namespace qpl
