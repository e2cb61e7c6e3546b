// Two drawing helpers of every launcher card: the eyebrow, the spaced-out capital heading with an accent bar
// that opens a card, and left elision, which shortens a text (usually a path) from its start so that its end
// stays visible. Both draw or measure with the current Dear ImGui font.
#pragma once

#include <cstddef>

// Draws `text` (already translated, in capitals) at the cursor in the running theme's highlight colour and moves
// the cursor below it.
void eyebrow_tracked(const char* text);
// Writes into `out` (`out_size` bytes, always terminated) `text` when it is at most `max_width` pixels wide,
// else "…" and the longest tail of whole characters that fits, else "…" alone. Returns `out`.
char* elide_left(const char* text, float max_width, char* out, size_t out_size);
// The same from the other end: `text`, else the longest head of whole characters and "…", else "…" alone
// (a name cut at its end, as the save row shows a save file's name).
char* elide_right(const char* text, float max_width, char* out, size_t out_size);
// The file-name part of a path: what follows its last '/' or '\' (the whole text without one).
const char* path_file_name(const char* path);
