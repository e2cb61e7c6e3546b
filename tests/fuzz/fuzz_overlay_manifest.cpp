// An overlay module's ".ranges" manifest from the fuzzer. A manifest the reader takes must hold records
// that stay inside the 8 MiB of RAM: each with ranges inside that window, its entry in one of them, no two
// at one entry; and a last record the loader can use as it is (whole words, ranges apart). An earlier
// record may fail that check; the loader then never registers it.
#include <cstdlib>

#include "fuzz/fuzz_scratch.h"
#include "overlays/overlay_manifest.h"

namespace KV_TEST_FILE {

constexpr u64 kRamSpan = 0x800000;

bool in_window(const OverlayManifestFunction& f)
{
    if (!f.present || f.count < 1 || f.count > static_cast<i32>(OVERLAY_MANIFEST_MAX_RANGES))
        return false;
    const u64 entry = f.entry & 0x1FFFFFFFu;
    bool entry_inside = false;
    for (i32 i = 0; i < f.count; i++) {
        const u64 lo = f.starts[i] & 0x1FFFFFFFu, n = f.lengths[i];
        if (lo >= kRamSpan || lo + n > kRamSpan)
            return false;
        entry_inside |= entry >= lo && entry < lo + n;
    }
    return entry_inside;
}

bool usable(const OverlayManifestFunction& f)
{
    if (!in_window(f))
        return false;
    const u64 entry = f.entry & (kRamSpan - 1);
    bool entry_inside = false;
    for (i32 i = 0; i < f.count; i++) {
        const u64 lo = f.starts[i] & (kRamSpan - 1), n = f.lengths[i];
        if (n < 4 || n % 4 || lo % 4 || lo + n > kRamSpan)
            return false;
        for (i32 j = 0; j < i; j++) {
            const u64 lo2 = f.starts[j] & (kRamSpan - 1);
            if (lo < lo2 + f.lengths[j] && lo2 < lo + n)
                return false;
        }
        entry_inside |= entry >= lo && entry + 4 <= lo + n;
    }
    return entry_inside && man_structurally_valid(&f);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("module.ranges", data, size);
    OverlayManifest m;
    if (!parse_manifest(path.c_str(), &m))
        return 0;
    for (size_t i = 0; i < m.functions.size(); i++) {
        if (!in_window(m.functions[i]))
            std::abort();
        for (size_t j = 0; j < i; j++)
            if ((m.functions[j].entry & 0x1FFFFFFFu) == (m.functions[i].entry & 0x1FFFFFFFu))
                std::abort();
    }
    if (!usable(m.functions.back()))
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE
