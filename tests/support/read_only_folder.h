// A folder the program cannot write, as a package-managed installation is for the user who plays: its
// write bits taken (chmod a-w) and, for a process that may write anywhere (the tests run as root in CI,
// where permission bits stop nothing), a read-only bind mount of it in a mount namespace of that process's
// own. The mount is the calling process's and its children's alone; the test process itself keeps the
// folder writable, so the test can look at it and remove it afterwards.
#pragma once

#include <string>

// Takes the write bits from `folder` and every folder below it, and gives them back when it ends. Files
// keep theirs: a file hard-linked from the build (the program) shares its bits with the build's copy.
class ReadOnlyFolderBits {
public:
    explicit ReadOnlyFolderBits(std::string folder);
    ~ReadOnlyFolderBits();
    ReadOnlyFolderBits(const ReadOnlyFolderBits&) = delete;
    ReadOnlyFolderBits& operator=(const ReadOnlyFolderBits&) = delete;

private:
    std::string m_folder;
};

// In a child process (it changes the whole process), once the test took the folder's write bits: makes
// `folder` read-only for this process and what it starts, where the bits do not stop it. Empty when a try
// at a new file there now fails, else why the folder could not be made so (a process that may write anywhere
// but not make a mount namespace, which the test then skips with the reason).
std::string test_make_read_only_here(const std::string& folder);

// The exit code of a child that could not make its folder read-only: the test skips on it.
constexpr int kReadOnlyUnavailableExit = 77;
