// The system's SHA-256 (the crypto library stands in for the platform's hash provider).
#pragma once

// The digest of the whole file at `path`, read in 1 MiB blocks. 0 with the digest written; 1 when the file
// cannot be opened; 2 when it cannot be read to its end; 3 when the hash provider is unavailable or
// refuses the data (the caller may compute the digest itself).
int platform_sha256_file(const char* path, unsigned char digest[32]);
