// Writes the tables made from the program's own tables (tools/doc_tables.h)
// into the docs that hold their markers, or prints them without a doc named.
//
//   doc_tables [DOC.md...]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/doc_tables.h"

namespace {

bool write_tables_into(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "doc_tables: cannot read %s\n", path.c_str());
    return false;
  }
  std::string text = whole.str();
  bool found = false;
  for (const doc_tables::MadeTable& table : doc_tables::made_tables()) {
    if (std::optional<std::string> updated =
            doc_tables::with_table(text, table.name, table.make())) {
      text = std::move(*updated);
      found = true;
    }
  }
  if (!found) {
    std::fprintf(stderr, "doc_tables: %s holds no table's markers\n", path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    for (const doc_tables::MadeTable& table : doc_tables::made_tables()) {
      std::printf("<!-- %.*s -->\n%s\n", int(table.name.size()), table.name.data(),
                  table.make().c_str());
    }
    return 0;
  }
  bool written = true;
  for (int i = 1; i < argc; ++i) written = write_tables_into(argv[i]) && written;
  return written ? 0 : 1;
}
