// Compiled into every test, benchmark and fuzz program (not into the support library, whose objects join a
// link only when named): before main, the compiled BIOS back ends and the game text the program links are
// handed to the console, as the program's start-up hands them, so that tests see the console the player
// runs. What it sets is constant-initialised state, so the order of start-up initialisers is no matter.
#include "bios/bios_backend.h"
#include "execution/bios_registry.h"
#include "execution/game_text.h"

namespace {

struct CompiledCode {
    CompiledCode()
    {
        psx_bios_install_builtin(psx_bios_builtin_registry, psx_bios_builtin_registry_count);
        psx_game_text_install_compiled(&k_psx_game_text);
    }
} s_compiled_code;

}  // namespace
