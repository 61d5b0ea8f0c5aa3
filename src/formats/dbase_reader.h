#pragma once
// The header of a dBase table (.DBF): dBase III to 5, dBase 7, FoxPro 2 and
// Visual FoxPro. Only the header is read; the memo file is never opened.
//
//   0      version byte (the flavour, and whether a memo file belongs to it)
//   4..7   record count          8..9   header length     10..11 record length
//   29     language driver (the code page of the names)
//   32     field descriptors of 32 bytes (dBase 7: from 68, of 48 bytes), each
//          name, type letter, length, decimals; the list ends with 0x0D (0x0A
//          from some tools) or where the header ends.

#include "formats/table_layout.h"

namespace qpl {

// The columns of a dBase table; damaged or foreign content is an EDatabaseError
// whose message says what is wrong (the caller adds the table's name).
TableLayout ReadDBaseLayout(const TableBytes& bytes);

// The code page that a dBase language driver byte stands for; 0 when the byte
// names none (the names are then taken as Windows-1252).
int DBaseCodePage(unsigned char language_driver);

}  // namespace qpl
