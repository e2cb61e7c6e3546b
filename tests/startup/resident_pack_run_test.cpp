// A resident disc pack over main's whole path: the selected package's plug-in prepares a pack of
// DATA/LEVEL1.BIN (which the package's disc patch changes) while it is activated, and serves the boot
// program's read of that file from the pack through the drive. The first run builds the pack and writes
// it in the user's cache folder (the test's XDG_DATA_HOME), the second loads it without reading the
// disc, and a pack cut short is refused, rebuilt and the run goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../mods/mod_counter_total.h"
#include "core/sha256.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "plugin_run_fixture.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPluginId = "kv.test.resident";
constexpr const char* kLevelPath = "DATA/LEVEL1.BIN";
// 5000 bytes take three sectors of 2048, 6144 bytes with padding. The patch offset lies in the
// first of them.
constexpr u32 kLevelBytes = 5000, kLevelSectors = 3, kPatchOffset = 5;

// What the child's plug-in and its report use; set in the parent before the child is forked.
std::string s_stock_sha;
std::vector<u8> s_patched_level;
u32 s_file_bytes_address = 0;
PSXResidentPack* s_pack = nullptr;
// Counts within one child: the parent's copy stays 0, so each run starts from zero and reports
// only its own calls.
int s_derive_calls = 0;

// Puts nothing into the sink and reports success. It is called when the pack is built from the
// disc and not when a stored one is loaded, which is how the test tells the two apart.
int count_derive(PSXResidentSink*, u32, const u8*, u32, int, void*)
{
    s_derive_calls++;
    return 1;
}

void prepare_pack()
{
    // Static, like the digest string it points to, so the pointers handed over in the spec stay
    // valid after this function returns. The digest is filled in here because SetUp computes it
    // only at run time.
    static PSXResidentFileSpec file{kLevelPath, kLevelBytes, 0, nullptr};
    file.stock_sha256 = s_stock_sha.c_str();
    // Zeroed first, so the fields not set below are null or 0.
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "ResidentRun";
    spec.format = "level";
    spec.files = &file;
    spec.file_count = 1;
    spec.derive = count_derive;
    s_pack = psx_resident_prepare(&spec);
}

// At the entry of the guest's read_sectors(a0 destination, a1 sectors): the read served from the pack.
void serve_read(CPUState* cpu, u32)
{
    u32 size = 0, padded = 0;
    const u8* bytes = psx_resident_file(s_pack, 0, &size, &padded);
    // Registers 4 and 5 are a0 and a1 of the MIPS calling convention: the destination and the
    // number of sectors.
    const u32 lba = psx_resident_file_lba(s_pack, 0), count = cpu->gpr[5];
    // The read is offered only if the padded file covers it: 3 sectors are 6144 bytes, more than
    // the file's own 5000, so comparing with size would refuse it.
    const int served = bytes && count * 2048 <= padded ? psx_mod_resident_cd_read(cpu->gpr[4], bytes, lba, count) : 0;
    // Recorded whether or not the read was served. The test needs this event because matching
    // bytes in RAM prove too little: the disc patch would put the same bytes there through an
    // ordinary read.
    psx_resident_record("cd_read", 0, lba, count * 2048, served);
    if (served)
        psx_mod_finish_function(cpu);
}

void report_at_exit()
{
    // Keeps the low 21 bits, the offset into 2 MiB of RAM: 0x80012345 becomes 0x12345.
    const u8* guest = ram + (s_file_bytes_address & 0x1FFFFF);
    std::printf("match=%d\nderive_calls=%d\n", std::memcmp(guest, s_patched_level.data(), kLevelBytes) == 0 ? 1 : 0,
                s_derive_calls);
    for (const char* name : {"resident.prepared", "resident.verified", "resident.cache_rejected"})
        std::printf("%s=%llu\n", name, static_cast<unsigned long long>(mod_counter_total(name)));
    std::vector<char> text(1 << 16);
    // When the call returns 0 no line is printed; the parent then finds an empty string under that
    // name and its checks fail.
    if (psx_resident_status_json(text.data(), static_cast<u32>(text.size())))
        std::printf("status=%s\n", text.data());
    if (psx_resident_events_json(text.data(), static_cast<u32>(text.size()), 0, ~0ull, 16))
        std::printf("events=%s\n", text.data());
    // Output to a pipe or file is buffered, so it is flushed here, whichever way the child then
    // ends.
    std::fflush(stdout);
}

std::string hex_byte(u8 v)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

// Writes the disc, the game and an enabled package once per test. Runs of the same test share the
// folder, so a pack written by one is there for the next.
struct ResidentPackRun : PluginRunFixture {
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("resident_read_guest", &program, &error)) << error;
        std::vector<u8> level(kLevelBytes);
        // The patched byte, at offset 5, is 5 * 29 + 3 = 148, or 94 in hex; inverted it is 6B.
        // These are the patch's expected and replace values.
        for (u32 i = 0; i < kLevelBytes; ++i)
            level[i] = static_cast<u8>(i * 29 + 3);
        disc_fixture::ListedTree tree;
        tree.directories = {"DATA"};
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")},
                      {"TEST.EXE", guest_image_exe(program)},
                      {kLevelPath, level}};
        // A first build, only to learn where the level lands. The program is then given that
        // position and the disc is built again.
        disc_fixture::build_listed_iso(tree, &places);
        // The program reads the file where the disc holds it.
        const u32 lba = places.at(kLevelPath).lba, at = lba + 150;
        // Tens go in the high four bits and units in the low ones, so 42 becomes 0x42; v must be
        // below 100.
        const auto bcd = [](u32 v) { return static_cast<u8>((v / 10) << 4 | v % 10); };
        u8* msf = program.bytes.data() + (program.symbol("read_msf") - program.base);
        // Disc time has 75 frames a second and 4500 a minute, and starts 150 frames before sector
        // 0. Sector 24 is frame 174, so minute 0, second 2, frame 24.
        msf[0] = bcd(at / 4500);
        msf[1] = bcd(at / 75 % 60);
        msf[2] = bcd(at % 75);
        psx_store_le32(program.bytes.data() + (program.symbol("read_count") - program.base), kLevelSectors);
        // Index 1 is TEST.EXE, by the order of the list above.
        tree.files[1].second = guest_image_exe(program);
        // Raw Mode 2 sectors, as a pressed disc holds them: the drive serves a read from memory only
        // where it can compare the disc's own sector.
        const std::vector<u8> cooked = disc_fixture::build_listed_iso(tree, &places);
        // The time stored in the program holds only if the second build left the file in its
        // place.
        ASSERT_EQ(places.at(kLevelPath).lba, lba);
        std::vector<u8> raw;
        for (u32 s = 0; s * 2048 < cooked.size(); ++s) {
            const std::vector<u8> sector = disc_fixture::make_raw_sector(s, cooked.data() + s * 2048, 2);
            raw.insert(raw.end(), sector.begin(), sector.end());
        }
        dir.write("boot.bin", raw);
        disc = dir.file("boot.cue");
        test_write_file(disc, "FILE \"boot.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");

        std::vector<u8> stock = level;
        // The stock digest covers whole sectors, so the file is padded with 1144 zeros to 6144
        // bytes. It is taken from the unpatched bytes, as it describes the disc before the patch.
        stock.resize(kLevelSectors * 2048, 0);
        u8 digest[32];
        psx_sha256_compute(stock.data(), stock.size(), digest);
        s_stock_sha = psx_digest_hex(digest, 32);
        s_patched_level = level;
        s_patched_level[kPatchOffset] = static_cast<u8>(level[kPatchOffset] ^ 0xFF);
        s_file_bytes_address = program.symbol("file_bytes");

        write_game("Resident");

        // The package: the plug-in, and a patch of one byte of the file's first sector.
        const fs::path folder = fs::path(dir.path()) / "mods" / "installed" / "resident" / "1.0.0";
        fs::create_directories(folder);
        // The patch offset counts 2048 user bytes a sector, not the 2352 of the raw image: for
        // sector 24 it is 24 * 2048 + 5 = 49157.
        test_write_file((folder / "manifest.toml").string(),
                        "format_version = 11\nid = \"resident\"\nversion = \"1.0.0\"\nname = \"Resident\"\n"
                        "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                        "[[plugin]]\nfeature = \"main\"\nid = \"" +
                            std::string(kPluginId) +
                            "\"\n"
                            "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
                            std::to_string(static_cast<u64>(lba) * 2048 + kPatchOffset) + "\nexpected = \"" +
                            hex_byte(level[kPatchOffset]) + "\"\nreplace = \"" +
                            hex_byte(s_patched_level[kPatchOffset]) + "\"\n[[target]]\ngame_id = \"*\"\n");
        // Enables the feature as a user's earlier choice; it must be saved, because the child
        // reads it from the mods folder.
        KivrelV4::ModPackageManager manager(fs::path(dir.path()) / "mods");
        ASSERT_TRUE(manager.scan(&error)) << error;
        ASSERT_TRUE(manager.set_feature_enabled("resident", "main", true, &error)) << error;
        ASSERT_TRUE(manager.save_state(&error)) << error;
    }
    static std::vector<u8> text_bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

    // The run, ended by the guest's return to the BIOS; its report by name.
    std::map<std::string, std::string> run(std::string* said)
    {
        const u32 read_sectors = program.symbol("read_sectors");
        const ChildResult r = run_main(
            [&] {
                // prepare_pack runs at activation and sets s_pack, which serve_read uses when the
                // guest enters read_sectors. If either registration fails the setup reports false.
                return KivrelV4::mod_register_activation_plugin(kPluginId, prepare_pack) &&
                       psx_mod_register_function_entry_plugin(kPluginId, read_sectors, serve_read);
            },
            report_at_exit);
        *said = r.out + r.err;
        return child_reported_values(r.out);
    }
    std::vector<fs::path> packs() const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        // With an error code a missing folder gives an empty list and no exception. "ResidentRun"
        // is the title in the spec.
        for (const auto& e : fs::directory_iterator(fs::path(dir.path()) / "ResidentRun" / "seamless", ec))
            out.push_back(e.path());
        return out;
    }
    std::map<std::string, disc_fixture::ListedPlace> places;
};

}  // namespace

TEST_F(ResidentPackRun, ThePlugInServesTheReadFromItsPackAndTheNextRunLoadsIt)
{
    const std::string lba = std::to_string(places.at(kLevelPath).lba);
    const std::string served_event = "\"op\":\"cd_read\",\"file\":0,\"lba\":" + lba + ",\"bytes\":6144,\"served\":1}";
    std::string said;
    std::map<std::string, std::string> first = run(&said);
    EXPECT_EQ(first["match"], "1") << "the patched file reached guest RAM: " << said;
    EXPECT_EQ(first["derive_calls"], "1") << said;
    EXPECT_EQ(first["resident.prepared"], "1") << said;
    EXPECT_NE(first["status"].find("\"state\":\"prepared\",\"error\":\"\""), std::string::npos) << said;
    EXPECT_NE(first["status"].find("\"files\":1,\"modified\":1,"), std::string::npos)
        << "the plan's patch makes the file differ from the stock disc: " << said;
    EXPECT_NE(first["events"].find(served_event), std::string::npos) << said;
    // Stops the test here if it fails, since the next line takes the first element.
    ASSERT_EQ(packs().size(), 1u) << said;
    const fs::path pack = packs()[0];
    EXPECT_EQ(pack.filename().string().rfind("level-", 0), 0u);

    std::map<std::string, std::string> second = run(&said);
    EXPECT_EQ(second["match"], "1") << said;
    EXPECT_EQ(second["derive_calls"], "0") << "the pack was loaded, not built from the disc: " << said;
    EXPECT_EQ(second["resident.verified"], "1") << said;
    EXPECT_NE(second["status"].find("\"state\":\"verified\""), std::string::npos) << said;
    EXPECT_NE(second["events"].find(served_event), std::string::npos) << said;

    const u64 size = fs::file_size(pack);
    // One byte less is the smallest cut, so a pack that is almost whole must be refused too.
    fs::resize_file(pack, size - 1);
    std::map<std::string, std::string> third = run(&said);
    EXPECT_EQ(third["resident.cache_rejected"], "1") << said;
    EXPECT_EQ(third["derive_calls"], "1") << "rebuilt" << said;
    EXPECT_NE(third["status"].find("\"state\":\"prepared\""), std::string::npos) << said;
    EXPECT_EQ(third["match"], "1") << said;
    EXPECT_NE(third["events"].find(served_event), std::string::npos) << said;
    EXPECT_EQ(fs::file_size(pack), size) << "the rebuilt pack replaced the cut one";
}

}  // namespace KV_TEST_FILE
