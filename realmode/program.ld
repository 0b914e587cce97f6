/* A DOS program as an MZ .EXE of one segment: code, data, BSS, the near
 * heap and the stacks at offsets 0000-FFFF of the segment DOS loads it at.
 * Nothing in the image holds a segment value, so the header lists no
 * relocations; CS and SS are the load segment itself.
 *
 * The file is the 32-byte header, then the load module (code and data).
 * The header is written here from the layout's own symbols: its section
 * has a virtual address outside the segment and comes first in the file. */

OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

HEAP_SIZE = 0x2000;
INTERRUPT_STACK_SIZE = 0x400;
STACK_SIZE = 0x1000;
HEADER_SIZE = 0x20;

SECTIONS
{
  .mz_header 0x10000 : AT(0)
  {
    SHORT(0x5A4D)                                  /* "MZ" */
    SHORT(__file_size % 512)                       /* bytes in the last page */
    SHORT((__file_size + 511) / 512)               /* pages of 512 bytes */
    SHORT(0)                                       /* relocations */
    SHORT(HEADER_SIZE / 16)                        /* header paragraphs */
    SHORT((__memory_end - __load_end + 15) / 16)   /* minimum allocation */
    SHORT(0xFFFF)                                  /* maximum allocation */
    SHORT(0)                                       /* SS, load-relative */
    SHORT(__stack_top)                             /* SP */
    SHORT(0)                                       /* checksum */
    SHORT(_start)                                  /* IP */
    SHORT(0)                                       /* CS, load-relative */
    SHORT(0x1C)                                    /* relocation table offset */
    SHORT(0)                                       /* overlay number */
    LONG(0)                                        /* to 32 bytes */
  }

  .text 0 : AT(HEADER_SIZE)
  {
    *(.text.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array ALIGN(4) :
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  /* The load module ends inside the last loaded section, so that the file
   * that objcopy writes is as long as the header says. */
  .data :
  {
    *(.data .data.*)
    . = ALIGN(16);
    __load_end = .;
  }

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __heap_start = ALIGN(16);
  . = __heap_start;
  . += HEAP_SIZE;
  __heap_end = .;
  . += INTERRUPT_STACK_SIZE;
  __interrupt_stack_top = .;
  . += STACK_SIZE;
  __stack_top = .;
  __memory_end = .;

  /* The link's own tables, for the map and the tools; not in the .EXE. */
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) }
}

__file_size = HEADER_SIZE + __load_end;
/* The paragraphs of the segment up to the end of the stack; the start-up
 * adds those from the segment prefix to the segment when it shrinks its
 * memory block. */
__memory_paragraphs = (__memory_end + 15) / 16;

ASSERT(__memory_end < 0x10000, "code, data, heap and stacks exceed one 64 KiB segment")
ASSERT(__init_array_start % 4 == 0, "constructor table not aligned")
