// The main of each native program: the build compiles it once per program,
// with KESTRAVO_PROGRAM naming it ("intro").
#include "host/run/programs.h"
#include "host/run/runner.h"

int main(int argc, char** argv) {
  return host::run_program(argc, argv, *host::program_named(KESTRAVO_PROGRAM));
}
