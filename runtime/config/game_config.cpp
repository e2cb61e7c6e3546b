// The game.toml loader: the file, the [game] table with its EXE-header defaults, and the order in which
// the other tables' readers run.
#include "config/game_config.h"

#include <cctype>
#include <cerrno>

#include "config/config_values.h"
#include "config/psx_exe.h"
#include "config/toml_read.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// Why the named EXE gave no header when no file is there to read: "no such file", or what stands there
// instead ("not a regular file (a FIFO)"). Empty for a regular file, whose header failed its checks.
std::string exe_not_there(const fs::path& exe)
{
    uint64_t size = 0;
    std::string why;
    if (platform_file_size(exe.string().c_str(), &size, &why))
        return {};
    return errno == ENOENT ? "no such file" : why;
}

// "game.toml: missing '<key>' in [game] and ...": the EXE named by `exe_key` when nothing readable is
// there, else the header that could not be read.
[[noreturn]] void fail_layout_key(const char* key, const char* exe_key, const fs::path& exe)
{
    const std::string why = exe_not_there(exe);
    if (why.empty())
        config_fail(fmt::format("game.toml: missing '{}' in [game] and could not auto-detect from EXE header", key));
    config_fail(fmt::format("game.toml: missing '{}' in [game] and {} '{}': {}", key, exe_key, exe.string(), why));
}

// The kernel keeps its vectors, tables and stack in the first 64 KiB of main RAM; a text there would be
// overwritten by the kernel, and the kernel by it.
constexpr u32 kKernelAreaBytes = 0x10000;

// The layout as the console's memory map allows it, whether the file or the EXE header gave it: a program
// placed outside main RAM would run with nothing of its text where the recompiled code expects it. RAM is
// taken at its largest (8 MiB) here; the session checks the text against the RAM the console has.
void check_layout(const GameConfig& cfg)
{
    const std::string where = cfg.config_path.string();
    const auto outside = [&](const char* field, u32 value) {
        config_fail(
            fmt::format("{}: game.{} 0x{:08X} is outside main RAM ({})", where, field, value, Kivrel::kMainRamRanges));
    };
    if (!Kivrel::exe_in_main_ram(cfg.load_address))
        outside("load_address", cfg.load_address);
    const u32 offset = cfg.load_address & (Kivrel::kMainRamWindow - 1);
    if (offset < kKernelAreaBytes)
        config_fail(fmt::format("{}: game.load_address 0x{:08X} lies in the kernel's area (the first 64 KiB of main "
                                "RAM): a text starts at RAM offset 0x{:X} or above",
                                where, cfg.load_address, kKernelAreaBytes));
    if (!Kivrel::exe_in_main_ram(cfg.entry_pc))
        outside("entry_pc", cfg.entry_pc);
    const u32 room = Kivrel::kMainRamWindow - offset;
    if (cfg.text_size == 0 || cfg.text_size > room)
        config_fail(fmt::format("{}: game.text_size 0x{:X} does not fit main RAM at load address 0x{:08X}: "
                                "0x1-0x{:X} bytes fit there",
                                where, cfg.text_size, cfg.load_address, room));
    if ((cfg.entry_pc & 3) != 0)
        config_fail(fmt::format("{}: game.entry_pc 0x{:08X} is not word-aligned", where, cfg.entry_pc));
    // The segments alias one RAM: the entry is compared by its place in it.
    const u32 entry = cfg.entry_pc & (Kivrel::kMainRamWindow - 1);
    if (entry < offset || entry - offset >= cfg.text_size)
        config_fail(fmt::format("{}: game.entry_pc 0x{:08X} lies outside the text 0x{:08X}-0x{:08X}", where,
                                cfg.entry_pc, cfg.load_address, cfg.load_address + (cfg.text_size - 1)));
    // The stack grows down from its base, so the base may stand on the end of RAM itself.
    if (!Kivrel::exe_in_main_ram(cfg.stack_base) && !Kivrel::exe_in_main_ram(cfg.stack_base - 1))
        outside("stack_base", cfg.stack_base);
}

void read_game_table(const toml::value& game, std::string& exe_text, GameConfig& cfg)
{
    const std::string where = cfg.config_path.string();
    cfg.game_name = toml::find<std::string>(game, "name");
    toml_read(game, "id", cfg.game_id);
    toml_read(game, "region", cfg.region);
    toml::integer players = 0;
    if (toml_read(game, "players", players))
        cfg.players = static_cast<i32>(static_cast<u32>(static_cast<u64>(players)));
    const char* exe_key = game.contains("exe") ? "exe" : "rom";
    if (!toml_read(game, "exe", exe_text) && !toml_read(game, "rom", exe_text))
        config_fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", where));
    cfg.exe_path = host_resolve(cfg.project_root, fs::path(exe_text));

    // The header fills what the file leaves out; a key that is present always wins.
    std::optional<Kivrel::PS1Executable> exe;
    if (!game.contains("load_address") || !game.contains("entry_pc") || !game.contains("text_size") ||
        !game.contains("stack_base")) {
        std::string ignored;
        exe = Kivrel::PS1ExeParser::parse_file(cfg.exe_path, ignored);
    }
    std::string text;
    if (toml_read(game, "load_address", text))
        cfg.load_address = parse_hex_whole(text, "game.load_address");
    else if (exe)
        cfg.load_address = exe->header.load_address;
    else
        fail_layout_key("load_address", exe_key, cfg.exe_path);
    if (toml_read(game, "entry_pc", text))
        cfg.entry_pc = parse_hex_whole(text, "game.entry_pc");
    else
        cfg.entry_pc = exe ? exe->header.initial_pc : cfg.load_address;
    if (toml_read(game, "text_size", text))
        cfg.text_size = parse_hex_whole(text, "game.text_size");
    else if (exe)
        cfg.text_size = (exe->header.text_size + 0xFFFu) & ~0xFFFu;
    else
        fail_layout_key("text_size", exe_key, cfg.exe_path);
    if (toml_read(game, "stack_base", text))
        cfg.stack_base = parse_hex_whole(text, "game.stack_base");
    check_layout(cfg);

    std::vector<std::string> discs;
    if (toml_read(game, "discs", discs)) {
        for (const std::string& d : discs)
            cfg.disc_paths.push_back(host_resolve(cfg.project_root, fs::path(d)));
    } else if (toml_read(game, "disc", text)) {
        cfg.disc_paths.push_back(host_resolve(cfg.project_root, fs::path(text)));
    }
    toml_read(game, "disc_serials", cfg.disc_serials);
    if (toml_read(game, "disc_crc", text)) {
        cfg.disc_crc = parse_hex(text, "game.disc_crc");
        cfg.has_disc_crc = true;
    }
    if (toml_read(game, "disc_sha1", cfg.disc_sha1))
        for (char& c : cfg.disc_sha1)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

std::string game_text_ram_problem(const fs::path& config_path, u32 load_address, u32 text_size, u32 ram_bytes)
{
    const u32 offset = load_address & (Kivrel::kMainRamWindow - 1);
    const std::string ram = fmt::format("the {} MiB of main RAM{}", ram_bytes >> 20,
                                        ram_bytes < Kivrel::kMainRamWindow ? " (the 8 MiB RAM package is off)" : "");
    if (offset >= ram_bytes)
        return fmt::format("{}: game.load_address 0x{:08X} is outside {}", config_path.string(), load_address, ram);
    if (text_size > ram_bytes - offset)
        return fmt::format("{}: game.text_size 0x{:X} at load address 0x{:08X} runs past {}: 0x1-0x{:X} bytes fit "
                           "there",
                           config_path.string(), text_size, load_address, ram, ram_bytes - offset);
    return {};
}

GameConfig load_game_config(const fs::path& path)
{
    GameConfig cfg;
    const toml::value doc = config_open_strict(path, "game config", cfg.config_path);
    const std::string where = cfg.config_path.string();
    cfg.project_root = find_project_root(cfg.config_path);

    const toml::value* game = toml_table(doc, "game");
    if (!game)
        game = toml_table(doc, "program");
    if (!game)
        config_fail(fmt::format("{}: missing [game] (or [program]) block", where));
    std::string exe_text;
    read_game_table(*game, exe_text, cfg);
    game_read_netplay(doc, cfg);
    game_read_recompiler_inputs(doc, exe_text, cfg);
    if (const toml::value* video = toml_table(doc, "video"))
        toml_read(*video, "offer_vulkan", cfg.offer_vulkan);
    game_read_recompiler_lists(doc, cfg);
    game_read_vsync_query(doc, cfg);
    game_read_widescreen(doc, cfg);
    cfg.runtime = parse_runtime_block(doc, cfg.project_root);
    game_read_instruction_sites(doc, cfg);
    return cfg;
}

}  // namespace KivrelV4
