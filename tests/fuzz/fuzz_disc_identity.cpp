// A cooked image from the fuzzer identified as a picked disc is: its volume descriptor, SYSTEM.CNF's boot
// line with the serial and region, and the table of contents.
#include <vector>

#include "disc/disc_identity.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::vector<unsigned char> image(16 * 2048, 0);
    image.insert(image.end(), data, data + size);
    const std::string path = fuzz_scratch_write("disc.iso", image.data(), image.size());
    KivrelV4::NetplayDiscExpect expect;
    expect.required_tracks = 1;
    KivrelV4::DiscIdentity id = KivrelV4::identify_disc(path, "SLUS-12345", 0, false, false, &expect);
    (void)id;
    return 0;
}
