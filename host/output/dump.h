// The machine's state at the end of a run, as JSON, for --dump.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "host/run/run_options.h"
#include "platform/core/machine.h"

namespace host {

// What the screen shows for a character code, in UTF-8: code page 437 with
// its graphic characters for 01h-1Fh and 7Fh (0Ah is "◙"); NUL is a blank.
std::string glyph_utf8(std::uint8_t code);

// A byte stream the program wrote (its standard output, typed keys) as UTF-8
// text: printable ASCII as it is, control characters kept as controls, bytes
// from 80h on as their code page 437 characters.
std::string text_utf8(const std::string& bytes);

// A value as compact JSON text, as every JSON file of the programs has it:
// UTF-8 as it is, and every control character in a string but newline,
// return and tab written \u00XX, DEL too (nlohmann alone writes backspace
// and form feed as \b and \f, and DEL as it is). Bytes that are not UTF-8
// are replaced, never thrown at the user.
std::string json_text(const nlohmann::ordered_json& value);

// Registers, DAC, BIOS data, both text pages, standard output, the keyboard
// vector and buffer.
std::string machine_state_json(pc::Machine& machine, const RunResult& result,
                               pc::FarPtr vector_09_at_boot);

}  // namespace host
