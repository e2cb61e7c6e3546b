// The loader's JSON dumps are built in a caller's buffer: the text always ends in a NUL inside it, and a
// piece that does not fit whole is left out, so a document never ends inside a record.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

struct DumpBuffer {
    char* out;
    size_t size, length;

    // Starts the buffer empty (terminated when it has room at all).
    DumpBuffer(char* buffer, size_t buffer_size) : out(buffer), size(buffer_size), length(0)
    {
        if (out && size)
            out[0] = '\0';
    }
    size_t room() const { return size > length ? size - length : 0; }
    // Appends the piece when it fits with `keep` bytes to spare (the closing text and the NUL).
    bool put(const char* piece, size_t keep)
    {
        const size_t n = std::strlen(piece);
        if (!out || n + keep > room())
            return false;
        std::memcpy(out + length, piece, n);
        length += n;
        out[length] = '\0';
        return true;
    }
    // The same for formatted text, made whole first (a piece of at most 1,023 bytes).
    bool putf(size_t keep, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        char piece[1024];
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(piece, sizeof piece, format, ap);
        va_end(ap);
        if (n < 0 || static_cast<size_t>(n) >= sizeof piece)
            return false;
        return put(piece, keep);
    }
};
