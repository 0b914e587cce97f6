// The test card: a small guest program that shows what the PC's VGA can do,
// for people and tests to see that the machine is right.
#pragma once

namespace testcard {

// The 256 characters and 256 attributes in text mode, then mode 13h with DAC
// colour bars changed on every scan line, a split screen by line compare and
// a band stretched by Offset changes; ends in mode 03h with exit code 0.
void RunTestcard();

}  // namespace testcard
