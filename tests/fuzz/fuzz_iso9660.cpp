// A cooked image from the fuzzer: volume descriptor, directory walks and file reads.
#include <vector>

#include "disc/iso_reader.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // The fuzzer's bytes become sector 16 on: the descriptor and the directories it points at.
    std::vector<unsigned char> image(16 * 2048, 0);
    image.insert(image.end(), data, data + size);
    const std::string path = fuzz_scratch_write("disc.iso", image.data(), image.size());
    PS1::ISOReader reader;
    if (!reader.Open(path))
        return 0;
    for (const PS1::ISOFileEntry& e : reader.ListFiles("")) {
        if (e.is_directory)
            reader.ListFiles(e.name);
        else
            reader.GetFileSize(e.name);
    }
    std::vector<unsigned char> buffer(4096);
    reader.ReadFile("SYSTEM.CNF", buffer.data(), buffer.size());
    reader.ReadFile("DATA/LEVEL1.BIN", buffer.data(), buffer.size());
    return 0;
}
