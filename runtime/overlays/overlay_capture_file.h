// The capture file, "overlay_captures.json" by default: the hand-off between the running game and the
// outside overlay compile command, which reads it to compile the code that ran in RAM. Each commit writes
// the whole file from one snapshot of RAM and the interpreter's bitmaps and replaces it atomically; beside
// it a history folder ("<capture>.d") keeps one copy of every distinct capture, named by its digest, and
// durable history adds a line per new capture to "overlay_captures.addendum.jsonl" in the capture's folder
// and, with a persist folder, an immutable copy per run.
//
// The file is a JSON array, "[\n", records separated by ",\n", then "\n]\n" (no records: "[\n\n]\n"), one
// record per run of consecutive executed pages, each run inside one window: the first 64 KiB, from there
// to the overlay region floor, and from the floor to the end of RAM. A record:
//   {"schema": "kivrel overlay capture v3", "load_addr": KSEG0 address of the run, "size": bytes in
//    "bytes_b64" (the run's pages plus 4 guard bytes unless the run ends at the end of RAM), "guard_bytes",
//    "bytes_b64": standard Base64 of those bytes, "executed_pcs", "dispatch_entry_pcs",
//    "dispatch_entry_segments": {"kuseg", "kseg0", "kseg1"}, "function_entry_pcs": [], "seeds"}
// with each list the words of the run (guard excluded) whose bit is set, ascending, as "0x%08X" texts in
// KSEG0 (the segment lists in their own segment). A run with no executed or dispatched word is left out.
// While a capture is held (one the compile command has not built yet), every later commit's records
// are followed by those of the held capture that are not among its own, so that two records may cover the
// same pages. The compile command depends on this layout byte for byte.
#pragma once

#include <cstddef>
#include <string>

#include "psx_types.h"

// The capture file's path; "overlay_captures.json" until one is set. A new path starts with no committed
// capture, so the first commit to it replaces whatever file is there.
void overlay_capture_file_set_path(const std::string& path);
std::string overlay_capture_file_path();

// Writes the records of pages [first_page, end_page) of the executed-pages bitmap into `out`; the
// separator goes before every record but the first, which `first_record` tracks across windows (set it
// before the first window). The bitmaps hold one bit per word of 8 MiB (the segment planes three such, in
// the order KUSEG, KSEG0, KSEG1); `ram` holds `ram_bytes` bytes.
void write_json_window(std::string* out, u32 first_page, u32 end_page, bool* first_record, const u32* executed_pages,
                       const u32* dispatch_entry, const u32* dispatch_segments, const u32* executed_pcs, const u8* ram,
                       u32 ram_bytes);

// Commits one capture: the file text from the snapshot's bitmaps and RAM (`page_words` words of executed
// pages, so RAM of page_words * 32 pages), a history copy, the capture file unless a commit with a higher
// `sequence` already replaced it, and the durable history. Returns the capture digest; 0 when the history
// copy or the replacement of the capture file failed (the capture file is then as it was, and the caller
// may retry). A commit from a lower sequence lands only in the history and returns its digest. Commits
// from several threads are serialised. The caller keeps the buffers. With `hold`, the committed capture
// (its records and those of a capture held before) is held until overlay_capture_file_release.
u64 write_and_commit_snapshot(u32 page_words, const u32* executed_pages, const u32* dispatch_entry,
                              const u32* dispatch_segments, const u32* executed_pcs, const u8* ram, const char* reason,
                              u64 sequence, bool hold = false);
// The compile command built the held capture, or it is not owed to it any more: later commits are
// their own records alone.
void overlay_capture_file_release();

// Durable history: resets its sequence and last capture, keeps the game id (letters, digits and '-' of its
// first 63 characters, anything else as '_'; "UNKNOWN" when null or empty) and the persist folder (null or
// empty for none), puts the addendum beside the capture file as its path is now (so set the path first) and
// names the session by the UTC time and the process id. Enabled, it says so on standard output.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);

// The capture digest: 64-bit FNV-1a over the file's bytes from the basis 0x14650FB0739D0383. It names the
// history copies; 0 stands for "not committed".
u64 overlay_capture_digest(const void* data, size_t size);

// A capture file as an addendum line carries it: every byte outside JSON strings that is white space
// dropped, strings copied byte for byte with their escapes. False when the text ends inside a string.
bool overlay_capture_compact_json(const char* text, size_t size, std::string* out);
// The same for a capture file on disk (a history copy): false, with the reason, when it cannot be read,
// is not a regular file, or ends inside a string.
bool overlay_capture_read_compact(const std::string& path, std::string* out, std::string* error);
