// Loading native code that the runtime compiled on this machine (BIOS modules, overlay modules) from its
// cache, and nothing else: a shared object is opened only from a folder of this user that nobody else
// can write to, and only when its bytes hash to the SHA-256 recorded beside it ("<path>.sha256") when it
// was built. The file is hashed and opened through one descriptor, so what is checked is what is loaded.
#pragma once

#include <string>
#include <vector>

enum VerifiedLibraryError {
    VERIFIED_LIBRARY_OK,
    VERIFIED_LIBRARY_MISSING,      // no regular file at the path
    VERIFIED_LIBRARY_FOLDER,       // its folder is not private to this user (the detail says how)
    VERIFIED_LIBRARY_NO_RECORD,    // no recorded digest beside it
    VERIFIED_LIBRARY_MISMATCH,     // its bytes do not hash to the recorded digest
    VERIFIED_LIBRARY_OPEN_FAILED,  // the dynamic loader refused it (the detail gives its reason)
};

// The folder that holds `path` ("." for a bare name).
std::string verified_library_folder(const std::string& path);
// The file that records the digest of the shared object at `path`.
std::string verified_library_record_path(const std::string& path);
// Why `folder` may not hold code to load: "" when it is a real folder of this user that neither its
// group nor others can write to, else a sentence naming it.
std::string verified_library_folder_problem(const std::string& folder);
// Records the SHA-256 of the file at `path` beside it, replacing the record atomically.
bool verified_library_record(const std::string& path, std::string* error);
// True when the file at `path` hashes to its recorded digest; else false with "has no recorded SHA-256"
// or "does not match its recorded SHA-256" in `why`. For the data that goes with a library. With `bytes`
// the file is read once, hashed in memory and handed back, so the caller uses the bytes that were checked.
bool verified_file_matches_record(const std::string& path, std::string* why,
                                  std::vector<unsigned char>* bytes = nullptr);
// Checks and opens the shared object; the library handle, or null with the reason in `error` and
// `detail` (for the folder and the loader's reasons). With `bytes` the file is read once through its
// descriptor, hashed in memory and handed back, so a caller that reads the object's own tables reads
// the bytes that were checked.
void* verified_library_open(const std::string& path, VerifiedLibraryError* error, std::string* detail,
                            std::vector<unsigned char>* bytes = nullptr);
// The same through `fd`, a descriptor the caller opened on `path` and keeps (the loader takes its own copy):
// what is hashed and opened is the file the descriptor holds, even when the path names another by now.
void* verified_library_open_fd(const std::string& path, int fd, VerifiedLibraryError* error, std::string* detail,
                               std::vector<unsigned char>* bytes = nullptr);
// Closes a library verified_library_open opened.
void verified_library_close(void* library);
