// The emulated Sound Blaster-style card: its digitised output in virtual time.
#pragma once

#include "machine.h"

namespace pc {

class SoundCard {
 public:
  explicit SoundCard(Machine& machine);

 private:
  Machine& machine_;
};

}  // namespace pc
