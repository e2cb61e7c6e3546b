// Save-state images from the fuzzer. A console is booted once and saved raw; each input is a list of
// sections, each an id byte, a 16-bit little-endian length and the bytes, that replace the section of
// the same id in that image (or are added to it). The image is loaded, and after a load that is taken
// the console runs a step that uses what was restored, then goes back to the saved moment.
//
// fuzz_savestate.flags turns libFuzzer's leak check after each input off: it scans the console's
// memories, megabytes of them, for pointers, which takes longer than the load itself.
//
// With KV_FUZZ_SEED_OUT set to a folder, the first run writes there one seed per section of the image
// that is small enough to keep (the drive's in its base form).
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/cdrom_drive.h"
#include "cdrom/cdrom_snapshot.h"
#include "frontend/savestate_image.h"
#include "fuzz/fuzz_scratch.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/busy_console.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 kBios = 0x12345678, kEntry = 0x80010000;
constexpr size_t kSeedMaxBytes = 6144;

struct Section {
    u32 id;
    std::vector<u8> payload;
};

struct Fixture {
    TempDir dir;
    BusyConsole console;
    std::vector<u8> header;
    std::vector<Section> sections;
    std::vector<u8> base;

    Fixture()
    {
        console.boot(dir);
        console.run(2);
        void* out = nullptr;
        size_t len = 0;
        if (!boot_state_save_buffer_raw(&console.cpu, kBios, kEntry, &out, &len))
            std::abort();
        base.assign(static_cast<u8*>(out), static_cast<u8*>(out) + len);
        std::free(out);
        header.assign(base.begin(), base.begin() + BOOT_STATE_HEADER_BYTES);
        for (size_t at = BOOT_STATE_HEADER_BYTES; at + BOOT_STATE_SECTION_HEAD_BYTES <= base.size();) {
            const u32 n = psx_load_le32(&base[at + 8]);
            Section s{psx_load_le32(&base[at]), {}};
            s.payload.assign(base.begin() + at + 16, base.begin() + at + 16 + n);
            sections.push_back(std::move(s));
            at += 16 + n;
        }
    }

    std::vector<u8> image(const std::vector<Section>& list) const
    {
        std::vector<u8> b = header;
        psx_store_le32(&b[28], static_cast<u32>(list.size()));
        for (const Section& s : list) {
            u8 head[BOOT_STATE_SECTION_HEAD_BYTES] = {};
            psx_store_le32(head, s.id);
            psx_store_le32(head + 8, static_cast<u32>(s.payload.size()));
            b.insert(b.end(), head, head + sizeof head);
            b.insert(b.end(), s.payload.begin(), s.payload.end());
        }
        return b;
    }

    void write_seeds(const char* folder) const
    {
        for (Section s : sections) {
            // The drive's section has a shorter form of its own that still loads: the base block alone.
            if (s.id == 11)
                s.payload.resize(CDROM_SNAPSHOT_BASE_BYTES);
            if (s.payload.size() > kSeedMaxBytes)
                continue;
            std::vector<u8> seed = {static_cast<u8>(s.id), static_cast<u8>(s.payload.size()),
                                    static_cast<u8>(s.payload.size() >> 8)};
            seed.insert(seed.end(), s.payload.begin(), s.payload.end());
            const std::string path = std::string(folder) + "/section_" + std::to_string(s.id);
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(seed.data(), 1, seed.size(), f);
                std::fclose(f);
            }
        }
    }
};

Fixture& fixture()
{
    static Fixture* f = [] {
        Fixture* made = new Fixture;
        if (const char* out = std::getenv("KV_FUZZ_SEED_OUT"))
            made->write_seeds(out);
        return made;
    }();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    Fixture& f = fixture();
    std::vector<Section> list = f.sections;
    for (size_t at = 0; at + 3 <= size;) {
        const u32 id = data[at];
        const size_t n = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        Section s{id, std::vector<u8>(data + at + 3, data + at + 3 + n)};
        at += 3 + n;
        bool replaced = false;
        for (Section& old : list)
            if (old.id == id && !replaced) {
                old = s;
                replaced = true;
            }
        if (!replaced)
            list.push_back(std::move(s));
    }
    const std::vector<u8> img = f.image(list);
    if (boot_state_load_buffer(img.data(), img.size(), kBios, kEntry, &f.console.cpu)) {
        // One instruction's steps over the restored timing fields, and the drive's position.
        psx_cyc_credit_and_touch(&f.console.cpu, 0xFFFFFFFEu);
        psx_cyc_commit_pending(&f.console.cpu);
        (void)cdrom_read_position_lba();
        boot_state_load_buffer(f.base.data(), f.base.size(), kBios, kEntry, &f.console.cpu);
    }
    return 0;
}
