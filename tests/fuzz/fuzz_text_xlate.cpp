// One translation table file from the fuzzer, loaded as a project's "translations", then one dispatch and
// one sweep over a small RAM image and every diagnostic text. Whatever the table says, the translator may
// change only the argument registers (to a copy below the stack pointer) and guest RAM inside the areas the
// table names or the scratch slots; the diagnostics stay inside their buffer.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_session.h"
#include "mods/text_xlate_tables.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

constexpr u32 kSp = 0x80100000;

// Strings the seeds' tables name, at the addresses their labels and messages use.
void fill_ram(const unsigned char* data, size_t size)
{
    std::memset(ram, 0, 0x110000);
    const unsigned char kana[] = {0x82, 0xD0, 0x82, 0xE7, 0x82, 0xAA, 0x82, 0xC8, 0xFF, 0xFF};
    std::memcpy(ram + 0x10000, kana, sizeof kana);
    std::memcpy(ram + 0x10100, kana, sizeof kana);
    std::memcpy(ram + 0x10200, kana, sizeof kana - 2);
    // And the input itself, so that a source spelled in the table may also be found in RAM.
    std::memcpy(ram + 0x20000, data, size < 0x1000 ? size : 0x1000);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static CPUState cpu;
    static TempDir* machine_dir = [] {
        TempDir* dir = new TempDir;
        test_machine_boot(&cpu, *dir);
        return dir;
    }();
    (void)machine_dir;
    static const std::string project = [] {
        const std::string p = fuzz_scratch_folder() + "/project";
        std::filesystem::create_directories(p + "/translations");
        return p;
    }();
    fuzz_scratch_write("project/translations/table.toml", data, size);
    text_xlate_init(project, "en");

    fill_ram(data, size);
    cpu.gpr[4] = 0x80010000;
    cpu.gpr[5] = 0x80010100;
    cpu.gpr[6] = 0x80020000;
    cpu.gpr[7] = 0x80020010;
    cpu.gpr[29] = kSp;
    const u32 before[4] = {cpu.gpr[4], cpu.gpr[5], cpu.gpr[6], cpu.gpr[7]};
    g_xlate.calls = 0;  // this call runs the sweeps
    text_xlate_on_dispatch(&cpu, 0x80030000);
    for (int r = 0; r < 4; ++r) {
        const u32 now = cpu.gpr[4 + r];
        require(now == before[r] || (now < kSp - 2304 + 1 && now >= kSp - 2304 - 3 * kXlateScratchSlot));
    }
    text_xlate_vram_upload(0, 0, 1024, 512);

    static std::vector<char> buf(4096);
    for (const char* sub : {"stats", "glyph", "vpatch", "todo", "all"}) {
        for (int cap : {1, 300, 4096}) {
            std::memset(buf.data(), '#', buf.size());
            const int n = text_xlate_debug_json(sub, buf.data(), cap);
            const size_t len = std::strlen(buf.data());
            require(len < static_cast<size_t>(cap) && n >= static_cast<int>(len));
            for (size_t i = static_cast<size_t>(cap); i < buf.size(); ++i)
                require(buf[i] == '#');
        }
    }
    return 0;
}

}  // namespace KV_TEST_FILE
