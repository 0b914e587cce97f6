// Placeholder until the sprite loader and drawer are built.
#include "intro/sprite.h"

pc::rtl::HeapBlock LogoSprite;

void LoadSprite(const std::string&, pc::rtl::HeapBlock&) {}
void DrawSprite(std::uint16_t, std::int16_t, const pc::rtl::HeapBlock&) {}
