// The match record another peer sends, from the fuzzer's bytes (zero-filled past the input), checked
// and then committed as a guest would over a small mods folder: a refused record must leave the user's
// selection as it was, and the end of the session must always give it back.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_scratch.h"
#include "mods/mod_netplay_plans.h"
#include "mods/mod_runtime.h"

namespace KV_TEST_FILE {

PsxLobbyMatchCaps s_record;
const PsxLobbyMatchCaps* record_source() { return &s_record; }

bool open_mods()
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(fuzz_scratch_folder()) / "mods";
    const fs::path manifest = root / "installed" / "np" / "1.0.0" / "manifest.toml";
    fs::create_directories(manifest.parent_path());
    std::ofstream(manifest) << "format_version = 11\nid = \"np\"\nversion = \"1.0.0\"\nname = \"N\"\n"
                               "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n"
                               "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n"
                               "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\n"
                               "min = 1\nmax = 3\ndefault = 1\n"
                               "[[target]]\ngame_id = \"SLUS-00001\"\n";
    if (!KivrelV4::mod_runtime_initialize(root, "SLUS-00001", 0, {}, nullptr))
        return false;
    KivrelV4::ModPackageManager& m = KivrelV4::mod_runtime_state().manager;
    return m.set_feature_enabled("np", "extra", true) && m.set_feature_option("np", "speed", "level", "2");
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const bool ready = open_mods();
    if (!ready)
        std::abort();
    std::memset(&s_record, 0, sizeof s_record);
    std::memcpy(&s_record, data, size < sizeof s_record ? size : sizeof s_record);
    g_mod_netplay_match_source = record_source;
    KivrelV4::RuntimeMods& m = KivrelV4::mod_runtime_state();
    const KivrelV4::ModSelections before = m.manager.selections;
    std::string error;
    const bool valid = KivrelV4::mod_netplay_match_valid(s_record, &error);
    const bool committed = KivrelV4::mod_runtime_commit_for_netplay({}, &error);
    if (s_record.matched && !valid && committed)
        std::abort();  // a record that failed its checks was used
    if (!committed && m.manager.selections != before)
        std::abort();  // a refusal changed the selection
    KivrelV4::mod_runtime_end_netplay();
    if (m.manager.selections != before)
        std::abort();  // the session's end did not give the selection back
    return 0;
}

}  // namespace KV_TEST_FILE
