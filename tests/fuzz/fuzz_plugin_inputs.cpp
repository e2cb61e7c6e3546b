// What plug-ins and packages hand the built-in plug-ins and the plug-in interface, from the fuzzer: a
// texture packet with its precision trailer in a texture packet arena, an image for VRAM, a texture bank
// and the option texts of the built-in plug-ins. Whatever they hold, the answers stay inside their
// documented sets and nothing is read past the arena, RAM or the input.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/present/builtin_plugins.h"
#include "mods/mod_gpu_hooks.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_output.h"
#include "psx_mod_plugin.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

u32 word_at(const unsigned char* data, size_t size, size_t offset)
{
    u32 w = 0;
    for (size_t i = 0; i < 4; ++i)
        w |= static_cast<u32>(offset + i < size ? data[offset + i] : 0) << (8 * i);
    return w;
}

bool one_of(i32 v, std::initializer_list<i32> set)
{
    for (i32 s : set)
        if (v == s)
            return true;
    return false;
}

void parse_texts(const std::string& text)
{
    const char* t = text.c_str();
    require(one_of(psx_host_enh_parse_screen_kind(t), {-1, 1, 2, 3}));
    require(one_of(psx_host_enh_parse_tristate(t), {-1, 0, 1}));
    const i32 strength = psx_host_enh_parse_strength(t);
    require(strength >= 1 && strength <= 100);
    require(one_of(psx_host_enh_parse_smoothing(t), {-1, 0, 1}));
    require(one_of(psx_host_enh_parse_texture_filter(t), {-1, 0, 1, 3}));
    require(one_of(psx_host_enh_parse_fmv_filter(t), {-1, 0, 1, 2, 3}));
    require(one_of(psx_host_enh_parse_rewind_depth(t), {50, 100, 150, 200}));
    require(one_of(psx_host_enh_parse_rewind_interval(t), {1, 4, 8, 12, 15, 30}));
    require(one_of(psx_host_enh_parse_internal_resolution(t), {0, 1, 720, 1080, 1440, 2160, 2880, 4320, -1, -2}));
    require(psx_builtin_parse_count(t, 4) > 0);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static CPUState cpu;
    static u32 arena = 0;
    static TempDir* machine_dir = [] {
        TempDir* dir = new TempDir;
        test_machine_boot(&cpu, *dir);
        arena = psx_mod_alloc_texture_packet_memory(88, 4);
        return dir;
    }();
    (void)machine_dir;
    require(arena != 0);

    // The packet and trailer, at an offset the first byte picks; the arena holds 88 bytes.
    const u32 offset = size ? (data[0] & 7) * 4 : 0;
    u32 words[19];
    for (u32 i = 0; i < 19; ++i) {
        words[i] = word_at(data, size, 1 + 4 * i);
        if (offset + 4 * i + 4 <= 88)
            psx_mod_write_word(arena + offset + 4 * i, words[i]);
    }
    const u32 key = mod_texture_packet_bank(arena + offset, words, 9);
    require(key <= 0xFFFF);
    float w[3], xy[6];
    if (mod_texture_packet_precision(arena + offset, w, xy)) {
        require(offset + 76 <= 88);
        for (float v : w)
            require(std::isfinite(v) && v > 0.0f && v <= 1.0f);
        for (float v : xy)
            require(std::isfinite(v) && std::fabs(v) <= 2048.0f);
    }

    // An image of the next four words' rectangle, from the input copied into RAM.
    constexpr u32 kImage = 0x80100000;
    const size_t image_bytes = size > 77 ? size - 77 : 0;
    std::memcpy(ram + (kImage & 0x1FFFFF), data + (size - image_bytes), image_bytes < 0x80000 ? image_bytes : 0x80000);
    const u32 x = word_at(data, size, 77) & 0x7FF, y = word_at(data, size, 81) & 0x3FF;
    const u32 iw = word_at(data, size, 85) & 0x7FF, ih = word_at(data, size, 89) & 0x3FF;
    if (psx_mod_psyq_load_image(x, y, iw, ih, kImage))
        require(x < 1024 && y < 512 && iw >= 1 && iw <= 1024 && ih >= 1 && ih <= 512);

    // A bank of the input's own pixels, as large as they allow. Banks are never freed; once the cap is
    // reached definitions are refused.
    const u32 bw = 1 + (word_at(data, size, 93) & 0x3F), bh = 1 + (word_at(data, size, 97) & 0x3F);
    if (size >= 101 && (size - 101) / 2 >= static_cast<size_t>(bw) * bh) {
        std::string pixels(reinterpret_cast<const char*>(data + 101), static_cast<size_t>(bw) * bh * 2);
        const u32 id = word_at(data, size, 93) >> 16;
        const int defined = psx_mod_define_texture_bank(id, bw, bh, reinterpret_cast<const u16*>(pixels.data()));
        int got_w = 0, got_h = 0;
        const u16* got = mod_texture_bank_pixels(id, &got_w, &got_h);
        require(!defined || (got && got_w == static_cast<int>(bw) && got_h == static_cast<int>(bh) &&
                             std::memcmp(got, pixels.data(), pixels.size()) == 0));
    }

    // The rest as option texts, one per NUL.
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0) {
            parse_texts(std::string(reinterpret_cast<const char*>(data + start), i - start));
            start = i + 1;
        }
    return 0;
}

}  // namespace KV_TEST_FILE
