/* Flat guest images: entry first, then code (up to __text_end), read-only data, data; bss follows and is
   zeroed by the loader. */
ENTRY(_start)
SECTIONS
{
  . = GUEST_BASE;
  __image_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) __text_end = .; }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  __image_end = .;
  .bss : { __bss_start = .; *(.bss .bss.* .sbss .sbss.* COMMON) . = ALIGN(4); __bss_end = .; }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
