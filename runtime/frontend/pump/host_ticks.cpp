#include "frontend/pump/host_ticks.h"

#include "frontend/input/sdl_adapter.h"

static u32 (*s_source)() = nullptr;

u32 host_ticks_ms() { return s_source ? s_source() : static_cast<u32>(psx_sdl_ticks_ms()); }

void host_ticks_set_source(u32 (*source)()) { s_source = source; }
