// An overlay module's ".ranges" manifest from the fuzzer. A manifest the reader takes must hold only
// records the loader can use as they are: each range whole words inside the 8 MiB of RAM, the ranges of
// a record apart, its entry in one of them.
#include <cstdlib>

#include "fuzz/fuzz_scratch.h"
#include "overlays/overlay_manifest.h"

namespace {

constexpr u64 kRamSpan = 0x800000;

bool usable(const OverlayManifestFunction& f)
{
    if (f.count < 1 || f.count > static_cast<i32>(OVERLAY_MANIFEST_MAX_RANGES))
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
    return entry_inside;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("module.ranges", data, size);
    OverlayManifest m;
    if (!parse_manifest(path.c_str(), &m))
        return 0;
    for (const OverlayManifestFunction& f : m.functions)
        if (!usable(f))
            std::abort();
    return 0;
}
