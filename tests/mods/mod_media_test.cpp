// Verified media: the declared size and digest are checked, the size before anything is read, and a
// failure leaves nothing behind.
#include <gtest/gtest.h>

#include "mods/mod_media.h"
#include "mods/mod_versions.h"
#include "support/temp_dir.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

TEST(ModMedia, OnlyTheDeclaredBytesAreAccepted)
{
    TempDir dir;
    const std::string file = dir.file("donor.bin");
    test_write_file(file, "donor bytes");
    const std::string digest = fingerprint_text(std::string("donor bytes"));
    struct Case {
        std::string path;
        const char* format;
        u64 size;
        std::string sha256;
        const char* message;  // null: accepted
    } cases[] = {
        {file, "file", 11, digest, nullptr},
        {file, "file", 0, digest, "invalid donor size or SHA-256"},
        {file, "file", 0x20000001, digest, "invalid donor size or SHA-256"},
        {file, "file", 11, "ABC", "invalid donor size or SHA-256"},
        {file, "file", 11, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {file, "psx-disc", 11, digest, "unsupported donor media format"},
        {file, "folder", 11, digest, "unsupported donor media format"},
        {file, "file", 12, digest, "donor file size does not match"},
        {dir.file("missing.bin"), "file", 11, digest, "donor file size does not match"},
        {dir.path(), "file", 11, digest, "donor file size does not match"},
        {file, "file", 11, std::string(64, 'a'), "donor SHA-256 does not match"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const std::vector<u8>> out = std::make_shared<std::vector<u8>>(1, 0);
        std::string error = "(left over)";
        const bool ok = load_mod_media(c.path, c.format, c.size, c.sha256, out, &error);
        EXPECT_EQ(ok, c.message == nullptr) << c.format << " " << c.size << " " << c.path;
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.format << " " << c.size;
            EXPECT_EQ(out, nullptr) << "nothing is handed out on failure";
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out->begin(), out->end()), "donor bytes");
        }
    }
}

}  // namespace KV_TEST_FILE
