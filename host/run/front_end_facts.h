// The front ends' own keys and the exit statuses of a run, once: the usage
// text, the page's help and buttons, and the tables in docs/ are made from
// these rows (tools/front_end_table writes the docs' tables).
#pragma once

#include <span>
#include <string_view>

namespace host {

// A key the window or the page keeps for itself: it never reaches the PC.
// A key with two ways of pressing it (Pause or F5) is a row each, so that
// the page can match the keys one by one.
struct FrontEndKey {
  std::string_view name;  // as shown to people: "Ctrl+F12", "F9", "Alt+Enter"
  std::string_view code;  // the DOM KeyboardEvent.code of its main key ("F12", "Enter"); "" if none
  std::string_view modifier;  // "", "Ctrl" or "Alt": held with `code`
  std::string_view
      action;      // what it does, a short phrase: "saves the picture on the screen as a PNG"
  bool in_window;  // the SDL window has it
  bool in_page;    // the web page has it
};
std::span<const FrontEndKey> front_end_keys();

// An exit status a run can end with, besides the program's own exit code
// when it ends by itself.
struct ExitStatus {
  int status;                // the process's exit status
  std::string_view meaning;  // "the program ended as it does"
};
std::span<const ExitStatus> exit_statuses();

}  // namespace host
