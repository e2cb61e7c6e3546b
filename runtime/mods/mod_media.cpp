// Stand-in for the donor formats other than whole files (a disc image's data track, a ROM in one byte
// order) until the resident disc packs land: they are refused as unsupported. Whole files are real.
#include "mods/mod_media.h"

#include "mods/mod_package.h"
#include "mods/mod_selection.h"
#include "mods/mod_versions.h"
#include "platform/file_io.h"

namespace KivrelV4 {

bool load_mod_media(const std::filesystem::path& path, const std::string& format, u64 size, const std::string& sha256,
                    std::shared_ptr<const std::vector<u8>>& out, std::string* error)
{
    out.reset();
    if (error)
        error->clear();
    if (size < 1 || size > kModMediaMaxBytes || !mod_valid_sha256_text(sha256))
        return mod_fail(error, "invalid donor size or SHA-256");
    if (format != "file")
        return mod_fail(error, "unsupported donor media format");
    const std::string name = path.string();
    uint64_t actual = 0;
    if (!platform_file_size(name.c_str(), &actual, nullptr) || actual != size)
        return mod_fail(error, "donor file size does not match");
    std::vector<unsigned char> bytes;
    if (!platform_read_file(name.c_str(), &bytes, nullptr, size) || bytes.size() != size)
        return mod_fail(error, "cannot read complete donor file");
    auto loaded = std::make_shared<std::vector<u8>>(std::move(bytes));
    if (fingerprint_text(*loaded) != sha256)
        return mod_fail(error, "donor SHA-256 does not match");
    out = std::move(loaded);
    return true;
}

}  // namespace KivrelV4
