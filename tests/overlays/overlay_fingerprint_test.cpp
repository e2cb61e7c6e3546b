// The call fingerprint log: register CRCs that see every register but r0, a ring that keeps the newest
// 65,536 calls and writes them oldest first, and a file that only ever lands as a new file inside the
// session's debug folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "overlays/overlay_fingerprint.h"
#include "support/temp_dir.h"

namespace {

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
    for (int i = 1; i < 32; i++)
        a.gpr[i] = b.gpr[i] = 0x1000u * i;
    a.hi = b.hi = 7;
    a.lo = b.lo = 9;
    EXPECT_EQ(overlay_regs_crc(&a), overlay_regs_crc(&b));
    b.cop0[12] = 0xFFFF;  // not part of the fingerprint
    b.next_pc = 0x80010000;
    EXPECT_EQ(overlay_regs_crc(&a), overlay_regs_crc(&b));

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
    EXPECT_NE(text.find("\"in_regs\":[\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000011\""),
              std::string::npos);
    EXPECT_NE(text.find("\"out_regs\":[\"0x00000000\",\"0x00000000\",\"0x0000ABCD\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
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
    overlay_fp_log(0x80010000, in, &cpu, 0);

    overlay_fp_set_writable_folder("");
    EXPECT_EQ(overlay_loader_write_fp_file("fp.json"), -1) << "no session folder";

    overlay_fp_set_writable_folder(writable.path().c_str());
    for (const char* name : {"", ".", "..", "../fp.json", "sub/fp.json", "/tmp/fp.json"})
        EXPECT_EQ(overlay_loader_write_fp_file(name), -1) << name;
    EXPECT_FALSE(std::filesystem::exists(writable.path() + "/fp.json"));

    std::filesystem::create_directory(writable.path() + "/debug");
    test_write_file(writable.path() + "/debug/taken.json", "kept");
    EXPECT_EQ(overlay_loader_write_fp_file("taken.json"), -1);
    EXPECT_EQ(test_read_file(writable.path() + "/debug/taken.json"), "kept");
    std::filesystem::create_symlink(writable.path() + "/elsewhere.json", writable.path() + "/debug/link.json");
    EXPECT_EQ(overlay_loader_write_fp_file("link.json"), -1);
    EXPECT_FALSE(std::filesystem::exists(writable.path() + "/elsewhere.json"));

    TempDir blocked;
    test_write_file(blocked.path() + "/debug", "a file where the folder goes");
    overlay_fp_set_writable_folder(blocked.path().c_str());
    EXPECT_EQ(overlay_loader_write_fp_file("fp.json"), -1) << "unwritable";

    overlay_fp_set_writable_folder("");
    overlay_fp_reset();
}

}  // namespace
