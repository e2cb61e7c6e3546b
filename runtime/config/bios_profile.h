// BIOS profiles: a TOML file that describes one BIOS image and how it is recompiled, in game.toml's terms
// (a [program] table with the image and its load window, a [recompiler] table with seeds, output settings
// and the BIOS tables). A profile describes the image only; it never carries runtime preferences.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct BiosVectorTable {
    u32 ram_addr = 0, index_reg = 0, table_rom_addr = 0, table_count = 0, table_ram_addr = 0;
    bool operator==(const BiosVectorTable&) const = default;
};
struct BiosAlias {
    u32 ram_addr = 0, target_key = 0;
    bool operator==(const BiosAlias&) const = default;
};
// A ROM-to-RAM copy of the address model.
struct BiosAddrCopy {
    std::string name;
    u32 rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
    bool dispatch_ram = false;  // dispatch_key "ram" (else "rom")
    bool kernel_bodyless = false;
    bool operator==(const BiosAddrCopy&) const = default;
};
struct BiosInstallSlot {
    u32 ram_addr = 0, len = 0x10;
    u32 resume = 0;  // 0 "jalr", 1 "fallthrough", 2 "none"
    bool operator==(const BiosInstallSlot&) const = default;
};

struct BiosConfig {
    std::filesystem::path config_path;  // absolute
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    u32 load_address = 0;
    u32 entry_pc = 0;
    u32 text_size = 0;
    std::string image_sha256;
    bool image_redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddrCopy> address_copies;
    std::vector<BiosInstallSlot> install_slots;
    u32 shell_entry_phys = 0;   // enables the boot skip
    u32 deliver_event_ret = 0;  // enables the kernel-call tier of high-level emulation
    bool operator==(const BiosConfig&) const = default;
};

// Reads and checks a profile. Throws at the first fault (std::runtime_error with a message naming the
// file, or the TOML library's own lookup and type errors); never returns a partly filled record.
BiosConfig load_bios_config(const std::filesystem::path& path);

}  // namespace KivrelV4
