/*
 * Ties the card to its machine, which must outlive it.
 */
#include "sound_card.h"

namespace pc {

SoundCard::SoundCard(Machine& machine) : machine_(machine) {}

}  // namespace pc
