// The ZUZ_SCRIPT parser and its steps, from the fuzzer: the text is split into at most 64 commands, each
// a non-empty piece of the kept copy without ';' or a leading space, and stepping them over a model (no
// window; SDL's event queue is not started, so pushed events are dropped) keeps the index in bounds and
// the model's player and view in their ranges.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/debug_script.h"
#include "launcher/launcher_model.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    launcher_debug_load(text.c_str());
    if (g_cmd_count < 0 || g_cmd_count > k_launcher_script_commands || g_active != (g_cmd_count > 0))
        std::abort();
    // The copy's length before the split wrote a NUL over each ';'.
    const size_t given = std::strlen(text.c_str());
    const size_t kept = given < static_cast<size_t>(k_launcher_script_max) ? given : k_launcher_script_max;
    if (g_script[kept] != '\0')
        std::abort();
    for (i32 i = 0; i < g_cmd_count; ++i) {
        const char* cmd = g_cmds[i];
        if (cmd < g_script || cmd >= g_script + kept || !*cmd || *cmd == ' ' || std::strchr(cmd, ';'))
            std::abort();
    }

    static TrenloLauncherCGameInfo game = [] {
        TrenloLauncherCGameInfo g{};
        g.platform_name = "PLAYSTATION";
        return g;
    }();
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &game, nullptr);
    for (int frame = 0; frame < 200 && model->action == LAUNCHER_ACTION_NONE; ++frame) {
        launcher_debug_step(nullptr, model.get());
        if (g_cmd_index < 0 || g_cmd_index > g_cmd_count)
            std::abort();
        if (model->config_player < 0 || model->config_player > 7 || model->view < 0 || model->view > 9)
            std::abort();
    }
    return 0;
}

}  // namespace KV_TEST_FILE
