// Publication of a module the compile run announced: prepared (path checked, file pinned, digests
// recorded, mapped) off the emulation thread, then committed into the running loader on it. Only a
// regular file of this user inside the canonical cache root, under a module name, is ever taken, and what
// is loaded is the file that was pinned and hashed, whatever the path holds by then.
#pragma once

#include <cstddef>

struct PreparedOverlay;

// The publish thread: the prepared module, or null (with a message naming the path).
PreparedOverlay* overlay_loader_prepare_published(const char* path);
// The emulation thread: load_one_dll's answer for the prepared module (candidates, -1 for a duplicate
// pair), or 0 while loading is frozen, netplay re-simulates, the path no longer checks or was loaded
// already. Always frees the record.
int overlay_loader_commit_published(PreparedOverlay* prepared);
// Frees the module and the record; null is ignored.
void overlay_loader_discard_prepared(PreparedOverlay* prepared);
// 1, with the canonical path (768 characters), when `path` lies inside the canonical cache root ("/"
// only, case-sensitive) and names a module.
int published_path_valid(const char* path, char* canonical);
// The final path of `path` (every link resolved) or of an open descriptor; 0 when it does not fit.
int overlay_path_canonicalize(const char* path, char* out, size_t capacity);
int overlay_path_canonicalize_handle(int fd, char* out, size_t capacity);
// Forgets the canonical root (a new start-up names another).
void overlay_publish_reset_root();
