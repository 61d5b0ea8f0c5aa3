#pragma once
// The header of a Paradox table (.DB), levels 3.0 to 7.0, read through pxlib.
//
// pxlib trusts what it reads: a header cut short is read from stale buffers,
// a data block chain that loops back never ends, and a failed open leaves a
// freed index behind. So the header is checked here first, byte by byte, and
// pxlib then reads it through a read-only stream with a bound on its seeks.
//
//   0x00 record size   0x02 header size   0x04 file type (0 or 2 for a table)
//   0x05 block size in KB   0x0C file blocks   0x0E first block
//   0x21 field count   0x25 encryption   0x39 file version (3 = 3.0 .. 12 = 7.0)
//   from level 4.0 a data header at 0x58: encryption at 0x5C, code page at 0x6A
//   then (at 0x58 or 0x78): per field type byte and size byte, a pointer,
//   per field a pointer, the table name (79 bytes, 261 at level 7.0), the
//   field names, each ending in a zero byte.
//   Data block n starts at header size + (n - 1) * block size with its next
//   block number, its previous block number and its data size.

#include "formats/table_layout.h"

namespace qpl {

// The columns of a Paradox table; damaged or foreign content is an
// EDatabaseError whose message says what is wrong (the caller adds the table's
// name).
TableLayout ReadParadoxLayout(const TableBytes& bytes);

// The field type a Paradox type byte stands for; false for a byte no level uses.
bool ParadoxFieldType(unsigned char type_byte, TFieldType* type);

}  // namespace qpl
