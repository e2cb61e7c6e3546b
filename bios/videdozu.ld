/* The layout of the VideDOZU image: the ROM at 0xBFC00000, and the two blocks the boot copies out of it,
   each linked for the place it runs at: the RAM kernel (image 0xBFC1E4D4 on, run at RAM 0x500-0x4B9F)
   and the boot shell (image 0xBFC0A500 on, run at 0x80030000, 81,220 bytes). The build writes the
   section list (bios_sections.ld), one block of a listing a line, with the checks of every block. */
OUTPUT_ARCH(mips)

KERNEL_RAM = 0x00000500;
KERNEL_ROM = 0xBFC1E4D4;
SHELL_RAM = 0x80030000;
SHELL_ROM = 0xBFC0A500;

MEMORY
{
  rom    (rx) : ORIGIN = 0xBFC00000, LENGTH = 0x80000
  kernel (rx) : ORIGIN = 0x00000500, LENGTH = 0x46A0
  shell  (rx) : ORIGIN = 0x80030000, LENGTH = 0x13D44
}

SECTIONS
{
  INCLUDE bios_sections.ld
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*)
                *(.kivrel.*) }
}
