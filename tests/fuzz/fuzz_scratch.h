// The fuzz targets' scratch folder: parsers that read files get the fuzzer's bytes through it. One folder
// per process, removed when the fuzzer exits.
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
            std::string pattern = (std::filesystem::temp_directory_path() / "kv-fuzz-XXXXXX").string();
            if (mkdtemp(pattern.data()))
                path = pattern;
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
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
