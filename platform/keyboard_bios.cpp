#include "keyboard_bios.h"

#include "realmode.h"

namespace pc {

KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine) {
  handler_ = machine_.register_native_handler("bios keyboard", [] {});
  machine_.set_vector(0x09, handler_);
}
bool KeyboardBios::key_waiting() const { return false; }
void KeyboardBios::type_ahead(const std::string&) {}
std::string KeyboardBios::buffered_text() const { return {}; }

bool bios_key_waiting() { return current_machine().keyboard_bios().key_waiting(); }

}  // namespace pc
