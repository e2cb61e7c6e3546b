// Small text and file helpers that the launcher model's files share: fixed-array copies cut with a NUL,
// whether a file opens, and a path made absolute where it still fits the launcher's 512-byte fields.
#pragma once

#include <cstddef>
#include <cstring>

// Copies `text` into `out` of `capacity` bytes, cut with a NUL; an absent text gives the empty one. The
// text may overlap `out`.
inline void lm_copy_n(char* out, size_t capacity, const char* text)
{
    if (!capacity)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > capacity - 1)
        n = capacity - 1;
    if (n)
        std::memmove(out, text, n);
    out[n] = '\0';
}

template <size_t N>
void lm_copy_text(char (&out)[N], const char* text)
{
    lm_copy_n(out, N, text);
}

inline bool lm_has_text(const char* text) { return text && *text; }

// The path names a regular file that opens for reading (a folder, FIFO or device does not: a remembered
// path from a file must not hang or mislead the launcher).
bool lm_file_opens(const char* path);

// The absolute form of `path` when it fits 511 bytes, else `path` as given (cut to 511); the empty text
// for an absent one.
void lm_full_path(const char* path, char (&out)[512]);
// Appends formatted text to the NUL-terminated text in `buffer` when at least one byte is free.
void lm_appendf(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Reads the first line of a text file into `out`, CR and LF stripped; false when it does not open or is
// empty. A line longer than `out` is cut, unless `whole` asks for false instead: a cut path could name
// another file.
bool lm_read_first_line(const char* path, char* out, size_t capacity, bool whole);
