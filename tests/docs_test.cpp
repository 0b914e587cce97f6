// The README and docs/: the tables made from the program's own tables
// (tools/doc_tables.h) are as the program has them now, and every link and
// every doc or script a page names is there.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/doc_tables.h"

namespace {

namespace fs = std::filesystem;

// Reads the README and the pages of docs/ as plain text and holds them against the program's
// tables and the files on disk. Pages are listed by paths relative to the sources, which keeps
// failure messages short, and are joined to the source folder again for reading. The table tests
// compare the text between a table's markers with a newly made table. The link tests search with
// regular expressions, one in the prose without code blocks and one in the whole page.
const fs::path kSources = SOURCE_DIR;

// A file that cannot be opened comes back as an empty string, not as a failure. Binary mode leaves
// the line ends as they are on disk.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

// README.md and every page of docs/, relative to the sources.
std::vector<fs::path> doc_pages() {
  std::vector<fs::path> pages = {"README.md"};
  // Looks at docs/ itself and not at folders inside it; the order of the pages is not fixed, and
  // no test depends on it.
  for (const fs::directory_entry& entry : fs::directory_iterator(kSources / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(fs::relative(entry.path(), kSources));
  }
  return pages;
}

TEST(DocTables, EveryDocHoldsTheTablesAsTheProgramMakesThem) {
  std::map<std::string_view, int> found;
  for (const fs::path& page : doc_pages()) {
    const std::string text = read_text(kSources / page);
    for (const doc_tables::MadeTable& table : doc_tables::made_tables()) {
      const std::optional<std::string> held = doc_tables::table_in(text, table.name);
      if (!held) {
        // table_in gives nothing both for a page without the table and for one that never ends it.
        // The opening marker tells the two apart, and only the second is a failure.
        EXPECT_EQ(text.find("<!-- " + std::string(table.name) + " -->"), std::string::npos)
            << page << " begins the " << table.name << " table and never ends it";
        continue;
      }
      ++found[table.name];
      EXPECT_EQ(*held, table.make())
          << page << ": the " << table.name << " table is not the program's; "
          << "build/release/tools/doc_tables " << page.string() << " writes it again";
    }
  }
  for (const doc_tables::MadeTable& table : doc_tables::made_tables()) {
    // A table that no page held gets its entry here, with the count 0, and so fails.
    EXPECT_GT(found[table.name], 0) << "no doc holds the " << table.name << " table";
  }
}

TEST(DocTables, ATableIsWrittenBetweenItsOwnMarkersAlone) {
  const std::string doc =
      "Before.\n<!-- exit statuses -->\n| old |\n<!-- end of exit statuses -->\n"
      "Between.\n<!-- options -->\n| kept |\n<!-- end of options -->\nAfter.\n";
  const std::optional<std::string> written =
      doc_tables::with_table(doc, "exit statuses", "| new |\n");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written,
            "Before.\n<!-- exit statuses -->\n| new |\n<!-- end of exit statuses -->\n"
            "Between.\n<!-- options -->\n| kept |\n<!-- end of options -->\nAfter.\n");
  EXPECT_EQ(doc_tables::table_in(*written, "exit statuses"), "| new |\n");
  EXPECT_EQ(doc_tables::table_in(*written, "options"), "| kept |\n");

  // Without its own pair of markers in the right order a table has no known extent, so it is
  // neither read nor written.
  const struct {
    const char* what;
    std::string doc;
  } unmarked[] = {
      {"no markers", "Just text.\n"},
      {"no end", "<!-- exit statuses -->\n| old |\n"},
      {"the end before the beginning", "<!-- end of exit statuses -->\n<!-- exit statuses -->\n"},
      {"another table's end", "<!-- exit statuses -->\n| old |\n<!-- end of options -->\n"},
  };
  for (const auto& c : unmarked) {
    EXPECT_FALSE(doc_tables::table_in(c.doc, "exit statuses")) << c.what;
    EXPECT_FALSE(doc_tables::with_table(c.doc, "exit statuses", "| new |\n")) << c.what;
  }
}

// A heading's anchor as the code host makes it: lower case, punctuation
// dropped, spaces as hyphens.
std::string anchor_of(std::string_view heading) {
  std::string anchor;
  for (const char c : heading) {
    // isalnum and tolower are undefined for negative values, which a plain char may hold for the
    // bytes of non-ASCII letters.
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 80h up are kept, so UTF-8 letters stay whole. "The --text option (new)" becomes
    // "the---text-option-new": the space and the two hyphens stand side by side.
    if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_') {
      anchor += char(std::tolower(byte));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of a page's headings, outside its code blocks.
std::set<std::string> anchors_in(const std::string& text) {
  // Headings with the same text share one entry; no numbered variants are made for the repeated
  // ones.
  std::set<std::string> anchors;
  std::istringstream lines(text);
  bool in_code = false;
  for (std::string line; std::getline(lines, line);) {
    // Keeps a shell comment such as "# build" in a code block from counting as a heading.
    if (line.starts_with("```")) in_code = !in_code;
    if (in_code || !line.starts_with('#')) continue;
    // For "## Exit statuses" title is 2, and the text from 3 on gives "exit-statuses". "#word"
    // without a space and a line of nothing but # are no headings.
    const auto title = line.find_first_not_of('#');
    if (title == std::string::npos || line[title] != ' ') continue;
    anchors.insert(anchor_of(line.substr(title + 1)));
  }
  return anchors;
}

// The page without its code blocks (fenced, or indented by four spaces),
// where a link is an example and not a link.
std::string prose_of(const std::string& text) {
  std::string prose;
  std::istringstream lines(text);
  bool in_code = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) {
      in_code = !in_code;
      continue;
    }
    // List text indented by four spaces or more is left out too, along with its links.
    if (in_code || line.starts_with("    ")) continue;
    prose += line + "\n";
  }
  return prose;
}

TEST(DocLinks, EveryLinkLeadsToAFileAndItsHeading) {
  // Takes what stands between "](" and ")" if it holds no space, so a link with a title in quotes
  // is not matched.
  const std::regex link(R"(\]\(([^)\s]+)\))");
  for (const fs::path& page : doc_pages()) {
    // Kept in a variable because the matches point into the string while the loop runs.
    const std::string prose = prose_of(read_text(kSources / page));
    for (auto match = std::sregex_iterator(prose.begin(), prose.end(), link);
         match != std::sregex_iterator(); ++match) {
      const std::string target = (*match)[1];
      if (target.starts_with("http://") || target.starts_with("https://") ||
          target.starts_with("mailto:")) {
        continue;
      }
      const auto hash = target.find('#');
      const std::string file = target.substr(0, hash);
      // "#keys" alone means the page itself. Other targets start from the page's own folder, so
      // "../README.md" in a page of docs/ leads to the one at the top.
      const fs::path path = file.empty() ? kSources / page : kSources / page.parent_path() / file;
      if (!fs::exists(path)) {
        ADD_FAILURE() << page << " links to " << target << ", which is not there";
        continue;
      }
      // In "window.md#keys" the hash is at 9 and "keys" is looked up; a link without one needs
      // only the file.
      if (hash == std::string::npos) continue;
      const std::set<std::string> anchors = anchors_in(read_text(path));
      EXPECT_TRUE(anchors.count(target.substr(hash + 1)))
          << page << " links to " << target << ", a heading that is not there";
    }
  }
}

// "docs/window.md" or "scripts/run-show.sh" in a page's text, linked or not.
TEST(DocLinks, EveryDocAndScriptAPageNamesIsThere) {
  // The character before the name may not be a letter, digit, underscore, slash, dot or hyphen, so
  // "../docs/a.md" is not taken for a path from the top. Group 1 leaves that character out.
  const std::regex named(R"((?:^|[^\w/.-])((?:docs/[\w-]+\.md)|(?:scripts/[\w-]+\.(?:sh|py))))");
  for (const fs::path& page : doc_pages()) {
    // The whole page is searched, since a command in a code block should name an existing script
    // too.
    const std::string text = read_text(kSources / page);
    for (auto match = std::sregex_iterator(text.begin(), text.end(), named);
         match != std::sregex_iterator(); ++match) {
      const std::string name = (*match)[1];
      // These names count from the top of the sources, whichever page they stand in.
      EXPECT_TRUE(fs::exists(kSources / name))
          << page << " names " << name << ", which is not there";
    }
  }
}

}  // namespace
