// A whole disc from the fuzzer (fuzz_disc_image.h) identified as a picked disc is: its volume
// descriptor in a cooked or raw image, SYSTEM.CNF's boot line with the serial and region, the scan of
// the image for the expected serial, and the table of contents.
#include "disc/disc_identity.h"
#include "fuzz/fuzz_disc_image.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const fuzz_disc::Disc disc = fuzz_disc::disc_from_input(data, size);
    const std::string path =
        fuzz_scratch_write(disc.raw ? "disc.bin" : "disc.iso", disc.image.data(), disc.image.size());
    KivrelV4::NetplayDiscExpect expect;
    expect.required_tracks = 1;
    KivrelV4::DiscIdentity id = KivrelV4::identify_disc(path, "SLUS-12345", 0, false, false, &expect);
    (void)id;
    return 0;
}

}  // namespace KV_TEST_FILE
