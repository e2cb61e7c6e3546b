/* The layout of the boot program's EXE: one text window of 0x18800 bytes loaded at 0x801C8000 (the
   routines, their texts and tables, and the data area to 0x801E07FF), entered at 0x801CCBB8. The build
   writes the section list (game_sections.ld), one block of a listing a line, with the checks of every
   block; a block that overruns the window or another block is a link error. boot_entry is the
   routine at 0x801CCBB8 (game_text/boot_main.S). */
OUTPUT_ARCH(mips)
ENTRY(boot_entry)

MEMORY
{
  text (rwx) : ORIGIN = 0x801C8000, LENGTH = 0x18800
}

SECTIONS
{
  INCLUDE game_sections.ld
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*)
                *(.kivrel.*) }
}
