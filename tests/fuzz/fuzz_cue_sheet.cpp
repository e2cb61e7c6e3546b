// CUE sheet text from the fuzzer, parsed and laid out as a disc.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cdrom_spu/cue_sheet.h"
#include "cdrom_spu/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // One scratch file per process, removed when the fuzzer exits.
    static const struct Scratch {
        std::string path = "/tmp/kv-fuzz-cue-" + std::to_string(getpid()) + ".cue";
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    KivrelV4::CueSheet sheet = KivrelV4::parse_cue_sheet(path);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    PS1::ISOReader reader;
    if (reader.Open(path)) {
        unsigned char sector[2352];
        for (unsigned lba = 0; lba < reader.GetSectorCount() && lba < 64; lba++)
            reader.ReadRawSector(lba, sector);
    }
    return 0;
}
