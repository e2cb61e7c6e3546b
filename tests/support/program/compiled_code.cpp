// Every test and benchmark program starts as the game's program does: the compiled BIOS back ends and
// the game text it links are handed to the console before anything runs, so that tests see the console
// the player runs. Compiled into each program itself (not the support library), so that it is always
// linked; what it sets is constant-initialised state, so the order of start-up initialisers is no matter.
#include "bios/bios_backend.h"
#include "core/bios_registry.h"
#include "core/game_text.h"

namespace {

struct CompiledCode {
    CompiledCode()
    {
        psx_bios_install_builtin(psx_bios_builtin_registry, psx_bios_builtin_registry_count);
        psx_game_text_install_compiled(&k_psx_game_text);
    }
} s_compiled_code;

}  // namespace
