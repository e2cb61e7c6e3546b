// Save-state images from the fuzzer, in the form the writer gives files. A console is booted once and
// saved compressed; each input edits that image:
//
//   - its first 36 bytes (missing ones count as zeros) are XORed over the image's header, so zeros keep
//     the saved header and any other byte reaches one of its checks, the section count among them;
//   - the rest is a list of sections, each an id byte, a form byte, a 16-bit little-endian length and
//     the bytes, that replace the saved section of the same id (a second of one id is added to the image).
//
// The form's low two bits say how the bytes are stored: 0 as the writer stores them (zlib from 256 bytes
// on), 1 raw, 2 zlib whatever their length, 3 as the payload itself with the encoding in bits 2-3 (a
// broken stream, a stored length that lies, an encoding the reader does not know, a claim past what one
// image may inflate to).
//
// The image is loaded, and after a load that is taken the console is brought back in step as a slot
// load does it, runs a step that uses what was restored, then goes back to the saved moment: the
// console as the saved image loads it, held in memory (support/console_snapshot.h) and put back by a
// few copies, where loading the image again would also parse it and take the reader's backup.
//
// fuzz_savestate.flags turns libFuzzer's leak check after each input off: it scans the console's
// memories, megabytes of them, for pointers, which takes longer than the load itself.
//
// With KV_FUZZ_SEED_OUT set to a folder, the first run writes there the seeds: the image as saved, one
// per section small enough to keep (the drive's in its base form), and a few that reach the reader's
// refusals.
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/cdrom_drive.h"
#include "cdrom/cdrom_snapshot.h"
#include "frontend/states/savestate_image.h"
#include "fuzz/fuzz_scratch.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/busy_console.h"
#include "support/console_snapshot.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kBios = 0x12345678, kEntry = 0x80010000;
constexpr size_t kSeedMaxBytes = 6144;
constexpr size_t kCompressMin = 256;

// One section as stored in the image: its head's id and encoding, and the payload.
struct Section {
    u32 id;
    u32 encoding;
    std::vector<u8> payload;
};

std::vector<u8> zlib_form(const std::vector<u8>& bytes)
{
    uLongf packed_len = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<u8> out(4 + packed_len);
    psx_store_le32(out.data(), static_cast<u32>(bytes.size()));
    if (compress2(out.data() + 4, &packed_len, bytes.data(), static_cast<uLong>(bytes.size()), 1) != Z_OK)
        std::abort();
    out.resize(4 + packed_len);
    return out;
}

// The bytes of an input's section stored in the given form.
Section stored(u32 id, u8 form, std::vector<u8> bytes)
{
    switch (form & 3) {
    case 0:
        if (bytes.size() < kCompressMin)
            return {id, 0, std::move(bytes)};
        return {id, 1, zlib_form(bytes)};
    case 1:
        return {id, 0, std::move(bytes)};
    case 2:
        return {id, 1, zlib_form(bytes)};
    default:
        return {id, static_cast<u32>((form >> 2) & 3), std::move(bytes)};
    }
}

struct Fixture {
    TempDir dir;
    BusyConsole console;
    std::vector<u8> header;
    std::vector<Section> sections;
    ConsoleSnapshot start;  // the saved moment, as the image loads it

    Fixture()
    {
        console.boot(dir);
        console.run(2);
        void* out = nullptr;
        size_t len = 0;
        if (!boot_state_save_buffer(&console.cpu, kBios, kEntry, &out, &len))
            std::abort();
        const std::vector<u8> saved(static_cast<u8*>(out), static_cast<u8*>(out) + len);
        std::free(out);
        header.assign(saved.begin(), saved.begin() + BOOT_STATE_HEADER_BYTES);
        for (size_t at = BOOT_STATE_HEADER_BYTES; at + BOOT_STATE_SECTION_HEAD_BYTES <= saved.size();) {
            const u32 n = psx_load_le32(&saved[at + 8]);
            Section s{psx_load_le32(&saved[at]), psx_load_le32(&saved[at + 4]), {}};
            s.payload.assign(saved.begin() + at + 16, saved.begin() + at + 16 + n);
            sections.push_back(std::move(s));
            at += 16 + n;
        }
        // Every input starts from the console as a load of the saved image leaves it, the first one too.
        if (!boot_state_load_buffer(saved.data(), saved.size(), kBios, kEntry, &console.cpu))
            std::abort();
        console.post_load_steps();
        start = console_snapshot_take(console.cpu);
    }

    // Back to the saved moment. The processor's timing comes back with its registers (the steps after a
    // load would clear what no timing section restored); the sound output ring empties as after a load.
    void reset()
    {
        if (!console_snapshot_restore(start, &console.cpu))
            std::abort();
        spu_output_flush();
    }

    std::vector<u8> image(const std::vector<const Section*>& list, const u8* header_xor, size_t xor_len) const
    {
        size_t bytes = header.size();
        for (const Section* s : list)
            bytes += BOOT_STATE_SECTION_HEAD_BYTES + s->payload.size();
        std::vector<u8> b = header;
        b.reserve(bytes);
        psx_store_le32(&b[28], static_cast<u32>(list.size()));
        for (size_t i = 0; i < xor_len && i < b.size(); i++)
            b[i] ^= header_xor[i];
        for (const Section* s : list) {
            u8 head[BOOT_STATE_SECTION_HEAD_BYTES] = {};
            psx_store_le32(head, s->id);
            psx_store_le32(head + 4, s->encoding);
            psx_store_le32(head + 8, static_cast<u32>(s->payload.size()));
            b.insert(b.end(), head, head + sizeof head);
            b.insert(b.end(), s->payload.begin(), s->payload.end());
        }
        return b;
    }

    void write_seeds(const char* folder) const;
};

void write_seed(const char* folder, const std::string& name, std::vector<u8> sections)
{
    std::vector<u8> seed(BOOT_STATE_HEADER_BYTES, 0);
    seed.insert(seed.end(), sections.begin(), sections.end());
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(seed.data(), 1, seed.size(), f);
        std::fclose(f);
    }
}

std::vector<u8> seed_section(u32 id, u8 form, const std::vector<u8>& bytes)
{
    std::vector<u8> s = {static_cast<u8>(id), form, static_cast<u8>(bytes.size()), static_cast<u8>(bytes.size() >> 8)};
    s.insert(s.end(), bytes.begin(), bytes.end());
    return s;
}

void Fixture::write_seeds(const char* folder) const
{
    write_seed(folder, "as_saved", {});
    for (const Section& s : sections) {
        std::vector<u8> bytes = s.payload;
        if (s.encoding == 1) {
            uLongf n = psx_load_le32(s.payload.data());
            bytes.assign(n, 0);
            if (uncompress(bytes.data(), &n, s.payload.data() + 4, static_cast<uLong>(s.payload.size() - 4)) != Z_OK)
                std::abort();
        }
        // The drive's section has a shorter form of its own that still loads: the base block alone.
        if (s.id == 11)
            bytes.resize(CDROM_SNAPSHOT_BASE_BYTES);
        if (bytes.size() <= kSeedMaxBytes)
            write_seed(folder, "section_" + std::to_string(s.id), seed_section(s.id, 0, bytes));
    }
    // A stream that stops early: the stored length claims more than the zlib bytes give.
    std::vector<u8> short_stream = zlib_form(std::vector<u8>(1024, 0x11));
    psx_store_le32(short_stream.data(), 4096);
    write_seed(folder, "lying_length", seed_section(9, 3 | (1 << 2), short_stream));
    // A second CD-audio ring that claims the most a section may inflate to: with the memories inflated
    // before it, more than one image may.
    std::vector<u8> rings = seed_section(21, 0, {0, 0, 0, 0});
    std::vector<u8> claim = {0, 0, 0, 0, 0x78, 0x9C};
    psx_store_le32(claim.data(), BOOT_STATE_MAX_BYTES);
    const std::vector<u8> second = seed_section(21, 3 | (1 << 2), claim);
    rings.insert(rings.end(), second.begin(), second.end());
    write_seed(folder, "inflated_cap", rings);
}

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

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    Fixture& f = fixture();
    const size_t xor_len = std::min<size_t>(size, BOOT_STATE_HEADER_BYTES);
    std::vector<const Section*> list;
    for (const Section& s : f.sections)
        list.push_back(&s);
    std::vector<bool> taken(list.size(), false);
    std::vector<Section> given;
    given.reserve(size / 4 + 1);
    for (size_t at = xor_len; at + 4 <= size;) {
        const u32 id = data[at];
        const u8 form = data[at + 1];
        const size_t n = std::min<size_t>(data[at + 2] | (data[at + 3] << 8), size - at - 4);
        given.push_back(stored(id, form, std::vector<u8>(data + at + 4, data + at + 4 + n)));
        at += 4 + n;
        // Only a saved section is replaced: a second one of the same id from the input is added to the
        // image, as a repeated section in a forged file would be.
        size_t i = 0;
        while (i < f.sections.size() && (taken[i] || list[i]->id != id))
            i++;
        if (i < f.sections.size()) {
            list[i] = &given.back();
            taken[i] = true;
        } else {
            list.push_back(&given.back());
        }
    }
    const std::vector<u8> img = f.image(list, data, xor_len);
    if (boot_state_load_buffer(img.data(), img.size(), kBios, kEntry, &f.console.cpu)) {
        // What a slot load does before the guest resumes, then one instruction's steps over the restored
        // timing fields, and the drive's position.
        f.console.post_load_steps();
        psx_cyc_credit_and_touch(&f.console.cpu, 0xFFFFFFFEu);
        psx_cyc_commit_pending(&f.console.cpu);
        (void)cdrom_read_position_lba();
        f.reset();
    }
    return 0;
}

}  // namespace KV_TEST_FILE
