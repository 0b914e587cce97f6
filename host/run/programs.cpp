/*
 * Keeps the fixed table of guest programs and finds an entry by its exact, case-sensitive name.
 */
#include "host/run/programs.h"

#include "infoview/viewer.h"
#include "intro/sequence.h"
#include "testcard/testcard.h"

namespace host {

namespace {

constexpr ProgramInfo kPrograms[] = {
    {"intro", intro::IntroProgram},
    {"infoview", infoview::InfoviewProgram},
    {"testcard", testcard::RunTestcard},
};

}  // namespace

std::span<const ProgramInfo> programs() { return kPrograms; }

const ProgramInfo* program_named(std::string_view name) {
  for (const ProgramInfo& program : kPrograms) {
    // The table has static storage, so the pointer stays valid for the whole process.
    if (name == program.name) return &program;
  }
  return nullptr;
}

}  // namespace host
