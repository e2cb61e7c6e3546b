// The call fingerprint log: register CRCs that see every register but r0, a ring that keeps the newest
// 65,536 calls and writes them oldest first, a file that only ever lands as a new file inside the
// session's debug folder, and the same fingerprints from a native and an interpreted run of one guest.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_fingerprint.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "psx_memory_map.h"
#include "support/codegen_machine.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace {

// 0xFFFF marks a failed stat. No masked mode can equal it (the largest is 0777), so a missing file
// fails a permission check rather than passing one.
unsigned fs_perms(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0xFFFFu;
}

size_t count_of(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

TEST(OverlayFingerprint, RegisterCrcSeesEveryRegisterButR0)
{
    CPUState a = {}, b = {};
    // r0 stays zero here; it gets its own check at the end. The other registers each hold a
    // different value, 0x1000 for r1 up to 0x1F000 for r31.
    for (int i = 1; i < 32; i++)
        a.gpr[i] = b.gpr[i] = 0x1000u * i;
    a.hi = b.hi = 7;
    a.lo = b.lo = 9;
    EXPECT_EQ(overlay_regs_crc(&a), overlay_regs_crc(&b));
    b.cop0[12] = 0xFFFF;  // not part of the fingerprint
    b.next_pc = 0x80010000;
    EXPECT_EQ(overlay_regs_crc(&a), overlay_regs_crc(&b));

    // A null `field` means the case changes gpr[reg]. hi and lo lie outside that array, so they
    // are reached through a member pointer and their `reg` of -1 is never used as an index.
    struct Case {
        const char* what;
        u32 CPUState::*field;
        int reg;
    } cases[] = {{"r1", nullptr, 1},
                 {"v0", nullptr, 2},
                 {"ra", nullptr, 31},
                 {"hi", &CPUState::hi, -1},
                 {"lo", &CPUState::lo, -1}};
    for (const Case& c : cases) {
        // A new copy for each case, so exactly one bit of one register differs from `a` and a
        // failure names the register that was missed.
        CPUState changed = a;
        if (c.field)
            changed.*c.field ^= 1;
        else
            changed.gpr[c.reg] ^= 1;
        EXPECT_NE(overlay_regs_crc(&a), overlay_regs_crc(&changed)) << c.what;
    }
    CPUState r0 = a;
    r0.gpr[0] = 5;  // r0 reads as 0 whatever the slot holds
    EXPECT_EQ(overlay_regs_crc(&a), overlay_regs_crc(&r0));
}

TEST(OverlayFingerprint, RecordHoldsBothRegisterSetsAndThePhysicalAddress)
{
    TempDir writable;
    overlay_fp_reset();
    overlay_fp_set_writable_folder(writable.path().c_str());
    CPUState cpu = {};
    cpu.gpr[4] = 0x11;
    u32 in[OVERLAY_FP_REGS];
    // The snapshot and its CRC are taken before v0 and lo change. The record must therefore show
    // the old values on the "in" side and the new ones on the "out" side, which a log that used
    // one set twice could not do.
    overlay_regs_snap(in, &cpu);
    const u32 in_crc = overlay_regs_crc(&cpu);
    cpu.gpr[2] = 0xABCD;
    cpu.lo = 3;
    EXPECT_EQ(overlay_fp_log(0x80012340, in, &cpu, 1), overlay_regs_crc(&cpu));
    ASSERT_EQ(overlay_loader_write_fp_file("one.json"), 1);
    const std::string text = test_read_file(writable.path() + "/debug/one.json");
    char head[128];
    std::snprintf(head, sizeof head, "[{\"seq\":0,\"cycle\":");
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    std::snprintf(head, sizeof head, "\"addr\":\"0x00012340\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":1,",
                  in_crc, overlay_regs_crc(&cpu));
    EXPECT_NE(text.find(head), std::string::npos) << text;
    // The arrays start at r0, so the fifth entry is r4 with its 0x11. The third is still zero here
    // because v0 was written after the snapshot.
    EXPECT_NE(text.find("\"in_regs\":[\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000011\""),
              std::string::npos);
    EXPECT_NE(text.find("\"out_regs\":[\"0x00000000\",\"0x00000000\",\"0x0000ABCD\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
    // Quoted hex values in one record: one address, two CRCs and two full register arrays. A
    // dropped or extra register changes the count.
    EXPECT_EQ(count_of(text, "\"0x"), 1u + 2u + 2u * OVERLAY_FP_REGS);
    EXPECT_EQ(fs_perms(writable.path() + "/debug/one.json"), 0600u);
    overlay_fp_set_writable_folder("");
    overlay_fp_reset();
}

TEST(OverlayFingerprint, RingKeepsTheNewestRecordsOldestFirst)
{
    TempDir writable;
    overlay_fp_reset();
    overlay_fp_set_writable_folder(writable.path().c_str());
    CPUState cpu = {};
    u32 in[OVERLAY_FP_REGS];
    overlay_regs_snap(in, &cpu);
    // 70,000 calls overrun the ring's 65,536 places by 4,464, so records 0 to 4463 are overwritten
    // and 4464 to 69999 remain.
    for (u32 i = 0; i < 70000; i++) {
        cpu.gpr[2] = i;
        overlay_fp_log(0x80010000 + 4 * (i & 0xFF), in, &cpu, i & 1);
    }
    ASSERT_EQ(overlay_loader_write_fp_file("ring.json"), 65536);
    const std::string text = test_read_file(writable.path() + "/debug/ring.json");
    EXPECT_EQ(count_of(text, "{\"seq\":"), 65536u);
    EXPECT_EQ(count_of(text, "},\n{"), 65535u);
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u) << "oldest kept record first";
    EXPECT_NE(text.rfind("{\"seq\":69999,"), std::string::npos);
    // The last two calls must also stand in order, which shows that the writer unrolls the ring
    // from its oldest record instead of dumping it from slot 0.
    EXPECT_GT(text.rfind("{\"seq\":69999,"), text.rfind("{\"seq\":69998,"));
    overlay_fp_set_writable_folder("");
    overlay_fp_reset();
}

TEST(OverlayFingerprint, FileNameOutsideTheDebugFolderOrTakenIsRefused)
{
    TempDir writable;
    overlay_fp_reset();
    CPUState cpu = {};
    u32 in[OVERLAY_FP_REGS];
    overlay_regs_snap(in, &cpu);
    // One record is logged first, so none of the refusals below can be put down to an empty log.
    overlay_fp_log(0x80010000, in, &cpu, 0);

    overlay_fp_set_writable_folder("");
    EXPECT_EQ(overlay_loader_write_fp_file("fp.json"), -1) << "no session folder";

    overlay_fp_set_writable_folder(writable.path().c_str());
    for (const char* name : {"", ".", "..", "../fp.json", "sub/fp.json", "/tmp/fp.json"})
        EXPECT_EQ(overlay_loader_write_fp_file(name), -1) << name;
    // From the debug folder "../fp.json" would land exactly here, so this checks that the refused
    // name left nothing behind.
    EXPECT_FALSE(std::filesystem::exists(writable.path() + "/fp.json"));

    std::filesystem::create_directory(writable.path() + "/debug");
    test_write_file(writable.path() + "/debug/taken.json", "kept");
    EXPECT_EQ(overlay_loader_write_fp_file("taken.json"), -1);
    EXPECT_EQ(test_read_file(writable.path() + "/debug/taken.json"), "kept");
    // The link's target does not exist. A check that follows links would find the name free, and a
    // plain create would then write through it to elsewhere.json.
    std::filesystem::create_symlink(writable.path() + "/elsewhere.json", writable.path() + "/debug/link.json");
    EXPECT_EQ(overlay_loader_write_fp_file("link.json"), -1);
    EXPECT_FALSE(std::filesystem::exists(writable.path() + "/elsewhere.json"));

    TempDir blocked;
    // A regular file already holds the name "debug", so the folder cannot be created and the write
    // has to fail.
    test_write_file(blocked.path() + "/debug", "a file where the folder goes");
    overlay_fp_set_writable_folder(blocked.path().c_str());
    EXPECT_EQ(overlay_loader_write_fp_file("fp.json"), -1) << "unwritable";

    overlay_fp_set_writable_folder("");
    overlay_fp_reset();
}

// The translation of "addiu v0, zero, 7; jr ra; nop".
void sets_v0(CPUState* cpu)
{
    cpu->gpr[2] = 7;
    // A translated function returns by storing ra in next_pc. The nop in the delay slot has no
    // effect and needs no statement.
    cpu->next_pc = cpu->gpr[31];
}

// Three functions called in turn with other arguments, once natively and once with native execution
// off (each call then interpreted): the two files hold the same calls with the same registers, and
// only the native flag tells them apart.
TEST(OverlayFingerprint, ANativeAndAnInterpretedRunGiveTheSameFingerprints)
{
    // Indexed by the native flag: files[0] is the interpreted run, files[1] the native one. Each
    // pass builds its own machine, cache and log, so nothing carries over between them.
    std::string files[2];
    for (int native = 0; native < 2; native++) {
        TempDir cache, writable;
        CodegenMachine m(kOverlayMix.name);
        overlays_register_console_hooks();
        overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
        overlay_fp_reset();
        overlay_fp_set_writable_folder(writable.path().c_str());
        const u32 words[] = {0x24020007, 0x03E00008, 0, 0};
        for (u32 f = 0; f < 3; f++) {
            const u32 entry = 0x80010000 + 0x100 * f;
            for (u32 i = 0; i < 4; i++)
                m.cpu.write32(entry + 4 * i, words[i]);
            // The record describes one function with a single range: the 16 bytes at its entry,
            // which include the zero word after the nop.
            OverlayManifestFunction record = {};
            record.entry = entry;
            record.present = 1;
            record.count = 1;
            record.starts[0] = entry;
            record.lengths[0] = sizeof words;
            bool in_ram = false;
            // The CRC is taken from guest RAM, so the words must be written before this point for
            // the record to match what the machine holds.
            record.crc = overlay_ranges_crc(record.starts, record.lengths, 1, &in_ram);
            ASSERT_EQ(cand_register(entry & PSX_PHYS_MASK, sets_v0, &record, OVERLAY_OWNER_NONE, 2), 1);
        }
        overlay_loader_refresh_live();
        overlay_loader_set_native_exec(native);
        // Logging is on only around the calls below, so the file holds exactly 2 rounds of 3
        // functions, 6 records.
        overlay_fp_set_enabled(1);
        for (u32 round = 0; round < 2; round++)
            for (u32 f = 0; f < 3; f++) {
                // The values run 0, 1, 2, 0x100, 0x101, 0x102. With no two alike, swapped or
                // repeated records would show up in the comparison of the two files.
                m.cpu.gpr[4] = 0x100 * round + f;  // a0 differs from call to call
                m.call(0x80010000 + 0x100 * f);
                EXPECT_EQ(m.cpu.gpr[2], 7u);
            }
        overlay_fp_set_enabled(0);
        EXPECT_EQ(overlay_loader_write_fp_file("calls.json"), 6);
        files[native] = test_read_file(writable.path() + "/debug/calls.json");
        EXPECT_EQ(json_query_text(files[native], "sorted(set(r['native'] for r in d))"), native ? "[1]" : "[0]");
        overlay_fp_set_writable_folder("");
        overlay_fp_reset();
        overlay_loader_reset();
    }
    // The native flag is left out because it must differ between the runs; the sequence number and
    // cycle are not compared either.
    const char* calls = "[(r['addr'], r['in'], r['out'], r['in_regs'], r['out_regs']) for r in d]";
    const std::string interpreted = json_query_text(files[0], calls);
    // Two empty lists would compare equal, so this first makes sure that there are records and
    // that they begin with the first function's physical address.
    EXPECT_EQ(interpreted.rfind("[('0x00010000', ", 0), 0u) << interpreted.substr(0, 200);
    EXPECT_EQ(interpreted, json_query_text(files[1], calls));
}

}  // namespace
