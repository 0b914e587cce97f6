// The docs' tables of the front ends' keys (host/run/front_end_facts.h), the
// exit statuses and the options (host/run/options.cpp), as markdown.
#include "tools/doc_tables.h"

#include "host/run/front_end_facts.h"
#include "host/run/run_options.h"

namespace doc_tables {

namespace {

// Text as one cell of a markdown table: on one line, its bars escaped, and
// outside a code span its angle brackets too, which would read as HTML.
std::string cell(std::string_view text, bool in_code = false) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') {
      shown += ' ';
    } else if (c == '|') {
      shown += "\\|";
    } else if (c == '<' && !in_code) {
      shown += "&lt;";
    } else if (c == '>' && !in_code) {
      shown += "&gt;";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string front_end_key_table() {
  std::string text = "| key | window | page | what it does |\n|---|---|---|---|\n";
  for (const host::FrontEndKey& key : host::front_end_keys()) {
    text += "| " + cell(key.name) + " | " + (key.in_window ? "yes" : "no") + " | " +
            (key.in_page ? "yes" : "no") + " | " + cell(key.action) + " |\n";
  }
  return text;
}

std::string exit_status_table() {
  std::string text = "| status | when |\n|---|---|\n";
  for (const host::ExitStatus& status : host::exit_statuses()) {
    text += "| " + std::to_string(status.status) + " | " + cell(status.meaning) + " |\n";
  }
  return text;
}

std::string option_table() {
  std::string text = "| option | what it does |\n|---|---|\n";
  for (const host::OptionHelp& option : host::option_help()) {
    text.append("| `").append(option.name);
    if (!option.value.empty()) text.append(" ").append(cell(option.value, true));
    text.append("` | ").append(cell(option.help)).append(" |\n");
  }
  return text;
}

constexpr MadeTable kMadeTables[] = {
    {"front end keys", front_end_key_table},
    {"exit statuses", exit_status_table},
    {"options", option_table},
};

std::string begin_marker(std::string_view name) { return "<!-- " + std::string(name) + " -->\n"; }

std::string end_marker(std::string_view name) {
  return "<!-- end of " + std::string(name) + " -->";
}

// Where the table of `name` begins and ends in `doc`.
struct Place {
  std::size_t begin = 0, end = 0;
};

std::optional<Place> place_in(std::string_view doc, std::string_view name) {
  const std::string begin = begin_marker(name);
  const auto at = doc.find(begin);
  if (at == std::string_view::npos) return std::nullopt;
  const auto end = doc.find(end_marker(name), at);
  if (end == std::string_view::npos) return std::nullopt;
  return Place{at + begin.size(), end};
}

}  // namespace

std::span<const MadeTable> made_tables() { return kMadeTables; }

std::optional<std::string> table_in(std::string_view doc, std::string_view name) {
  const std::optional<Place> place = place_in(doc, name);
  if (!place) return std::nullopt;
  return std::string(doc.substr(place->begin, place->end - place->begin));
}

std::optional<std::string> with_table(std::string_view doc, std::string_view name,
                                      std::string_view table) {
  const std::optional<Place> place = place_in(doc, name);
  if (!place) return std::nullopt;
  return std::string(doc.substr(0, place->begin)) + std::string(table) +
         std::string(doc.substr(place->end));
}

}  // namespace doc_tables
