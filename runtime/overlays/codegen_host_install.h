// Installing the code-generation host's toolchain pack: from the project's feed (only a pack whose size and
// SHA-256 this build lists in packs.toml), or from a zip the player picked, into the shared cache, and
// asking the feed whether a newer pack is published.
//
// The feed's hosts are settings with no default: KIVREL_TOOLCHAIN_FEED_WEB (the web address that serves
// "<slug>/releases/latest" and its downloads) and KIVREL_TOOLCHAIN_FEED_API (the API address that answers
// "repos/<slug>/releases/latest"), each "https://host[:port]" (plain "http://" only for 127.0.0.1 or [::1]).
// KIVREL_TOOLCHAIN_FEED_ACCEPT names the API's JSON media type ("application/json" when unset),
// KIVREL_TOOLCHAIN_DOWNLOAD_SECONDS the longest a pack download may take (900), and KIVREL_TOOLCHAIN_PACKS
// another pin list than the one beside the program (overlay_toolchain/packs.toml).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Seconds between two tries of a download that ended without an answer (a dropped connection, a timeout):
// 2, as a transient fault wants; tests that drive a stalled feed set 0 so that the four tries do not wait.
extern unsigned g_toolchain_download_retry_pause_s;

// Called on the job's thread: a fraction from 0 to 1 (-1: none) and what is being done.
using CodegenHostProgressFn = void (*)(void* context, float fraction, const char* text);
// Reports to `progress` when there is one.
void host_progress_to(CodegenHostProgressFn progress, void* context, float fraction, const char* text);

// One pack this build can verify: its version (the release's tag), the asset's file name, size and SHA-256
// (64 lower-case hexadecimal digits).
struct ToolchainPin {
    std::string version;
    std::string file;
    uint64_t size = 0;
    std::string sha256;
};

// The pins of packs.toml (tables [packs."<version>"] with "file", "size" and "sha256"). 1, or 0 with what is
// wrong in `error`; a list without pins is read as empty.
int host_toolchain_read_pins(std::vector<ToolchainPin>* pins, std::string* error);

// 1 when a pack can be had: the feed is configured and packs.toml pins at least one pack; else 0 with why
// in `why` when it is given.
int host_toolchain_pack_offered(std::string* why = nullptr);

// Modes of host_ensure_toolchain_with_progress.
enum : int {
    kToolchainEnsureNoDownload = 0,     // use what is installed or the zip given; never download
    kToolchainEnsureDownload = 1,       // download when nothing ready is installed
    kToolchainEnsureUpdate = 2,         // download and install even when a ready pack is installed
    kToolchainEnsureZipUnverified = 3,  // as 0, and the player confirmed installing a zip this build cannot verify
};

// Makes a ready toolchain active, repairing, installing the zip given or downloading as `mode` allows; the
// system's toolchain serves when no pack is installed and none can be had (or the mode downloads none).
// 1, or 0 with the reason in `message`.
int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* message, size_t message_size,
                                        CodegenHostProgressFn progress, void* context);
// 1 when the feed publishes a newer pack than the one active; the installed version and the newest tag go
// into the buffers where known. DORVIK_TOOLCHAIN_SKIP_UPDATE set to anything not starting with "0" skips
// the query.
int host_toolchain_update_available(char* installed, size_t installed_size, char* latest, size_t latest_size);
// The repair note, or null when there is none.
const char* host_toolchain_repair_note();
// Downloads the feed's newest pack, when this build pins its version, checks its size and SHA-256 and
// installs it. 1, or 0 with the reason in `message`.
int host_download_and_install_toolchain(CodegenHostProgressFn progress, void* context, char* message,
                                        size_t message_size);
// Installs the pack in the zip at `zip_path`. A zip whose size and SHA-256 match a pin installs; any other
// only with `unverified_confirmed`, and `message` then says it was not verified. 1, or 0 with the reason.
int host_install_toolchain_from_zip(const char* zip_path, int unverified_confirmed, CodegenHostProgressFn progress,
                                    void* context, char* message, size_t message_size);

// The tag in a release query's answer: the "tag_name" member's text, else what follows "/releases/tag/" in a
// URL, up to a line end, blank, quote, "#", apostrophe or "?". The answer ends at its first NUL byte. 1 with
// the tag (cut to `size`) in `out`, or 0.
int host_release_tag_scan(const char* answer, size_t length, char* out, size_t size);
// 1 when the tag `latest` names a newer version than `current` (numeric components, a leading "v" skipped;
// "1.0.0" is newer than "1.0").
int host_toolchain_tag_is_newer(const char* latest, const char* current);
// The install folder's name for a pack version: letters, digits, "-", "." and "_" kept, every other byte
// "_", at most 63 bytes of the version; no version and "latest" (any case) give "offline", and a leading
// dot becomes "_", so the name is never "." or ".." nor one the cache keeps for itself.
std::string host_toolchain_install_tag(const char* version);
