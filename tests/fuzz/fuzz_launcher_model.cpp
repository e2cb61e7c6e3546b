// The launcher's start-up over files the fuzzer writes: a game-password save file and a remembered-ROM
// file (rom.cfg). Input: byte 0 is the length of the rom.cfg text, byte 1 the record's offset in the save
// file, the rest after the rom.cfg text is the save file. The password shows exactly when the record at
// that offset is whole and valid, and then in its fixed form.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_scratch.h"
#include "launcher/launcher_model.h"
#include "platform/host_paths.h"

namespace KV_TEST_FILE {

bool record_valid(const unsigned char* save, size_t size, size_t offset)
{
    if (offset + sizeof(TrenloLauncherCPassword) > size)
        return false;
    TrenloLauncherCPassword rec;
    std::memcpy(&rec, save + offset, sizeof rec);
    if (std::memcmp(rec.magic, k_launcher_password_magic, sizeof rec.magic) != 0 || rec.version != 1)
        return false;
    for (u8 d : rec.digits)
        if (d < 1 || d > 8)
            return false;
    return launcher_password_check(rec.digits) == rec.check;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // The fuzzer reads its corpus by relative paths, so the working folder stays; the file is named in full.
    static const bool ready = [] {
        platform_set_executable_folder_override(fuzz_scratch_folder());
        return !fuzz_scratch_folder().empty();
    }();
    if (!ready || size < 2)
        return 0;
    const size_t cfg_size = data[0] < size - 2 ? data[0] : size - 2;
    const size_t offset = data[1];
    const unsigned char* cfg = data + 2;
    const unsigned char* save = cfg + cfg_size;
    const size_t save_size = size - 2 - cfg_size;
    static const std::string cache_path = fuzz_scratch_folder() + "/rom.cfg";
    fuzz_scratch_write("rom.cfg", cfg, cfg_size);
    const std::string save_path = fuzz_scratch_write("save.bin", save, save_size);

    TrenloLauncherCGameInfo info{};
    info.rom_cache_name = cache_path.c_str();
    info.password_save_path = save_path.c_str();
    info.password_save_size = 1;
    info.password_offset = static_cast<i32>(offset);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &info, nullptr);

    const bool valid = record_valid(save, save_size, offset);
    const size_t shown = std::strlen(model->password);
    if (valid != (shown != 0) || (valid && shown != 14))
        std::abort();
    if (std::strlen(model->rom_path) >= sizeof model->rom_path)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE
