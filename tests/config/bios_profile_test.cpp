// BIOS profiles: what a profile reads into, its defaults, and each refusal with its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/bios_profile.h"
#include "config/game_config_fixture.h"

namespace fs = std::filesystem;
using namespace KivrelV4;

namespace KV_TEST_FILE {

// A project with a private root (.git) and the profile in a sub-folder.
struct ProfileFolder {
    TempDir dir;
    // Members are initialised in declaration order: root needs dir, and path needs root, so the
    // order of these three lines matters.
    fs::path root{dir.path()};
    fs::path path{root / "bios" / "profile.toml"};
    ProfileFolder()
    {
        fs::create_directories(root / ".git");
        fs::create_directories(path.parent_path());
    }
    BiosConfig load(const std::string& text) const
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded. Each call overwrites the previous profile, so one folder
        // serves many texts.
        std::ofstream(path, std::ios::binary) << text;
        return load_bios_config(path);
    }
    std::string error(const std::string& text) const
    {
        return thrown_text([&] { load(text); });
    }
};

// Holds just the keys this loader needs, so every other value seen in the result is a default.
// Addresses and sizes are hex strings, with or without 0x: "80000" means 0x80000.
const char* kMinimal = "[program]\nname = \"Test BIOS\"\nrom = \"roms/TEST.BIN\"\nload_address = \"BFC00000\"\n"
                       "text_size = \"80000\"\n[recompiler]\nseeds = \"seeds.toml\"\n";

TEST(BiosProfile, AMinimalProfileAndItsDefaults)
{
    ProfileFolder f;
    BiosConfig c = f.load(kMinimal);
    EXPECT_EQ(c.config_path, f.path);
    EXPECT_EQ(c.project_root, f.root);
    EXPECT_EQ(c.name, "Test BIOS");
    EXPECT_EQ(c.entry_pc, 0xBFC00000u) << "entry_pc defaults to load_address";
    EXPECT_EQ(c.text_size, 0x80000u);
    // Relative paths are resolved against the project root and not against the bios/ folder that
    // holds the profile.
    EXPECT_EQ(c.seeds_path, f.root / "seeds.toml");
    EXPECT_EQ(c.out_dir, f.root / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_FALSE(c.image_redistributable);
    // The stem comes from the rom path "roms/TEST.BIN": both the folder and the extension are
    // dropped.
    EXPECT_EQ(c.out_stem, "TEST") << "the extension goes whatever its case";
    EXPECT_EQ(c.shell_entry_phys, 0u);
}

// Fills in the optional tables and gives competing keys different values, so that the result shows
// which one wins. Addresses are hex strings, but index_reg and table_count are plain TOML
// integers: 9 and 192 stay decimal.
TEST(BiosProfile, TheRecompilerTables)
{
    ProfileFolder f;
    BiosConfig c = f.load(std::string(
        "[game]\nname = \"G\"\n[program]\nname = \"P\"\nid = \"SCPH-5501\"\nrom = \"a.bin\"\nexe = \"b.bin\"\n"
        "load_address = \"BFC00000\"\nentry_pc = \"BFC00100\"\ntext_size = \"80000\"\n"
        "[program.image]\nsha256 = \"ab\"\nredistributable = true\n"
        "[recompiler]\nseeds = \"s.toml\"\nstrict = false\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
        "table_count = 192\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"80001000\"\ntarget_key = \"BFC02000\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"0x1FFFFFFF\"\n"
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"BFC10000\"\nrom_hi = \"BFC14000\"\n"
        "ram_lo = \"80000500\"\nruntime_base = \"500\"\ndispatch_key = \"ram\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"80000080\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\ndeliver_event_ret = \"1234\"\n"));
    EXPECT_EQ(c.name, "P") << "[program] wins over [game]";
    EXPECT_EQ(c.id, "SCPH-5501");
    EXPECT_EQ(c.out_stem, "a") << "rom wins over exe";
    EXPECT_EQ(c.entry_pc, 0xBFC00100u);
    EXPECT_EQ(c.image_sha256, "ab");
    EXPECT_TRUE(c.image_redistributable);
    EXPECT_FALSE(c.strict);
    ASSERT_EQ(c.bios_vectors.size(), 1u);
    // The final 0 is a field the profile text does not set. The install slot below likewise gets
    // 0x10 and 0 for what its table leaves out.
    EXPECT_EQ(c.bios_vectors[0], (BiosVectorTable{0xA0, 9, 0xBFC10000, 192, 0}));
    EXPECT_EQ(c.bios_aliases[0], (BiosAlias{0x80001000, 0xBFC02000}));
    ASSERT_EQ(c.address_copies.size(), 1u);
    // The text "ram" for dispatch_key is reduced to a flag; "rom" is the other accepted word.
    EXPECT_TRUE(c.address_copies[0].dispatch_ram);
    EXPECT_FALSE(c.address_copies[0].kernel_bodyless);
    EXPECT_EQ(c.install_slots[0], (BiosInstallSlot{0x80000080, 0x10, 0}));
    EXPECT_EQ(c.shell_entry_phys, 0x30000u);
    EXPECT_EQ(c.deliver_event_ret, 0x1234u);
}

// Each text is put together from the valid blocks with one thing missing or wrong, and the whole
// message is compared, path included. The choice words are case-sensitive: "RAM" and "JALR" are
// refused although "ram" and "jalr" are accepted.
TEST(BiosProfile, EachRefusalHasItsText)
{
    ProfileFolder f;
    const std::string where = f.path.string();
    const std::string rec = "[recompiler]\nseeds = \"s.toml\"\n";
    // Complete and valid by itself, with zero addresses, so a refusal can come only from what a
    // case adds to it or leaves out.
    const std::string program = "[program]\nname = \"P\"\nrom = \"a.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n";
    struct Case {
        std::string text, message;
    } cases[] = {
        {"[runtime]\nx = 1\n" + program + rec,
         where + ": a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
                 "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
                 "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables "
                 "the kernel-call HLE tier.)"},
        {rec, where + ": missing [program] (or [game]) block"},
        {"[program]\nname = \"P\"\nload_address = \"0\"\n" + rec, where + ": [program] missing 'rom' or 'exe' field"},
        {program, where + ": missing [recompiler] block"},
        {program + "[recompiler]\n", where + ": [recompiler] missing 'seeds' field"},
        {program + rec + "[recompiler.address_model]\nnormalize_mask = \"FFFFFFFF\"\n",
         where + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {program + rec +
             "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\n"
             "ram_lo = \"0\"\nruntime_base = \"0\"\ndispatch_key = \"RAM\"\n",
         where + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {program + rec + "[[recompiler.install_slots]]\nram_addr = \"80000080\"\nresume = \"JALR\"\n",
         where + ": install_slots 0x80000080: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'JALR'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.error(c.text), c.message) << c.text;
    // Only the key's name is looked for, since the rest of the wording belongs to the TOML library
    // and may differ between its releases.
    EXPECT_NE(f.error(program + rec +
                      "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\ntable_rom_addr = \"0\"\n"
                      "table_count = 1\n")
                  .find("index_reg"),
              std::string::npos)
        << "a missing required key is the TOML reader's own error";
}

// A relative path is completed from the working directory, so the message tells the user where the
// file was looked for.
TEST(BiosProfile, AMissingFileIsNamedByItsAbsolutePath)
{
    TempDir dir;
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    const std::string text = thrown_text([] { load_bios_config("nowhere/profile.toml"); });
    // The working directory belongs to the whole process. It is put back before the check and
    // before the temporary folder is removed, so later tests do not run inside a deleted folder.
    fs::current_path(here);
    EXPECT_EQ(text, "config file not found: " + (fs::path(dir.path()) / "nowhere/profile.toml").string());
}

}  // namespace KV_TEST_FILE
