// The scroller's tables as text, the same from the real-mode TABLES.EXE and
// the native cylinder_tables tool, so that the two builds' real-number
// arithmetic can be compared: CylinderTable[0..179] on the first line,
// RowStepTable[1..179] on the second, decimal, space separated, each line
// ended by CR LF as DOS text is.
#pragma once

#include <string>

namespace real_mode {

// Builds the tables (intro::BuildCylinderTables) and writes them out.
std::string cylinder_tables_text();

}  // namespace real_mode
