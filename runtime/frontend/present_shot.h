// Present screenshots: another thread asks for one, the next software present writes what it presents
// as an 8-bit RGB PNG. The requester waits for the sequence to move, then reads the result.
#pragma once

#include <cstdio>

#include "psx_types.h"

// 0 for a null or empty path, in a headless run or with the Vulkan back end; otherwise stores the path
// (cut to 511 characters) as the pending shot, replacing one not taken yet, and returns 1.
int present_shot_request(const char* path);
// Presenter side: when a shot is pending, copies its path into `buffer` (cut to size - 1), clears the
// request and returns 1; else 0.
int present_shot_take(char* buffer, int size);
// Stores the result, then advances the sequence (also after a failure, so no requester waits forever).
void present_shot_done(int ok);
u32 present_shot_seq();
int present_shot_ok();

// One PNG chunk: big-endian length, the type, the data and the CRC-32 of type and data.
void png_chunk(FILE* file, const char type[4], const u8* data, u32 length);
// Writes `rgb` (w x h packed RGB24 rows) as a PNG whose image data is stored, not compressed. True when
// the file was written without error.
bool present_png_write_rgb(const char* path, const u8* rgb, int w, int h);
