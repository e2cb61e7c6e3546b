#include <cstdio>
#include <memory>
#include <vector>

#include "core/sha256.h"
#include "platform/file_io.h"
#include "platform/sha256_native.h"

namespace {

constexpr size_t kChunkBytes = 1u << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int psx_sha256_file(const char* path, u8 digest[32], u64 max_bytes)
{
    int native = platform_sha256_file(path, digest, max_bytes);
    if (native != 3)
        return native;
    // The provider failed; the file is read again from its start.
    std::unique_ptr<std::FILE, FileCloser> file(platform_open_regular_file(path, nullptr, max_bytes));
    if (!file)
        return 1;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    std::vector<u8> chunk(kChunkBytes);
    for (u64 total = 0;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if ((total += n) > max_bytes)
            return 1;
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
