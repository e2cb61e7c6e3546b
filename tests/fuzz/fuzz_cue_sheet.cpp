// CUE sheet text from the fuzzer, parsed and laid out as a disc, and read for the raw track a derived disc
// is built from.
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "fuzz/fuzz_scratch.h"
#include "mods/derived_disc.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("disc.cue", data, size);
    KivrelV4::CueSheet sheet = KivrelV4::parse_cue_sheet(path);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    std::string error;
    (void)KivrelV4::raw_image_path(path, error);
    PS1::ISOReader reader;
    if (reader.Open(path)) {
        unsigned char sector[2352];
        for (unsigned lba = 0; lba < reader.GetSectorCount() && lba < 64; lba++)
            reader.ReadRawSector(lba, sector);
    }
    return 0;
}

}  // namespace KV_TEST_FILE
