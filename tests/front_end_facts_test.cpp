// The front ends' keys and exit statuses: rows the page can match a key
// event against one by one, and statuses the runner really returns.
#include "host/run/front_end_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "host/run/run_options.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

TEST(FrontEndKeys, EachRowIsOneKeyOfAFrontEndWithANameMadeOfItsKeys) {
  std::set<std::string_view> names;
  std::set<std::pair<std::string_view, std::string_view>> keys;
  for (const host::FrontEndKey& key : host::front_end_keys()) {
    EXPECT_TRUE(names.insert(key.name).second) << key.name << " twice";
    EXPECT_TRUE(keys.insert({key.modifier, key.code}).second) << key.name << ": its keys twice";
    EXPECT_TRUE(key.in_window || key.in_page) << key.name << " is in no front end";
    EXPECT_FALSE(key.action.empty()) << key.name;
    EXPECT_TRUE(key.modifier.empty() || key.modifier == "Ctrl" || key.modifier == "Alt")
        << key.name << ": modifier " << key.modifier;
    // What people read names the keys the page matches.
    ASSERT_FALSE(key.code.empty()) << key.name;
    const std::string shown = key.modifier.empty()
                                  ? std::string(key.code)
                                  : std::string(key.modifier) + "+" + std::string(key.code);
    EXPECT_EQ(key.name, shown);
  }
}

// --help lists the window's keys and the exit statuses from the rows: a
// line each, "  NAME  what it does", the page's own keys left out.
TEST(FrontEndKeys, TheUsageTextListsTheWindowsKeysAndTheExitStatuses) {
  const std::string usage = host::usage_text(program(SpinForever));
  // A row's line: the label, spaces, and the first words of what it says.
  const auto has_line = [&usage](std::string_view label, std::string_view words) {
    const std::string start = "\n  " + std::string(label) + " ";
    for (auto at = usage.find(start); at != std::string::npos; at = usage.find(start, at + 1)) {
      const auto text = usage.find_first_not_of(' ', at + start.size());
      if (usage.compare(text, 12, words.substr(0, 12)) == 0) return true;
    }
    return false;
  };
  for (const host::FrontEndKey& key : host::front_end_keys()) {
    EXPECT_EQ(has_line(key.name, key.action), key.in_window) << key.name;
  }
  for (const host::ExitStatus& row : host::exit_statuses()) {
    EXPECT_TRUE(has_line(std::to_string(row.status), row.meaning)) << row.status;
  }
}

const host::ExitStatus* find_status(int status) {
  const auto rows = host::exit_statuses();
  const auto found = std::find_if(rows.begin(), rows.end(), [status](const host::ExitStatus& row) {
    return row.status == status;
  });
  return found == rows.end() ? nullptr : &*found;
}

TEST(ExitStatuses, EachIsOnceAndWithinWhatAProcessCanReturn) {
  std::set<int> statuses;
  for (const host::ExitStatus& row : host::exit_statuses()) {
    EXPECT_TRUE(statuses.insert(row.status).second) << row.status << " twice";
    EXPECT_GE(row.status, 0);
    EXPECT_LE(row.status, 255);
    EXPECT_FALSE(row.meaning.empty()) << row.status;
  }
}

// The statuses a run ends with, as the command line returns them, are rows.
TEST(ExitStatuses, TheRunsEndingsAreRows) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    void (*entry)();
    int status;
  } cases[] = {
      {"a bad option", {"--headless", "--no-such-option"}, SpinForever, host::kUsageStatus},
      {"--frames", {"--headless", "--frames", "3"}, SpinForever, host::kFrameLimitStatus},
      {"a shot never reached",
       {"--headless", "--shot", "99:" + (scratch_directory() / "never.png").string()},
       WriteDacAndCrtc,
       host::kOutputFailedStatus},
      {"the program's end", {"--headless"}, WriteDacAndCrtc, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = run_command_line(c.arguments, c.entry, nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(find_status(status), nullptr) << status << " is no row";
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_NE(find_status(128 + signal_number), nullptr) << "signal " << signal_number;
  }
  EXPECT_NE(find_status(host::kNoDisplayStatus), nullptr);
}

}  // namespace
