// Files beside the running test executable, which the start-up reads as the installation's own
// (bios.cfg, disc.cfg, settings.toml, bios/...), and a scoped current folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/install_paths.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

// Runs a test body from another current folder, so that nothing can pass by resolving against it.
struct ScopedCwd {
    explicit ScopedCwd(const std::filesystem::path& to) : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(to);
    }
    ~ScopedCwd() { std::filesystem::current_path(saved); }
    std::filesystem::path saved;
};

// A file beside the test executable under a name of this process alone, removed afterwards.
struct ExeSideFile {
    ExeSideFile() : name("kv-test-" + std::to_string(getpid()) + ".cfg"), path(sidecar_cfg_path(nullptr, name.c_str()))
    {
    }
    ~ExeSideFile() { std::filesystem::remove(path); }
    std::string name;
    std::filesystem::path path;
};

// Keeps whatever stood beside the test executable under `name` (a file or a folder) and puts it back
// afterwards; the test may create, change or remove it meanwhile. In the test program run again as a
// test's child, which ends without unwinding the test, what stands there is the parent test's own, which
// the parent puts back: the child only removes it, so that it starts as the parent did and leaves nothing
// set aside behind.
struct SavedExeSideFile {
    explicit SavedExeSideFile(const char* name) : path(sidecar_cfg_path(nullptr, name)), aside(path)
    {
        aside += ".kv-test-saved-" + std::to_string(getpid());
        std::error_code ec;
        existed = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
        if (existed && test_is_child()) {
            std::filesystem::remove_all(path, ec);
            existed = false;
        } else if (existed) {
            std::filesystem::rename(path, aside, ec);
        }
    }
    ~SavedExeSideFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (existed)
            std::filesystem::rename(aside, path, ec);
    }
    std::filesystem::path path;
    std::filesystem::path aside;
    bool existed = false;
};
