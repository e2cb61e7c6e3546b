// The launcher's reader of the remembered media path: the game's cache file, rom.cfg and disc.cfg beside
// the executable, from the fuzzer. Input: byte 0 is the length of the game's file, byte 1 that of rom.cfg,
// the rest disc.cfg. A path is taken only when it is a whole line that fits the model and opens.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_scratch.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "platform/host_paths.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const bool ready = [] {
        platform_set_executable_folder_override(fuzz_scratch_folder());
        return !fuzz_scratch_folder().empty();
    }();
    if (!ready || size < 2)
        return 0;
    const size_t game_size = data[0] < size - 2 ? data[0] : size - 2;
    const size_t rom_size = data[1] < size - 2 - game_size ? data[1] : size - 2 - game_size;
    const unsigned char* game = data + 2;
    const unsigned char* rom = game + game_size;
    const unsigned char* disc = rom + rom_size;
    fuzz_scratch_write("game.cfg", game, game_size);
    fuzz_scratch_write("rom.cfg", rom, rom_size);
    fuzz_scratch_write("disc.cfg", disc, size - 2 - game_size - rom_size);

    TrenloLauncherCGameInfo info{};
    info.rom_cache_name = "game.cfg";
    char out[1024];
    std::memset(out, 'x', sizeof out);
    const int found = lm_load_cached_rom_path(&info, nullptr, out);
    const size_t length = strnlen(out, sizeof out);
    if (length == sizeof out)
        std::abort();
    if (found != (length != 0) || length >= sizeof(LauncherModel::rom_path))
        std::abort();
    if (found && (std::strpbrk(out, "\r\n") || !lm_file_opens(out)))
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE
