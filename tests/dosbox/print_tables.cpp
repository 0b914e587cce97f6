// Prints the scroller's tables as the intro computes them at start, in the
// text TABLES.EXE writes on a real-mode PC: CylinderTable's entries 0-179 on
// one line, RowStepTable's 1-179 (the ones the scroller uses) on the next,
// in decimal, separated by spaces, each line ending in CR LF.
#include <cstdint>
#include <cstdio>

#include "intro/scroller.h"

namespace {

void print_entries(const std::uint16_t* table, int first, int last) {
  for (int i = first; i <= last; ++i) std::printf(i == first ? "%u" : " %u", unsigned(table[i]));
  std::printf("\r\n");
}

}  // namespace

int main() {
  intro::BuildCylinderTables();
  print_entries(intro::CylinderTable, 0, 179);
  print_entries(intro::RowStepTable, 1, 179);
  return 0;
}
