#include <cstdio>
#include <memory>
#include <vector>

#include "core/sha256.h"
#include "platform/sha256_native.h"

namespace {

constexpr size_t kChunkBytes = 1u << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int psx_sha256_file(const char* path, u8 digest[32])
{
    int native = platform_sha256_file(path, digest);
    if (native != 3)
        return native;
    // The provider failed; the file is read again from its start.
    std::unique_ptr<std::FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file)
        return 1;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    std::vector<u8> chunk(kChunkBytes);
    while (true) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (n > 0)
            psx_sha256_update(&ctx, chunk.data(), n);
        if (n < chunk.size()) {
            if (std::ferror(file.get()))
                return 2;
            break;
        }
    }
    psx_sha256_final(&ctx, digest);
    return 0;
}
