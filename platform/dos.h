// DOS: interrupt vectors, terminate, the memory allocator, files in the
// current directory, console output, and the prompt around a program's run.
#pragma once

#include <cstdint>
#include <string>

#include "machine.h"

namespace pc {

class Dos {
 public:
  explicit Dos(Machine& machine);

  // The DOS screen before the run: a prompt with the command being run.
  void show_prompt_with_command(const std::string& command);
  // After the program: DOS prints its prompt again below the program's output.
  void show_prompt_after_run();
  const std::string& standard_output() const { return standard_output_; }
  void write_standard_output(const std::string& text);

 private:
  Machine& machine_;
  std::string standard_output_;
};

}  // namespace pc
