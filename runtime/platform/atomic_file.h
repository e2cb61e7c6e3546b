// Replacing a file, or adding a line to a log, so that a crash or a full disk never leaves it half written.
#pragma once

#include <cstddef>
#include <string>

namespace psx {

// Writes `size` bytes to a unique temporary file in the folder of `path` (named by mkstemp), flushes it
// to disk, renames it over `path` and flushes the folder, so a reader sees either the old file or the new
// one. A new file gets the usual permissions (0666 less the umask), a replaced one keeps its own. Returns
// false when any step fails, including the last write, the flush and the close; the target is then left
// as it was and the temporary file is removed. `error` then begins with one of "destination has no
// filename", "temporary write failed" or "atomic replace failed", followed by the details; a path that
// holds anything but a regular file (a FIFO, a device, a folder) is never replaced. After a
// successful write the temporaries of `path` that a killed writer left behind are removed: a writer's
// own temporary is locked while it is written, so one that can be locked is stale.
bool atomic_write_file(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
bool atomic_write_file(const std::string& path, const std::string& text, std::string* error = nullptr);

// One piece of a file written from several buffers.
struct AtomicFilePart {
    const void* data;
    size_t size;
};

// The same for a file made of `count` parts written one after the other. With a `temp_suffix` the
// temporary name is formed by appending it to `path`: a printf format that takes the process id
// (unsigned long) and a per-process serial number (unsigned), for formats that name their temporaries
// so; null names it by mkstemp as above.
bool atomic_write_file_parts(const std::string& path, const AtomicFilePart* parts, size_t count,
                             const char* temp_suffix, std::string* error = nullptr);

// Creates `path` with `size` bytes only where nothing is: an exclusive temporary beside it (never
// following a link, the next number when a name is taken), flushed, then published without replacing
// anything. 1 created; 0 when something is at `path` already (left alone); -1 with the reason in `error`.
int atomic_create_file(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// Publishes a file another program wrote (`written`, in the folder of `path`): flushes it to disk, renames
// it over `path` and flushes the folder, so a crash leaves the old file or the whole new one, never a new
// name over data that had not reached the disk. False with the system's message in `error` (when not
// null) when the flush or the rename fails; both files are then left as they were.
bool atomic_publish_file(const std::string& written, const std::string& path, std::string* error = nullptr);

// Tests stop a writer between its flushed temporary file and the rename, to show that a process killed
// there leaves the old target whole. Null removes the hook.
void atomic_write_set_before_rename_hook(void (*hook)(const char* temp_path));

// Appends `line` (which should end in "\n") to the log at `path`, creating it when missing, and flushes
// it to disk. When the file's last byte is not "\n" (a writer stopped mid-line, or an editor dropped the
// last newline) a "\n" goes first, so the new line always starts on a line of its own. A write that fails
// part way cuts the file back to its old length. Returns false, with the reason in `error`, when the file
// cannot be opened, is not a regular file, or the write or the flush fails.
bool append_file_line(const std::string& path, const std::string& line, std::string* error = nullptr);

}  // namespace psx
