#include "support/derived_disc_fixture.h"

#include <cstring>
#include <map>

#include "core/sha256.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace derived_disc_fixture {

namespace {

// The program keeps its return address in the argument area of the call it makes, calls a routine that
// stores its own argument there, then returns through that word: to an address no code holds.
std::vector<u8> program(u32 word)
{
    const u32 words[] = {
        0x27BDFFE8,  // addiu sp, sp, -24
        0xAFBF0000,  // sw    ra, 0(sp)
        0x0C004008,  // jal   0x80010020
        0x00000000,  // nop
        0x8FBF0000,  // lw    ra, 0(sp)
        0x27BD0018,  // addiu sp, sp, 24
        0x03E00008,  // jr    ra
        0x00000000,  // nop
        word,        // 0x80010020: lui a0, ...
        0xAFA40000,  // sw    a0, 0(sp)
        0x03E00008,  // jr    ra
        0x00000000,  // nop
    };
    std::vector<u8> exe(2048 * 2, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    psx_store_le32(exe.data() + 0x10, kLoadAddress);
    psx_store_le32(exe.data() + 0x18, kLoadAddress);
    psx_store_le32(exe.data() + 0x1C, 2048);
    for (size_t i = 0; i < sizeof words / sizeof words[0]; i++)
        psx_store_le32(exe.data() + 2048 + 4 * i, words[i]);
    return exe;
}

}  // namespace

std::vector<u8> raw_disc(u32 word)
{
    disc_fixture::ListedTree tree;
    const std::string cnf = "BOOT = cdrom:\\TEST.EXE;1\r\n";
    tree.files = {{"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())}, {"TEST.EXE", program(word)}};
    const std::vector<u8> iso = disc_fixture::build_listed_iso(tree);
    std::vector<u8> raw;
    for (u32 lba = 0; lba * 2048 < iso.size(); lba++) {
        const std::vector<u8> sector = disc_fixture::make_raw_sector(lba, iso.data() + lba * 2048, 2);
        raw.insert(raw.end(), sector.begin(), sector.end());
    }
    return raw;
}

Discs write_discs(const TempDir& dir, const std::string& stem)
{
    Discs d;
    d.stock_bin = dir.write(stem + ".bin", raw_disc(kStockWord));
    d.modded_bin = dir.write(stem + "-modded.bin", raw_disc(kModdedWord));
    const std::string cue = "FILE \"" + stem + ".bin\" BINARY\n";
    d.stock_cue = dir.write(stem + ".cue", std::vector<u8>(cue.begin(), cue.end()));
    return d;
}

bool make_patch(const std::string& source, const std::string& target, const std::string& patch)
{
    std::string out;
    return platform_run_capture(kDecoder, {"-e", "-f", "-s", source, target, patch}, &out) == 0;
}

std::string file_sha256(const std::string& path)
{
    u8 digest[32];
    if (psx_sha256_file(path.c_str(), digest) != 0)
        return {};
    return psx_digest_hex(digest, 32);
}

std::string derived_disc_table(const std::string& patch_name, const std::string& patch_sha256, u64 output_size,
                               const std::string& output_sha256)
{
    return "[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"" + patch_name + "\"\npatch_sha256 = \"" + patch_sha256 +
           "\"\noutput_size = " + std::to_string(output_size) + "\noutput_sha256 = \"" + output_sha256 + "\"\n";
}

}  // namespace derived_disc_fixture
