// Helpers of the configuration tests: the text a loader throws, and a game folder with a private project
// root (marked by .git) and game.toml in a sub-folder, so a relative path resolved against the wrong
// folder shows.
#pragma once

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/game_config.h"
#include "support/temp_dir.h"

// The text of the exception `f` throws, or "" when it returns.
template <class F>
std::string thrown_text(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct GameFolder {
    TempDir dir;
    std::filesystem::path root;
    std::filesystem::path toml_path;

    GameFolder() : root(dir.path()), toml_path(root / "config" / "game.toml")
    {
        std::filesystem::create_directories(root / ".git");
        std::filesystem::create_directories(toml_path.parent_path());
    }

    std::filesystem::path write(const std::string& text) const
    {
        std::ofstream(toml_path, std::ios::binary) << text;
        return toml_path;
    }

    KivrelV4::GameConfig load(const std::string& text) const { return KivrelV4::load_game_config(write(text)); }

    // The text of the exception the loader throws, or "" when it loads.
    std::string error(const std::string& text) const
    {
        return thrown_text([&] { load(text); });
    }
};

// [game] with every layout key, so no EXE is needed, and the one required [recompiler] key. Tests append
// their own tables after it.
inline std::string minimal_game_toml(const std::string& recompiler_extra = "")
{
    return "[game]\nname = \"Test Game\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
           "text_size = \"1000\"\nstack_base = \"801FFFF0\"\n\n[recompiler]\nseeds = \"seeds.toml\"\n" +
           recompiler_extra + "\n";
}
