// Translations (UTF-8) turned into the Shift-JIS the game prints: every character becomes its full-width
// form, since the game's font has no half-width Latin letters.
#pragma once

#include <string_view>
#include <vector>

#include "psx_types.h"

// One code point of `text` from byte `at`: the number of bytes it takes (at least 1). Lenient, as the
// tables are written by hand: continuation bytes are not checked, and a byte that starts no one-, two-
// or three-byte form (a four-byte form, a stray continuation, a form cut short) reads as a blank.
u32 sjis_utf8_next(std::string_view text, size_t at, u32* code_point);
// The full-width Shift-JIS code for an ASCII code; every code without one is the full-width blank 0x8140.
u16 fw_sjis_for_ascii(u32 ascii);
// The full-width Shift-JIS code for a code point: the full-width forms of ASCII fold to ASCII, the
// ideographic space to a blank, and every other code point from 0x7F on is a blank.
u16 sjis_full_width(u32 code_point);

// A translation for a string the game hands a routine: carriage return, form feed and line feed stay the
// single bytes 13, 12 and 10 (the caller turns them into the game's control codes), every other
// character two bytes, high byte first or, with `low_first`, low byte first.
std::vector<u8> sj_transcode(std::string_view text, bool low_first);
// A label of 16-bit character codes stored low byte first, filling `capacity` bytes (rounded down to
// even): as many whole characters as fit, then full-width blanks. Control codes are blanks here.
std::vector<u8> sjis_label(std::string_view text, u32 capacity);
// A message rewritten in place, codes low byte first: carriage return 0x10 0xFC, form feed 0x30 0xFC,
// line feed 0xFE 0xFF, every other character its full-width code.
std::vector<u8> sjis_message(std::string_view text);
