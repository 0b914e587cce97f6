/*
 * Sends both tables, at most 2156 bytes, to standard output in one DOS write.
 */
#include "platform/guest/realmode.h"
#include "realmode/tables/tables_text.h"

extern "C" void kestravo_program() { pc::dos_write_stdout(real_mode::cylinder_tables_text()); }
