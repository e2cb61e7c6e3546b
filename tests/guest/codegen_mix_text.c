/* guest-base: 0x801C8000
 * The mixed workload linked inside the game text window, for the game-text form of the generator. */
#include "codegen_mix.c"
