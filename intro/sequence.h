// The intro's sequence of stages, its exit and its frame pacer.
#pragma once

#include <cstdint>

namespace intro {

// 1 from the first step of ExitIntro on; while it is 1 the abort key is ignored.
extern std::uint8_t Exiting;

// The program: the start-up step both programs share, then RunIntro.
void IntroProgram();
[[noreturn]] void RunIntro();
[[noreturn]] void ExitIntro();
// Returns when the current or next vertical retrace ends, unless right Shift
// is down at either edge of it, which enters ExitIntro instead.
void WaitVerticalRetrace();

}  // namespace intro
