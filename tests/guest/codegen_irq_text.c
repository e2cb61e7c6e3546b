/* guest-base: 0x801C8000
 * The interrupt run linked inside the game text window, for the game-text form of the generator. */
#include "codegen_irq.c"
