// Placeholder until the scroller is built: waits for Escape or Space.
#include "intro/scroller.h"

#include "display/keyboard.h"
#include "intro/sequence.h"

void RunScroller(const std::string&) {
  while (!KeyTable[kScanEscape] && !KeyTable[kScanSpace]) WaitVerticalRetrace();
}
