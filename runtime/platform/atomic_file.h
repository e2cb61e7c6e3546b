// Replacing a file so that a crash or a full disk never leaves it half written.
#pragma once

#include <cstddef>
#include <string>

namespace psx {

// Writes `size` bytes to a unique temporary file in the folder of `path`, flushes it to disk, renames it
// over `path` and flushes the folder, so a reader sees either the old file or the new one. A new file
// gets the usual permissions (0666 less the umask), a replaced one keeps its own. Returns false, with the
// reason in `error`, when any step fails, including the last write, the flush and the close; the target
// is then left as it was and the temporary file is removed.
bool atomic_write_file(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
bool atomic_write_file(const std::string& path, const std::string& text, std::string* error = nullptr);

// One piece of a file written from several buffers.
struct AtomicFilePart {
    const void* data;
    size_t size;
};

// The same for a file made of `count` parts written one after the other, with the temporary name formed
// by appending `temp_suffix` to `path`: a printf format that takes the process id (unsigned long) and a
// per-process serial number (unsigned). Formats that name their temporaries otherwise pass their own.
bool atomic_write_file_parts(const std::string& path, const AtomicFilePart* parts, size_t count,
                             const char* temp_suffix, std::string* error = nullptr);

}  // namespace psx
