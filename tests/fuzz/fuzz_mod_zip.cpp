// A mod archive from the fuzzer, read as an install reads it: the directory, then every file entry's
// bytes. Whatever the records say, the reader stays inside the bytes (the sanitizers watch); a directory
// it takes holds at most 4,096 safe names whose declared sizes stay within the limit, and an entry it
// reads has exactly its declared size.
#include <cstdlib>
#include <string>
#include <vector>

#include "mods/mod_versions.h"
#include "mods/mod_zip.h"

namespace KV_TEST_FILE {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    using namespace KivrelV4;
    const std::vector<u8> archive(data, data + size);
    std::vector<ZipEntry> entries;
    std::string error;
    if (!read_zip_directory(archive, entries, error)) {
        require(!error.empty() && entries.empty());
        return 0;
    }
    require(entries.size() <= kZipMaxEntries);
    u64 expanded = 0;
    for (const ZipEntry& entry : entries) {
        const std::string name = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        require(safe_archive_name(name) && name.find('\\') == std::string::npos);
        require(entry.method == 0 || entry.method == 8);
        expanded += entry.uncompressed_size;
    }
    require(expanded <= kZipMaxExpandedBytes);
    for (const ZipEntry& entry : entries) {
        if (entry.is_directory)
            continue;
        std::vector<u8> bytes;
        if (read_zip_entry_data(archive, entry, bytes, error))
            require(bytes.size() == entry.uncompressed_size);
        else
            require(!error.empty());
    }
    return 0;
}

}  // namespace KV_TEST_FILE
