// The tables in docs/ that are made from the program's own tables: each
// stands in a doc between the lines "<!-- NAME -->" and "<!-- end of NAME -->",
// and tools/doc_tables writes it there again when its rows change.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace doc_tables {

// A table a doc holds, by the name of its markers.
struct MadeTable {
  std::string_view name;  // "front end keys": "<!-- front end keys -->"
  std::string (*make)();  // the table as markdown, a line a row
};
// The front ends' keys, the exit statuses and the options.
std::span<const MadeTable> made_tables();

// The lines between the markers of `name` in `doc`; none without both.
std::optional<std::string> table_in(std::string_view doc, std::string_view name);
// `doc` with `table` between the markers of `name`; none without both.
std::optional<std::string> with_table(std::string_view doc, std::string_view name,
                                      std::string_view table);

}  // namespace doc_tables
