/*
 * Turns a BIOS profile written in TOML into a BiosConfig, in one pass from top to bottom. The
 * program block is read first, because later defaults come from it: the entry point from the load
 * address, the output stem from the ROM's file name. The recompiler block follows, with its
 * optional lists and tables. Paths in the profile are resolved against the project root, which is
 * itself found from the profile's own path. A missing required block or key ends the load, and the
 * code relies on config_fail not returning.
 */
#include "config/bios_profile.h"

#include "config/bios_rom_names.h"
#include "config/config_values.h"
#include "config/toml_read.h"
#include "platform/install_paths.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// The value must be a quoted string: toml::find throws when the key is missing or holds a bare
// TOML integer. `context` is the dotted key name handed to the parser along with the text.
u32 hex_key(const toml::value& t, const char* key, const char* context)
{
    return parse_hex(toml::find<std::string>(t, key), context);
}

// The fallback covers only an absent key; a key that is present but malformed still goes through
// hex_key.
u32 hex_key_or(const toml::value& t, const char* key, const char* context, u32 fallback)
{
    return t.contains(key) ? hex_key(t, key, context) : fallback;
}

// Unlike the addresses, these are bare TOML integers. They are signed 64-bit and only the low 32
// bits are kept, so -1 becomes 0xFFFFFFFF.
u32 low32(const toml::value& t, const char* key)
{
    return static_cast<u32>(static_cast<u64>(toml::find<toml::integer>(t, key)));
}

}  // namespace

BiosConfig load_bios_config(const fs::path& path)
{
    BiosConfig cfg;
    // Has to come first: it is given cfg.config_path to fill, and both the error prefix and the
    // project root are taken from that.
    const toml::value doc = config_open_strict(path, "config file", cfg.config_path);
    const std::string where = cfg.config_path.string();
    cfg.project_root = find_project_root(cfg.config_path);
    // Checked before the required blocks, so a misplaced [runtime] is what gets reported even when
    // [program] is missing too.
    if (doc.contains("runtime"))
        config_fail(fmt::format(
            "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
            "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
            "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
            "kernel-call HLE tier.)",
            where));
    // [program] wins when both blocks exist; [game] is only looked up in its absence.
    const toml::value* program = toml_table(doc, "program");
    if (!program)
        program = toml_table(doc, "game");
    if (!program)
        config_fail(fmt::format("{}: missing [program] (or [game]) block", where));
    cfg.name = toml::find<std::string>(*program, "name");
    toml_read(*program, "id", cfg.id);
    // Kept as written in the profile, since the default output stem below is derived from this
    // text and not from the resolved path.
    std::string rom_text;
    if (!toml_read(*program, "rom", rom_text) && !toml_read(*program, "exe", rom_text))
        config_fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
    cfg.rom_path = resolve_bios_rom(host_resolve(cfg.project_root, fs::path(rom_text)));
    cfg.load_address = hex_key(*program, "load_address", "program.load_address");
    // Needs load_address already read: without its own key, execution starts at the load address.
    cfg.entry_pc = hex_key_or(*program, "entry_pc", "program.entry_pc", cfg.load_address);
    cfg.text_size = hex_key(*program, "text_size", "program.text_size");
    if (const toml::value* image = toml_table(*program, "image")) {
        toml_read(*image, "sha256", cfg.image_sha256);
        toml_read(*image, "redistributable", cfg.image_redistributable);
    }

    const toml::value* rec = toml_table(doc, "recompiler");
    if (!rec)
        config_fail(fmt::format("{}: missing [recompiler] block", where));
    std::string text;
    if (!toml_read(*rec, "seeds", text))
        config_fail(fmt::format("{}: [recompiler] missing 'seeds' field", where));
    cfg.seeds_path = host_resolve(cfg.project_root, fs::path(text));
    std::string out_dir = "generated";
    toml_read(*rec, "out_dir", out_dir);
    cfg.out_dir = host_resolve(cfg.project_root, fs::path(out_dir));
    toml_read(*rec, "strict", cfg.strict);
    // Only the last path component counts: a ROM given as "bios/a.bin" passes "a.bin" to
    // derive_out_stem.
    if (!toml_read(*rec, "out_stem", cfg.out_stem))
        cfg.out_stem = derive_out_stem(fs::path(rom_text).filename().string());

    if (rec->contains("bios_vectors"))
        for (const toml::value& e : toml::find(*rec, "bios_vectors").as_array()) {
            // The result is dropped on purpose: as_table throws when the entry is not a table,
            // before any key is looked up in it.
            e.as_table();
            BiosVectorTable v;
            v.ram_addr = hex_key(e, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = low32(e, "index_reg");
            v.table_rom_addr = hex_key(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = low32(e, "table_count");
            v.table_ram_addr = hex_key_or(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
            cfg.bios_vectors.push_back(v);
        }
    if (rec->contains("bios_aliases"))
        for (const toml::value& e : toml::find(*rec, "bios_aliases").as_array()) {
            e.as_table();
            cfg.bios_aliases.push_back(
                {hex_key(e, "ram_addr", "bios_aliases.ram_addr"), hex_key(e, "target_key", "bios_aliases.target_key")});
        }
    if (const toml::value* model = toml_table(*rec, "address_model")) {
        // The mask is verified but not stored, and may be left out. It clears the top three
        // address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
        if (model->contains("normalize_mask") &&
            hex_key(*model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFF)
            config_fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
        if (model->contains("copy"))
            for (const toml::value& e : toml::find(*model, "copy").as_array()) {
                e.as_table();
                BiosAddrCopy c;
                c.name = toml::find<std::string>(e, "name");
                c.rom_lo = hex_key(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = hex_key(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = hex_key(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = hex_key(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml::find<std::string>(e, "dispatch_key");
                if (key != "ram" && key != "rom")
                    config_fail(
                        fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'",
                                    where, c.name, key));
                // Only "ram" and "rom" get this far, so false means "rom".
                c.dispatch_ram = key == "ram";
                toml_read(e, "kernel_bodyless", c.kernel_bodyless);
                cfg.address_copies.push_back(c);
            }
    }
    if (rec->contains("install_slots"))
        for (const toml::value& e : toml::find(*rec, "install_slots").as_array()) {
            e.as_table();
            BiosInstallSlot s;
            s.ram_addr = hex_key(e, "ram_addr", "install_slots.ram_addr");
            s.len = hex_key_or(e, "len", "install_slots.len", 0x10);
            std::string resume;
            // Without the key, the slot keeps the initial value BiosInstallSlot gives it;
            // "fallthrough" would store 1.
            if (toml_read(e, "resume", resume)) {
                i32 value = 0;
                if (!toml_enum_value(resume, {{"jalr", 0}, {"fallthrough", 1}, {"none", 2}}, value))
                    config_fail(fmt::format(
                        "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                        where, s.ram_addr, resume));
                s.resume = static_cast<u32>(value);
            }
            cfg.install_slots.push_back(s);
        }
    if (const toml::value* exports = toml_table(*rec, "runtime_exports")) {
        // Zero stands for an export the profile does not name.
        cfg.shell_entry_phys = hex_key_or(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
        cfg.deliver_event_ret = hex_key_or(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
    }
    return cfg;
}

}  // namespace KivrelV4
