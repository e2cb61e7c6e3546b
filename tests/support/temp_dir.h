// A private folder for one test's files, removed with everything in it when the test ends. All of them lie
// in one "kelvarion-test-*" folder per test process, removed when that process ends.
#pragma once

#include <map>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes `bytes` to `name` inside the folder and returns the full path.
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) const;

private:
    std::string m_path;
};

// Whole-file reads and writes for tests that look at the bytes a writer left.
std::string test_read_file(const std::string& path);
void test_write_file(const std::string& path, const std::string& text);
// The files of `folder` ending in `extension`, by name, with their bytes.
std::map<std::string, std::string> test_folder_files(const std::string& folder, const std::string& extension);
// The names under `folder` (and its subfolders) that look like a writer's temporary: ".tmp" in them, or a
// ".json." or ".toml." name with something after the extension.
std::vector<std::string> test_temporary_files(const std::string& folder);
