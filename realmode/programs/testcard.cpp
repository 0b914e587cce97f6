/*
 * Exposes the test card as the unmangled C symbol kestravo_program.
 */
#include "testcard/testcard.h"

extern "C" void kestravo_program() { testcard::RunTestcard(); }
