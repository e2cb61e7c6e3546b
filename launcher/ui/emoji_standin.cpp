// Stand-in until colour emoji land: the display form is the text itself, cut at a whole character.
#include "launcher/ui/emoji.h"
#include "launcher/ui/utf8_text.h"

void emoji_display(const char* src, char* dst, size_t capacity) { ui_copy_utf8(dst, capacity, src); }
