// Reading files from disk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads at most `capacity` bytes from the start of the file into `buffer`. Returns the number of bytes
// read, or -1 when the file cannot be opened (with the reason in `error` when given).
long platform_read_file_prefix(const char* path, void* buffer, size_t capacity, std::string* error = nullptr);

// Reads a whole file. Returns false, with the reason in `error`, when it cannot be opened or read.
bool platform_read_file(const char* path, std::vector<unsigned char>* out, std::string* error = nullptr);
