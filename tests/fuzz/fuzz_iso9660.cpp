// A whole disc from the fuzzer (fuzz_disc_image.h), opened as the disc reader opens a picked image: the
// volume descriptor, the root and every directory below it, each listed file's size and bytes, and the
// names the program looks up, by the reader's lookups and by the path walk of plug-ins' file reads.
#include <vector>

#include "disc/iso9660.h"
#include "disc/iso_reader.h"
#include "fuzz/fuzz_disc_image.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const fuzz_disc::Disc disc = fuzz_disc::disc_from_input(data, size);
    const std::string path =
        fuzz_scratch_write(disc.raw ? "disc.bin" : "disc.iso", disc.image.data(), disc.image.size());
    PS1::ISOReader reader;
    if (!reader.Open(path))
        return 0;
    std::vector<unsigned char> buffer(16384);
    for (const PS1::ISOFileEntry& e : reader.ListFiles("")) {
        if (!e.is_directory) {
            reader.ReadFile(e.name, buffer.data(), buffer.size());
            continue;
        }
        for (const PS1::ISOFileEntry& inner : reader.ListFiles(e.name))
            if (!inner.is_directory)
                reader.ReadFile(e.name + "/" + inner.name, buffer.data(), buffer.size());
            else
                reader.GetFileSize(e.name + "\\" + inner.name);
    }
    reader.ReadFile("SYSTEM.CNF", buffer.data(), buffer.size());
    reader.ReadFile("DATA/LEVEL1.BIN", buffer.data(), buffer.size());
    reader.ListFilesByLBA(reader.GetRootDirectory().first, reader.GetRootDirectory().second);
    // The path walk plug-ins' disc file reads take, over the same sectors.
    auto read = [](void* context, u32 lba, u8* out) {
        return static_cast<PS1::ISOReader*>(context)->ReadSector(lba, out);
    };
    PS1::ISOFileEntry entry;
    for (const char* p : {"system.cnf", "DATA//LEVEL1.BIN", "\\DATA\\SUB\\DEEP.TXT", "DATA/SUB", "", "README."})
        PS1::iso_find_path(read, &reader, p, &entry);
    return 0;
}

}  // namespace KV_TEST_FILE
