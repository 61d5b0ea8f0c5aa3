#pragma once
// The print options a listing reads: the check boxes of the window, the flags
// of qpl-print.

namespace qpl {

// In the order of their check boxes, CheckBox1 to CheckBox6.
enum class PrintOption { IncludeDfm, Boxed, Numbered, Summary, DbStructure, Form };

}  // namespace qpl
