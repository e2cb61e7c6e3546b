// Reading files from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Opens a file that came from outside (a disc, card, BIOS or settings path) for binary reading. The open
// never blocks, so a FIFO or a device named by mistake cannot hang the program, and anything but a
// regular file is refused with "not a regular file (a folder)" (or "a FIFO", "a device", "a socket").
// Null, with the reason in `error`, when refused or when the file cannot be opened; errno is then ENOENT
// only when nothing is at the path. A file larger than `max_bytes` is refused from its size too.
FILE* platform_open_regular_file(const char* path, std::string* error = nullptr, uint64_t max_bytes = UINT64_MAX);

// The text above for a file-type `mode` (st_mode) that is not a regular file.
std::string platform_not_regular_text(unsigned mode);

// Reads at most `capacity` bytes from the start of the file into `buffer`. Returns the number of bytes
// read, or -1 when the file cannot be opened or is not a regular file (with the reason in `error` when
// given).
long platform_read_file_prefix(const char* path, void* buffer, size_t capacity, std::string* error = nullptr);

// Reads a whole file of at most `max_bytes`. A larger file is refused from its size before anything is
// read, so a huge file picked by mistake costs nothing. Returns false, with the reason in `error`, when
// the file cannot be opened or read, is not a regular file, or is too large.
bool platform_read_file(const char* path, std::vector<unsigned char>* out, std::string* error = nullptr,
                        uint64_t max_bytes = UINT64_MAX);

// Size in bytes of a regular file. Returns false, with the reason in `error`, when there is no such
// file or the entry is not a regular file; errno is then ENOENT only when nothing is at the path.
bool platform_file_size(const char* path, uint64_t* size, std::string* error = nullptr);

// True when nothing at all is at `path`, not even a dangling symbolic link: a reader that could not read
// the file may then write its defaults there. Anything else at the path is the user's and stays.
bool platform_nothing_at(const char* path);
