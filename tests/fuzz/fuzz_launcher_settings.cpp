// config.ini as the launcher's settings store, from the fuzzer: the whole load (read from a file, every
// capability on) and one key set into the same text. A loaded number is in its key's range or the member
// kept its old value; a loaded text ends within its member; the set key's line is in the result.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "launcher/ini_file.h"
#include "launcher/settings_store.h"

namespace KV_TEST_FILE {

constexpr i32 k_untouched = -123456;

struct Range {
    size_t offset;
    i32 min, max;
};

#define KV_AT(member) offsetof(TrenloLauncherCSettings, member)
const Range k_ranges[] = {
    {KV_AT(scale), 1, 8},
    {KV_AT(fullscreen), 0, 2},
    {KV_AT(ignore_aspect_ratio), 0, 1},
    {KV_AT(scaling_filter), 0, 1},
    {KV_AT(output_method), 0, 2},
    {KV_AT(aspect), 0, 2},
    {KV_AT(frame_blend), 0, 1},
    {KV_AT(vsync), 1, 3},
    {KV_AT(audio_enabled), 0, 1},
    {KV_AT(audio_freq), 8000, 96000},
    {KV_AT(volume), 0, 100},
    {KV_AT(msu1_enabled), 0, 1},
    {KV_AT(skip_launcher), 0, 1},
    {KV_AT(run_ahead), 0, 4},
    {KV_AT(rewind_enabled), 0, 1},
    {KV_AT(rewind_depth), 1, 600},
    {KV_AT(rewind_interval), 1, 60},
    {KV_AT(player_source), 0, 2},
    {KV_AT(player_source) + 4, 0, 2},
    {KV_AT(deadzone_pct), 0, 100},
    {KV_AT(deadzone_pct) + 4, 0, 100},
};
#undef KV_AT

i32 read_i32(const TrenloLauncherCSettings& s, size_t offset)
{
    i32 v;
    std::memcpy(&v, reinterpret_cast<const char*>(&s) + offset, sizeof v);
    return v;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const std::string path = fuzz_scratch_folder() + "/config.ini";
    fuzz_scratch_write("config.ini", data, size);

    TrenloLauncherCGameInfo game{};
    game.platform_name = "SUPER NINTENDO";
    game.config_ini_path = path.c_str();
    game.shader_offered = game.aspect_flag = game.frame_blend_offered = game.vsync_modes_offered = 1;
    game.renderer_choice_offered = game.msu1_offered = game.run_ahead_offered = game.rewind_offered = 1;
    auto settings = std::make_unique<TrenloLauncherCSettings>();
    std::memset(settings.get(), 0x7F, sizeof(*settings));
    for (const Range& r : k_ranges)
        std::memcpy(reinterpret_cast<char*>(settings.get()) + r.offset, &k_untouched, sizeof k_untouched);
    launcher_settings_load(settings.get(), &game);
    for (const Range& r : k_ranges) {
        const i32 v = read_i32(*settings, r.offset);
        if (v != k_untouched && (v < r.min || v > r.max))
            std::abort();
    }
    // A text the loader wrote ends within its member; one it did not write is still all 0x7F.
    const struct {
        const char* text;
        size_t room;
    } texts[] = {{settings->shader_path, sizeof settings->shader_path},
                 {settings->msu1_dir, sizeof settings->msu1_dir},
                 {settings->renderer_name, sizeof settings->renderer_name},
                 {settings->pad_guid[0], sizeof settings->pad_guid[0]},
                 {settings->pad_guid[1], sizeof settings->pad_guid[1]}};
    for (const auto& t : texts)
        if (static_cast<unsigned char>(t.text[0]) != 0x7F && !std::memchr(t.text, '\0', t.room))
            std::abort();

    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string after = launcher_ini_set(before, "Sound", "Volume", "42");
    if (after.find("Volume = 42\n") == std::string::npos || after.back() != '\n')
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE
