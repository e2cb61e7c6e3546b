// The decoder the program's pictures and texture packs go through, compiled once for the fuzz targets that
// read images, from the same header the program's stb library is built from, so that the fuzzer sees its
// branches; these definitions take the place of the library's in those programs.
//
// It copies zero bytes from a null buffer for an empty PNG chunk, which does nothing; that check of the
// sanitizer is left out of the decoder alone.
#define STB_IMAGE_IMPLEMENTATION
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#include <stb/stb_image.h>
#pragma clang attribute pop
