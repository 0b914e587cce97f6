/*
 * Exposes the intro sequence as the unmangled C symbol kestravo_program.
 */
#include "intro/sequence.h"

extern "C" void kestravo_program() { intro::IntroProgram(); }
