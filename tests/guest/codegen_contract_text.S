/* guest-base: 0x801C8000
 * The contract routines linked inside the game text window, for the game-text form of the generator. */
#include "codegen_contract.S"
