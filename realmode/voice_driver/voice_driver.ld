/* CT-VOICE.DRV: one flat image run at offset 0 of its own segment, CS = DS
   = SS. The header comes first and the far-call entry right behind it; data,
   zeroed data and the stack are part of the file, since the program that
   loads the driver allocates only the file's size. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(voice_far_entry)

SECTIONS {
  . = 0;
  .image : {
    KEEP(*(.header))
    header_end = .;
    KEEP(*(.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.llvm_addrsig) }
}

ASSERT(voice_far_entry == header_end, "the far-call entry must follow the header");
ASSERT(SIZEOF(.image) <= 65535, "the image must fit one 64 KiB block");
