// A whole disc from the fuzzer (fuzz_disc_image.h), opened as the disc reader opens a picked image: the
// volume descriptor, the root and every directory below it, each listed file's size and bytes, and the
// names the program looks up.
#include <vector>

#include "disc/iso_reader.h"
#include "fuzz/fuzz_disc_image.h"
#include "fuzz/fuzz_scratch.h"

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
    return 0;
}
