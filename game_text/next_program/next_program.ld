/* The layout of the test disc's next executable: one sector of text at 0x80020000, below the areas the
   boot program loads into, entered at its first word. The build writes the section list
   (game_sections.ld) as for the boot program. */
OUTPUT_ARCH(mips)
ENTRY(next_program)

MEMORY
{
  text (rwx) : ORIGIN = 0x80020000, LENGTH = 0x800
}

SECTIONS
{
  INCLUDE game_sections.ld
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*)
                *(.kivrel.*) }
}
