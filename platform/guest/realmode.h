// The real-mode API through which guest programs reach the PC they run on:
// port and memory access, the interrupt flag, far calls, and the BIOS and DOS
// services, each a typed function named after the service.
//
// Two PCs provide it. On the emulated PC (platform/guest/realmode_emulated.h)
// every call acts on the machine a runner has switched on; on a real PC
// (realmode/guest/realmode_inline.h, the build with KESTRAVO_REAL_MODE) the
// primitives are the processor's own instructions and the services its BIOS
// and DOS behind INT. Each defines, inline and with the same signatures:
//   in_byte, in_word, out_byte, out_word  ports
//   wait_port_bits(port, mask, wanted)    `while ((in_byte(port) & mask) != wanted) {}`,
//                                         returning how many reads it made
//   read_byte, read_word, write_byte, write_word   memory at segment:offset
//   cli, sti                              the interrupt flag
//   cpu_registers, far_call               a far call with AX, BX, CX, DX, SI, DI and
//                                         ES as cpu_registers() holds them, the results
//                                         stored back there
//   code_address(name, routine)           the far address an interrupt vector holds
//                                         for the routine to be entered by the interrupt
#pragma once

#include <cstdint>
#include <string>

#include "platform/guest/types.h"

#if defined(KESTRAVO_REAL_MODE)
#include "realmode/guest/realmode_inline.h"
#else
#include "platform/guest/realmode_emulated.h"
#endif

namespace pc {

// --- video BIOS, interrupt 10h ---------------------------------------------
std::uint8_t bios_get_video_mode();                             // function 0Fh: AL
void bios_set_video_mode(std::uint8_t mode);                    // function 00h
void bios_set_cursor(std::uint8_t column, std::uint8_t row);    // function 02h, page 0
void bios_get_cursor(std::uint8_t& column, std::uint8_t& row);  // function 03h, page 0

// --- keyboard BIOS, interrupt 16h ------------------------------------------
bool bios_key_waiting();  // function 01h: the key stays in the buffer

// --- DOS, interrupt 21h ----------------------------------------------------
// The file and memory services return 0 on success or the DOS error number
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 6 invalid handle, 8 insufficient memory).
FarPtr dos_get_vector(std::uint8_t number);                              // function 35h
void dos_set_vector(std::uint8_t number, FarPtr handler);                // function 25h
std::uint16_t dos_open(const std::string& name, std::uint16_t& handle);  // 3Dh, read only
// 42h: moves the file pointer to the end to learn the size, then back to 0.
std::uint16_t dos_file_size(std::uint16_t handle, std::uint32_t& size);
std::uint16_t dos_read(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                       std::uint16_t& bytes_read);  // 3Fh
std::uint16_t dos_close(std::uint16_t handle);      // 3Eh
// 48h: a block of at least `bytes` bytes (whole paragraphs) at segment:0000.
std::uint16_t dos_allocate(std::uint32_t bytes, FarPtr& block);
// 40h on handle 1: the console, at the cursor; the runner keeps a copy.
void dos_write_stdout(const std::string& text);
[[noreturn]] void dos_terminate(std::uint8_t exit_code);  // 4Ch

}  // namespace pc
