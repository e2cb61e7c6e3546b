/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, for a file read in chunks or for a
 * buffer in memory. Both entry points create a digest context, feed it in bounded pieces and end
 * in the same finishing helper, so the caller's digest is written only after all the data has gone
 * in. The file handle and the context are held by smart pointers, whose deleters release them on
 * the early returns too.
 */
#include "platform/sha256_native.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_io.h"

namespace {

constexpr size_t kChunkBytes = 1u << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// 0 with the 32-byte digest written, 3 when the provider refuses.
int finish_digest(EVP_MD_CTX* ctx, unsigned char digest[32])
{
    // The library may write up to EVP_MAX_MD_SIZE bytes, so the result lands here first and the
    // caller's 32 bytes change only on success.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, out, &length) != 1 || length != 32)
        return 3;
    std::memcpy(digest, out, 32);
    return 0;
}

}  // namespace

int platform_sha256_file(const char* path, unsigned char digest[32], uint64_t max_bytes)
{
    std::unique_ptr<std::FILE, FileCloser> file(platform_open_regular_file(path, nullptr, max_bytes));
    if (!file)
        return 1;
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return 3;
    std::vector<unsigned char> chunk(kChunkBytes);
    for (uint64_t total = 0;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        // The file may grow while it is read; the limit holds for what is read, not only for the size seen.
        if ((total += n) > max_bytes)
            return 1;
        if (n > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), n) != 1)
            return 3;
        // A short count means the end of the file or a read error, and only ferror tells them
        // apart. A file of exactly 1 MiB therefore takes a second read, of 0 bytes.
        if (n < chunk.size()) {
            if (std::ferror(file.get()))
                return 2;
            break;
        }
    }
    return finish_digest(ctx.get(), digest);
}

int platform_sha256_bytes(const void* data, uint64_t length, unsigned char digest[32], uint64_t piece_bytes)
{
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    // A piece size of 0 is refused because the loop below would then make no progress.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 || piece_bytes == 0)
        return 3;
    const unsigned char* at = static_cast<const unsigned char*>(data);
    for (uint64_t left = length; left > 0;) {
        // 5 bytes in pieces of 2 go in as 2, 2 and 1.
        uint64_t piece = left < piece_bytes ? left : piece_bytes;
        if (EVP_DigestUpdate(ctx.get(), at, static_cast<size_t>(piece)) != 1)
            return 3;
        at += piece;
        left -= piece;
    }
    return finish_digest(ctx.get(), digest);
}
