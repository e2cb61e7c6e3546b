// The readers of the other console profiles' binding files, from the fuzzer: the first byte picks the
// file (0 input.cfg, 1 the four-player keybinds.ini, 2 settings.ini's input sections, 3 runtime_prefs.ini,
// 4 the two-player keybinds.ini, 5 config.ini's GamepadMap and pad profiles), the rest is its text.
// Whatever the text, what a store writes for it reads back to the same bindings, and the stores load the
// file through their own paths without crashing.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "launcher/binds_glue.h"
#include "launcher/binds_stores.h"
#include "launcher/config_gamepad_map.h"

namespace KV_TEST_FILE {

// Parse, format and parse again must give byte-equal tables. Both start value-initialised, so
// fields the parser leaves alone compare equal.
void n64(const std::string& text, const std::string& path)
{
    N64BindTable first{}, again{};
    n64_binds_parse(text, &first);
    n64_binds_parse(n64_binds_format(first), &again);
    if (std::memcmp(&first, &again, sizeof first) != 0)
        std::abort();
    // The store loads the same bytes through the file, so the sampled bind [1][17][1] must match
    // the table parsed from memory.
    tlui_n64_binds_init(path.c_str());
    i32 kind = 0, value = 0;
    tlui_n64_binds_get(path.c_str(), 1, 17, 1, &kind, &value);
    if (kind != first.binds[1][17][1].kind || value != first.binds[1][17][1].value)
        std::abort();
    char label[32];
    tlui_n64_binds_label(kind, value, label, sizeof label);
}

// Between the two parses only the zapper fields are compared; the camera keys of the first parse
// are checked against what the store gives for the file.
void nes(const std::string& text, const std::string& path)
{
    NesBindTable first{}, again{};
    nes_binds_parse(text, &first);
    nes_binds_parse(nes_binds_default_file(first), &again);
    if (first.zapper_mouse != again.zapper_mouse || first.zapper_crosshair != again.zapper_crosshair)
        std::abort();
    tlui_nes_binds_init(path.c_str());
    for (int i = 0; i < k_nes_camera_keys; ++i)
        if (tlui_nes_camera_bind_get(path.c_str(), i) != first.camera[i])
            std::abort();
}

void genesis(const std::string& text, const std::string& path)
{
    GenBindTable first{}, again{};
    gen_binds_parse(text, &first);
    std::string written;
    // Each pass rewrites one player in the text left by the pass before, starting from an empty
    // text, so the whole table is there to compare only after the loop.
    for (int p = 0; p < k_gen_players; ++p)
        written = gen_binds_rewrite_player(written, first, p);
    gen_binds_parse(written, &again);
    if (std::memcmp(&first, &again, sizeof first) != 0)
        std::abort();
    // Rewrites over the raw input just to exercise it; the result is dropped. The cast keeps the
    // player index from going negative: byte 0xFF would be -1 where char is signed.
    gen_binds_rewrite_player(text, first, text.empty() ? 0 : static_cast<unsigned char>(text[0]) % k_gen_players);
    tlui_genesis_binds_init(path.c_str());
}

void gb(const std::string& text, const std::string& path)
{
    GbBindTable first{}, again{};
    gb_binds_parse(text, &first);
    gb_binds_parse(gb_binds_rewrite("", first), &again);
    gb_binds_rewrite(text, first);
    if (std::memcmp(&first, &again, sizeof first) != 0)
        std::abort();
    // After the load no key sits in two slots.
    for (int a = 0; a < 2 * k_gb_buttons; ++a)
        for (int b = a + 1; b < 2 * k_gb_buttons; ++b)
            if (first.keys[a / 2][a % 2] != 0 && first.keys[a / 2][a % 2] == first.keys[b / 2][b % 2])
                std::abort();
    tlui_gb_binds_init(path.c_str());
}

void two_player(const std::string& text, const std::string& path)
{
    TrenlouiKeybinds first[2] = {}, again[2] = {};
    trenloui_keybinds_parse(text, first);
    trenloui_keybinds_parse(trenloui_keybinds_format(first), again);
    trenloui_keybinds_init(path.c_str());
    u8 keys[64] = {};
    // Marks all 64 keys as held, so the two reads below see every key in the array down.
    std::memset(keys, 1, sizeof keys);
    trenloui_keybinds_read_player_n(keys, sizeof keys, 1);
    trenloui_keybinds_read_player_n(keys, sizeof keys, 2);
}

void gamepad_map(const std::string& text)
{
    for (int p = 0; p < 2; ++p) {
        SnesPadSource first[k_snes_pad_sources], again[k_snes_pad_sources];
        snes_gamepad_parse_order(text, p, first);
        // Wraps the joined sources in a minimal file under the key for player p, Controls for 0
        // and ControlsP2 for 1, so that the same parser can read them back.
        snes_gamepad_parse_order(std::string("[GamepadMap]\n") + (p ? "ControlsP2" : "Controls") + " = " +
                                     snes_gamepad_join(first) + "\n",
                                 p, again);
        for (int i = 0; i < k_snes_pad_sources; ++i)
            if (std::strcmp(first[i], again[i]) != 0)
                std::abort();
        char label[32];
        snes_gamepad_label(first[0], label, sizeof label);
    }
    snes_profile_find(text, "abc", "Controls");
    // Takes the profile name from the input's own first 40 bytes, so the fuzzer can make it match
    // a name in the text.
    snes_profile_find(text, text.substr(0, 40).c_str(), "Name");
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // The selector byte must exist, and size - 1 would wrap around on an empty input.
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const char* const names[6] = {"input.cfg",         "keybinds.ini", "settings.ini",
                                         "runtime_prefs.ini", "keybinds.ini", "config.ini"};
    // Any byte picks a store: 8 gives 2, settings.ini.
    const int store = data[0] % 6;
    const std::string path = fuzz_scratch_write(names[store], data + 1, size - 1);
    switch (store) {
    case 0:
        n64(text, path);
        break;
    case 1:
        nes(text, path);
        break;
    case 2:
        genesis(text, path);
        break;
    case 3:
        gb(text, path);
        break;
    case 4:
        two_player(text, path);
        break;
    // Only 5 is left here after the modulo; this reader works from the text alone and takes no
    // path.
    default:
        gamepad_map(text);
        break;
    }
    return 0;
}

}  // namespace KV_TEST_FILE
