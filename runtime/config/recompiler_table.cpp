// game.toml's [recompiler] table: the code generator's inputs, the instruction patches and the address
// lists that steer code generation.
#include <set>

#include "config/config_values.h"
#include "config/game_config.h"
#include "config/toml_read.h"
#include "platform/install_paths.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

u32 physical(u32 address) { return address & 0x1FFFFFFFu; }

// Appends the patches to cfg.patches in file order. A patch must have id, address, expected and
// replacement, since toml::find throws for a missing key; only the note is optional.
void read_patches(const toml::value& recompiler, const std::string& where, GameConfig& cfg)
{
    if (!recompiler.contains("patch"))
        return;
    // Both sets live for this call only, so duplicates are found within one file's list.
    std::set<std::string> ids;
    std::set<u32> sites;
    for (const toml::value& entry : toml::find(recompiler, "patch").as_array()) {
        RecompilerPatch p;
        p.id = toml::find<std::string>(entry, "id");
        p.address = parse_hex(toml::find<std::string>(entry, "address"), "recompiler.patch.address");
        p.expected = parse_hex(toml::find<std::string>(entry, "expected"), "recompiler.patch.expected");
        p.replacement = parse_hex(toml::find<std::string>(entry, "replacement"), "recompiler.patch.replacement");
        toml_read(entry, "note", p.note);
        if (p.id.empty())
            config_fail("recompiler.patch.id must not be empty");
        if (p.address % 4 != 0)
            config_fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", where,
                                    p.id, p.address));
        if (!ids.insert(p.id).second)
            config_fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", where, p.id));
        // 0x80010000 and 0xA0010000 are the same word of RAM, so the second one is refused;
        // comparing full addresses would let two patches claim one instruction. The stored patch
        // keeps its address as written.
        if (!sites.insert(physical(p.address)).second)
            config_fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases "
                                    "are one site)",
                                    where, physical(p.address)));
        cfg.patches.push_back(std::move(p));
    }
}

fs::path read_path(const toml::value& table, const char* key, const fs::path& project_root)
{
    std::string text;
    // An empty path therefore means that the key was not given.
    if (!toml_read(table, key, text))
        return {};
    return host_resolve(project_root, fs::path(text));
}

}  // namespace

// Needs cfg.config_path and cfg.project_root filled in beforehand: the first names the file in the
// messages, the second is the base for relative paths.
void game_read_recompiler_inputs(const toml::value& root, const std::string& exe_text, GameConfig& cfg)
{
    const std::string where = cfg.config_path.string();
    const toml::value* r = toml_table(root, "recompiler");
    // `r` is dereferenced right after this, so the code relies on config_fail not returning.
    if (!r)
        config_fail(fmt::format("{}: missing [recompiler] block", where));
    if (!r->contains("seeds"))
        config_fail(fmt::format("{}: [recompiler] missing 'seeds' field", where));
    cfg.seeds_path = read_path(*r, "seeds", cfg.project_root);
    cfg.bios_thunks_path = read_path(*r, "bios_thunks", cfg.project_root);
    cfg.bios_config_path = read_path(*r, "bios_config", cfg.project_root);
    // Stays in place when the key is absent, so the default folder is resolved against the project
    // root like a configured one.
    std::string out_dir = "generated";
    toml_read(*r, "out_dir", out_dir);
    cfg.out_dir = host_resolve(cfg.project_root, fs::path(out_dir));
    toml_read(*r, "strict", cfg.strict);
    toml_read(*r, "discovery", cfg.discovery);
    // Runs whether or not the key was given, so the default in GameConfig has to be one of these
    // two words as well.
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
        config_fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", where));
    // Without a stem of its own, the output is named after the last component of the executable's
    // path, folders left out.
    if (!toml_read(*r, "out_stem", cfg.out_stem))
        cfg.out_stem = derive_out_stem(fs::path(exe_text).filename().string());
    read_patches(*r, where, cfg);
}

// Looks [recompiler] up with toml::find, which throws when the table is missing;
// game_read_recompiler_inputs reports that case with a readable message, so it belongs before this
// call.
void game_read_recompiler_lists(const toml::value& root, GameConfig& cfg)
{
    if (const toml::value* shards = toml_table(root, "data_shards"))
        toml_read_hex_list(*shards, "funcs", "data_shards.funcs", cfg.data_shard_funcs);
    const toml::value& r = toml::find(root, "recompiler");
    // Sites are kept as written, segment bits included, in file order and without a check for
    // repeats.
    if (r.contains("mod_instruction_sites")) {
        for (const toml::value& item : toml::find(r, "mod_instruction_sites").as_array()) {
            u32 site = parse_hex(toml::get<std::string>(item), "recompiler.mod_instruction_sites");
            // A word in the first 8 MiB of RAM through KUSEG, KSEG0 or KSEG1.
            if (site >= 0xC0000000u || (site & 0x1F800003u) != 0)
                config_fail("mod instruction site must be aligned main RAM");
            cfg.mod_instruction_sites.push_back(site);
        }
    }
    toml_read_hex_list(r, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                       cfg.mod_function_entry_funcs);
    toml_read_hex_list(r, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
    toml_read(r, "load_charge_batch", cfg.load_charge_batch);
    toml_read_hex_list(r, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs", cfg.load_charge_batch_funcs);
    // hot_funcs must have been read by now. With batching on, a missing list and an empty one both
    // mean the hot functions; with batching off, the list stays as it was read.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty())
        cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

}  // namespace KivrelV4
