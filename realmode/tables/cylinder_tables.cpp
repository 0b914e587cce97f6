// The native twin of TABLES.EXE: writes the scroller's tables as the
// real-mode program does, byte for byte.
#include <cstdio>

#include "realmode/tables/tables_text.h"

int main() {
  const std::string text = real_mode::cylinder_tables_text();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
