// The text rolling over a lit cylinder.
#pragma once

#include <string>

// Rolls the lines of the named text file until Escape or Space is down.
void RunScroller(const std::string& FileName);
