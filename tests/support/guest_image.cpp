/*
 * Loads a built guest program from its flat binary and symbol list, and puts it where the emulated
 * CPU can run it. guest_image_load fills a GuestImage, which is then either copied into RAM and
 * marked as code, or wrapped as a bootable executable. Guest addresses are folded with
 * g_psx_ram_mask before they index ram.
 */
#include "support/guest_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/code_tracking.h"
#include "psx_memory_map.h"

// The failure does not stop the test, so the caller carries on with address 0.
u32 GuestImage::symbol(const std::string& sym) const
{
    auto it = symbols.find(sym);
    if (it == symbols.end()) {
        ADD_FAILURE() << "guest program " << name << " has no symbol " << sym;
        return 0;
    }
    return it->second;
}

std::string guest_program_dir() { return KV_GUEST_DIR; }

bool guest_image_load(const std::string& name, GuestImage* out, std::string* error)
{
    const std::string dir = guest_program_dir();
    std::ifstream bin(dir + "/" + name + ".bin", std::ios::binary);
    std::ifstream sym(dir + "/" + name + ".sym");
    if (!bin || !sym) {
        *error = "guest program " + name + " is not built in " + dir;
        return false;
    }
    out->name = name;
    out->bytes.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
    out->symbols.clear();
    std::string line;
    // Lines with fewer than three fields, such as nm's undefined symbols, are skipped.
    while (std::getline(sym, line)) {
        std::istringstream fields(line);
        std::string value, kind, symname;
        if (!(fields >> value >> kind >> symname))
            continue;
        // nm prints the sign-extended 64-bit form of KSEG0 addresses.
        out->symbols[symname] = static_cast<u32>(std::stoull(value, nullptr, 16));
    }
    // Checked first because the lookups below would insert a missing symbol as 0.
    if (!out->symbols.count("__image_start") || !out->symbols.count("__bss_start") ||
        !out->symbols.count("__bss_end")) {
        *error = "guest program " + name + " lacks its layout symbols";
        return false;
    }
    out->base = out->symbols["__image_start"];
    out->bss_start = out->symbols["__bss_start"];
    out->bss_end = out->symbols["__bss_end"];
    return true;
}

// With a mask of 0x1FFFFF, base 0x80010000 lands at offset 0x10000. The image and its bss must fit
// in RAM from there, as neither copy nor clear wraps.
void guest_image_place_in_ram(const GuestImage& image)
{
    u32 off = image.base & g_psx_ram_mask;
    std::memcpy(ram + off, image.bytes.data(), image.bytes.size());
    if (image.bss_end > image.bss_start)
        std::memset(ram + (image.bss_start & g_psx_ram_mask), 0, image.bss_end - image.bss_start);
}

void guest_image_mark_as_code(const GuestImage& image)
{
    dirty_ram_mark_executable_range(image.base & g_psx_ram_mask, static_cast<u32>(image.bytes.size()));
}

void guest_words_place_as_code(u32 address, std::initializer_list<u32> words)
{
    u32 a = address;
    for (u32 w : words) {
        psx_store_le32(ram + (a & g_psx_ram_mask), w);
        a += 4;
    }
    // By now a is just past the last word, so three words mark 12 bytes.
    dirty_ram_mark_executable_range(address & g_psx_ram_mask, a - address);
}

u32 guest_ram_word(u32 address) { return psx_load_le32(ram + (address & g_psx_ram_mask)); }

std::vector<u8> guest_image_exe(const GuestImage& image)
{
    // Rounds up to whole 2048-byte sectors: 5000 bytes become 6144, and exactly 2048 stay 2048.
    // The size stored in the header leaves out the header's own sector.
    const u32 size = static_cast<u32>((image.bytes.size() + 2047) / 2048 * 2048);
    std::vector<u8> f(2048 + size, 0);
    std::memcpy(f.data(), "PS-X EXE", 8);
    psx_store_le32(f.data() + 0x10, image.symbol("_start"));
    psx_store_le32(f.data() + 0x18, image.base);
    psx_store_le32(f.data() + 0x1C, size);
    std::memcpy(f.data() + 2048, image.bytes.data(), image.bytes.size());
    return f;
}
