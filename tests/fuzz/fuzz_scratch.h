// The fuzz targets' scratch folder: parsers that read files get the fuzzer's bytes through it. One folder
// per process, removed when the fuzzer exits. It lies in memory (/dev/shm) where the system has that: each
// input rewrites its files in place and the writers these targets drive replace theirs through a synced
// rename, and on a disc's file system both wait for the disk, which cost most targets far more than their
// parsers (an input.ini store's round trip 26 ms against 1 ms in memory); the readers see the same files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

inline const std::string& fuzz_scratch_folder()
{
    static const struct Scratch {
        std::string path;
        Scratch()
        {
            for (const char* parent : {"/dev/shm", ""}) {
                std::error_code ec;
                const std::filesystem::path base =
                    *parent ? std::filesystem::path(parent) : std::filesystem::temp_directory_path(ec);
                std::string pattern = (base / "kv-fuzz-XXXXXX").string();
                if (!ec && mkdtemp(pattern.data())) {
                    path = pattern;
                    break;
                }
            }
        }
        ~Scratch()
        {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
    } scratch;
    return scratch.path;
}

// Writes `size` bytes to `name` in the scratch folder (replacing what was there) and returns its path.
inline std::string fuzz_scratch_write(const char* name, const void* data, size_t size)
{
    const std::string path = fuzz_scratch_folder() + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)  // an empty input may come without bytes to point at
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
