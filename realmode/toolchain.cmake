# The programs for a real PC: 16-bit real-mode code for a 386 with an x87,
# linked into one-segment MZ .EXEs (realmode/program.ld).
#
# clang's -m16 writes 32-bit code with operand and address size prefixes,
# which a 386 runs in real mode. The i386-linux-gnu target lets the
# header-only parts of libstdc++ (g++-multilib's 32-bit headers) compile;
# nothing of Linux's libraries is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_ASM_COMPILER clang-16)
set(CMAKE_LINKER ld.lld-16)
set(CMAKE_AR llvm-ar-16)
set(CMAKE_RANLIB llvm-ranlib-16)
set(CMAKE_OBJCOPY llvm-objcopy-16)
foreach(language C CXX ASM)
  set(CMAKE_${language}_COMPILER_TARGET i386-linux-gnu)
endforeach()

# A freestanding program: no exceptions, no run-time type information, no
# unwind tables, and no library but our own (realmode/support.cpp).
# -march=i386: the code uses only the 386's instructions and the x87 for
# real numbers. No sibling calls: a library call's return address is then
# always the place in the program that made it, which the run-time report
# names.
set(KESTRAVO_REAL_MODE_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-optimize-sibling-calls -ffunction-sections -fdata-sections -nostdlib")
set(CMAKE_C_FLAGS_INIT "${KESTRAVO_REAL_MODE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KESTRAVO_REAL_MODE_FLAGS} -fno-exceptions -fno-rtti")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# Small code first: -Os in every configuration.
foreach(language C CXX ASM)
  foreach(config RELEASE MINSIZEREL RELWITHDEBINFO DEBUG)
    set(CMAKE_${language}_FLAGS_${config} "-Os -DNDEBUG" CACHE STRING "Real-mode flags" FORCE)
  endforeach()
endforeach()

# ld.lld itself, with the program's linker script; no start files.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 --gc-sections <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# Nothing can be run while configuring: the compiler checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(KESTRAVO_REAL_MODE ON)
add_compile_definitions(KESTRAVO_REAL_MODE)
