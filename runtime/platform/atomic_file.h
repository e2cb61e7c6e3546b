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

}  // namespace psx
