// make_manual man PROGRAM VERSION | make_manual completion PROGRAM
//
// Writes to standard output the manual page (roff) or the bash completion of
// the installed command kestravo-PROGRAM, both made from the option table
// that makes --help (host/run/options.cpp), so the three never disagree.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "host/run/programs.h"
#include "host/run/run_options.h"

namespace {

// A line of text as roff shows it: backslashes and hyphens escaped, and a
// line that would begin with a control character kept as text.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// The paragraphs of --help after its list of options (the window's keys, the
// signals, the exit status): the text after the second blank line.
std::string_view usage_notes(const std::string& usage) {
  const auto header_end = usage.find("\n\n");
  const auto options_end = usage.find("\n\n", header_end + 2);
  if (options_end == std::string::npos) return {};
  return std::string_view(usage).substr(options_end + 2);
}

// Each paragraph of `notes` as roff paragraphs under NOTES, the exit
// status's under a section of its own.
void write_notes(std::ostream& out, std::string_view notes) {
  out << ".SH NOTES\n";
  bool first = true;
  while (!notes.empty()) {
    const auto end = notes.find("\n\n");
    std::string_view paragraph = notes.substr(0, end);
    notes.remove_prefix(end == std::string_view::npos ? notes.size() : end + 2);
    if (paragraph.starts_with("Exit status: ")) {
      out << ".SH \"EXIT STATUS\"\n";
      paragraph.remove_prefix(13);
      first = true;
    }
    if (!first) out << ".PP\n";
    first = false;
    while (!paragraph.empty()) {
      const auto line_end = paragraph.find('\n');
      out << roff(paragraph.substr(0, line_end)) << "\n";
      paragraph.remove_prefix(line_end == std::string_view::npos ? paragraph.size() : line_end + 1);
    }
  }
}

void write_manual(std::ostream& out, const host::ProgramInfo& program, std::string_view version) {
  const std::string command = std::string("kestravo-") + program.name;
  const std::string usage = host::usage_text(program, command);
  // The second line of --help says what the command does.
  const auto first_end = usage.find('\n');
  const std::string summary =
      usage.substr(first_end + 1, usage.find('\n', first_end + 1) - first_end - 1);
  out << ".TH " << roff(command) << " 1 \"\" \"kestravo " << version << "\" \"KESTRAVO\"\n"
      << ".SH NAME\n"
      << roff(command) << " \\- " << program.name << ", a program of the demo group KESTRAVO, "
      << "on an emulated PC\n"
      << ".SH SYNOPSIS\n"
      << ".B " << roff(command) << "\n[\\fIoptions\\fR] [\\fIprogram arguments\\fR]\n"
      << ".SH DESCRIPTION\n"
      << roff(summary) << "\n"
      << ".SH OPTIONS\n";
  for (const host::OptionHelp& option : host::option_help()) {
    out << ".TP\n.B " << roff(option.name);
    if (!option.value.empty()) out << " \\fI" << roff(option.value) << "\\fR";
    out << "\n";
    std::string_view help = option.help;
    while (!help.empty()) {
      const auto end = help.find('\n');
      out << roff(help.substr(0, end)) << "\n";
      help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
    }
  }
  write_notes(out, usage_notes(usage));
  out << ".SH FILES\n"
      << ".TP\n.I $XDG_CONFIG_HOME/kestravo/kestravo.conf\n"
      << "The settings read before the command line (by default\n"
      << ".IR ~/.config/kestravo/kestravo.conf ):\n"
      << "one\n.I key = value\na line, the keys filter, scale, fullscreen (yes or no), volume,\n"
      << "machine and captures, as the options of those names take them; lines\n"
      << "starting with # are comments. Nothing writes it but the user.\n"
      << ".TP\n.I /usr/share/kestravo/\n"
      << "The show's data files, found from the program's own place; \\fB\\-\\-data\\fR wins.\n"
      << ".TP\n.I /usr/lib/<multiarch>/kestravo/\n"
      << "The window and video modules, loaded from there only.\n"
      << ".SH \"SEE ALSO\"\n";
  bool first = true;
  for (const char* other : {"intro", "infoview", "testcard"}) {
    if (std::string_view(other) == program.name) continue;
    out << (first ? "" : ",\n") << ".BR kestravo\\-" << other << " (1)";
    first = false;
  }
  out << "\n";
}

// The completion: the options, and for those that take a file or a folder
// the names on the disk.
void write_completion(std::ostream& out, const host::ProgramInfo& program) {
  const std::string command = std::string("kestravo-") + program.name;
  std::string function = "_kestravo_" + std::string(program.name);
  std::string options, with_value;
  for (const host::OptionHelp& option : host::option_help()) {
    if (!options.empty()) options += ' ';
    options += option.name;
    if (option.value.empty()) continue;
    if (!with_value.empty()) with_value += '|';
    with_value += option.name;
  }
  out << "# bash completion for " << command << " (made from its --help)\n"
      << function << "() {\n"
      << "  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  case \"$previous\" in\n"
      << "    --filter) COMPREPLY=($(compgen -W 'sharp integer smooth' -- \"$current\")); return "
         ";;\n"
      << "    --machine) COMPREPLY=($(compgen -W \"list $(" << command
      << " --machine list 2>/dev/null | cut -d' ' -f1)\" -- \"$current\")); return ;;\n"
      << "    --data|--captures) COMPREPLY=($(compgen -d -- \"$current\")); return ;;\n"
      << "    " << with_value << ") COMPREPLY=($(compgen -f -- \"$current\")); return ;;\n"
      << "  esac\n"
      << "  COMPREPLY=($(compgen -W '" << options << "' -- \"$current\"))\n"
      << "}\n"
      << "complete -F " << function << " " << command << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 2 ? argv[1] : "";
  const host::ProgramInfo* program = argc > 2 ? host::program_named(argv[2]) : nullptr;
  if (program == nullptr ||
      !((what == "man" && argc == 4) || (what == "completion" && argc == 3))) {
    std::fputs("usage: make_manual man PROGRAM VERSION | make_manual completion PROGRAM\n", stderr);
    return 2;
  }
  if (what == "man") {
    write_manual(std::cout, *program, argv[3]);
  } else {
    write_completion(std::cout, *program);
  }
  return std::cout.flush() ? 0 : 1;
}
