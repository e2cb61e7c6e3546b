// Game-text translation: strings the game hands its routines replaced by translated copies, fixed labels
// and messages rewritten in place, font glyphs patched into VRAM as the game uploads them, and the
// diagnostic text of what was applied. The tables are loaded by text_xlate_session.h.
#pragma once

#include "psx_types.h"

struct CPUState;

// The dispatcher runs `target`: string arguments in a0-a3 that have a translation are pointed at a copy
// below the stack pointer, untranslated Japanese strings are captured when capture is on, and every
// 512th call writes the fixed-address patches still pending.
void text_xlate_on_dispatch(CPUState* cpu, u32 target);
// What the console's per-dispatch text slot should hold: text_xlate_on_dispatch while translation or
// capture is on, else null, so that a run without translation pays nothing at its dispatches. The
// translator installs it itself whenever a load changes that.
void (*text_xlate_dispatch_slot())(CPUState* cpu, u32 target);
// A CPU-to-VRAM upload of the rectangle finished; glyph patches wholly inside it whose pixels VRAM holds
// are written over them.
void text_xlate_vram_upload(int x, int y, int w, int h);
// The debug server's "xlate" command: `sub` is "stats" (also for null), "glyph", "reload", "vpatch",
// "todo" (captured strings without a translation) or anything else (every captured string). Writes
// compact JSON into `buf`, cut to `size` and always NUL-terminated; returns the length the whole text
// would have had (more than `size` when cut), 0 when there is no buffer.
int text_xlate_debug_json(const char* sub, char* buf, int size);
