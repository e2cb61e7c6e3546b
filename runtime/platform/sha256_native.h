// The system's SHA-256 (the crypto library stands in for the platform's hash provider).
#pragma once

#include <cstddef>
#include <cstdint>

// The digest of the whole file at `path`, read in 1 MiB blocks. The file is opened as the other outside
// files are (never waiting on a FIFO or a device) and must be a regular file of at most `max_bytes`. 0
// with the digest written; 1 when the file cannot be opened, is not a regular file or holds more than
// `max_bytes` (refused from its size before anything is read, or once more is read); 2 when it cannot be
// read to its end; 3 when the hash provider is unavailable or refuses the data (the caller may compute
// the digest itself).
int platform_sha256_file(const char* path, unsigned char digest[32], uint64_t max_bytes = UINT64_MAX);

// The digest of `length` bytes at `data`, fed to the provider in pieces of at most `piece_bytes` (its
// interface takes a length it can hold; zero-length data feeds nothing). 0 with the digest written; 3 when
// the hash provider is unavailable or refuses the data (the digest is then left alone).
int platform_sha256_bytes(const void* data, uint64_t length, unsigned char digest[32],
                          uint64_t piece_bytes = uint64_t(1) << 30);
