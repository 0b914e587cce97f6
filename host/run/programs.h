// The programs the front ends run: the one list of them, in the order the
// page offers them.
#pragma once

#include <span>
#include <string_view>

#include "host/run/run_options.h"

namespace host {

std::span<const ProgramInfo> programs();
// The program of that name, or nullptr.
const ProgramInfo* program_named(std::string_view name);

}  // namespace host
