/*
 * Exposes the infoview viewer as the unmangled C symbol kestravo_program.
 */
#include "infoview/viewer.h"

extern "C" void kestravo_program() { infoview::InfoviewProgram(); }
