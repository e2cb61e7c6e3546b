// keybinds.ini as the launcher and the game read it, from the fuzzer: whatever the text, the tables it
// gives are written as a file that reads back to the same tables, and the launcher's store loads it
// without changing a file that holds bindings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "launcher/key_binds.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    PsxKbTables first{}, again{};
    const int players = psx_kb_parse(text, &first);
    if (players < 0 || players > k_psx_kb_players)
        std::abort();
    const std::string written = psx_kb_format(first);
    if (psx_kb_parse(written, &again) != k_psx_kb_players || std::memcmp(&first, &again, sizeof first) != 0)
        std::abort();

    const std::string path = fuzz_scratch_write("keybinds.ini", data, size);
    tlui_psx_binds_init(path.c_str());
    for (int p = 0; p < k_psx_kb_players; ++p)
        for (int i = 0; i < k_psx_kb_inputs; ++i)
            if (tlui_psx_binds_get_slot(path.c_str(), p, i, 0) != first.primary[p][i] ||
                tlui_psx_binds_get_slot(path.c_str(), p, i, 1) != first.alt[p][i])
                std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE
