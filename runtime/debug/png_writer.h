// The PNG files of the debug server and the screenshots: 8-bit RGB, no filtering, the image data in stored
// (uncompressed) deflate blocks, so the encoder needs nothing but the CRC-32 and Adler-32 checksums. Any
// standard reader opens the files.
#pragma once

#include <cstdio>
#include <string>

#include "psx_types.h"

// The most pixels an image may have (16,384 x 16,384): larger ones are refused before anything is
// allocated.
constexpr u64 kPngMaxPixels = 16384ull * 16384ull;

// One chunk: the big-endian data length, the type, the data (null when the length is 0) and the CRC-32
// of the type and the data.
void png_chunk(FILE* file, const char type[4], const u8* data, u32 length);
// Writes the PNG of `rgb` (rows of 3 bytes a pixel, top row first, no padding) to an open file: 1 when the
// file shows no write error at the end, 0 for an image of no pixels or more than kPngMaxPixels,
// when memory runs out or a write fails.
int png_write_rgb(FILE* file, const u8* rgb, u32 width, u32 height);
// Encodes the image in memory and replaces the file at `path` whole (or leaves it as it was), never
// through a symbolic link. False with the reason in `error` (may be null).
bool png_save_rgb(const std::string& path, const u8* rgb, u32 width, u32 height, std::string* error);
// Encodes the image in memory and creates the file at `path` only where nothing is (never replacing, never
// through a link): 1 created, 0 something stands there already (left alone), -1 with the reason in `error`
// (may be null).
int png_create_rgb(const std::string& path, const u8* rgb, u32 width, u32 height, std::string* error);
// Saves the widescreen composition of the displayed frame as the bare file `name` in the debug output
// folder: null on success (its size where pointers are given), else what stopped it: "bad path", "active
// backend has no wide compositor", "native-wide not engaged (extra=0; need a wide game frame)", "display
// disabled", "alloc failed", "no wide surface for displayed buffer" or "png encode failed". No file is
// written on a failure.
const char* write_wide_png(const char* name, u32* width, u32* height);
