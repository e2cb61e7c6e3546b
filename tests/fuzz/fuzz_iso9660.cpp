// A cooked image from the fuzzer: volume descriptor, directory walks and file reads.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom_spu/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // One scratch file per process, removed when the fuzzer exits.
    static const struct Scratch {
        std::string path = "/tmp/kv-fuzz-iso-" + std::to_string(getpid()) + ".iso";
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    // The fuzzer's bytes become sector 16 on: the descriptor and the directories it points at.
    std::vector<char> image(16 * 2048, 0);
    image.insert(image.end(), reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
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
