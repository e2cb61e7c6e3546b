// The code-generation host's compiler toolchain: where its pack is, the pack in use and whether it is ready
// for a rebuild. A pack is a folder whose "bin" holds cmake (and the compilers), with its own Python in
// "python/bin/python3".
#pragma once

#include <cstddef>

extern char g_tc_repair_note[320];      // what the last repair of the toolchain did, or empty
extern char g_toolchain_bin[1400];      // the active toolchain's bin folder
extern char g_cli_toolchain_bin[1400];  // the bin folder the generator reported or the host installed

// The toolchain's bin folder into `out`: the one reported or installed, the folder named by
// DORVIK_TOOLCHAIN_DIR, KIVREL_TOOLCHAIN_DIR, TOOLCHAIN_DIR or ZUK_TOOLCHAIN_DIR (the first set), the
// project's stamp, the project's "toolchain" folder, then the shared cache. 1, or 0 when none holds cmake.
int resolve_toolchain_bin(char* out, size_t size);
// The bin folder of the pack in `dir` or in its first subfolder that is one (a version-named folder):
// 1 with it in `out`, or 0.
int resolve_toolchain_bin_under(const char* dir, char* out, size_t size);
// The shared cache of packs ($XDG_CACHE_HOME/kivrel/toolchain, else ~/.cache/kivrel/toolchain) into `out`.
int shared_toolchain_base_dir(char* out, size_t size);

// The version the pack in `pack_root` names in its "dorvik-toolchain.json" (the first "version" text, cut
// to `size`): 1 with it in `out`, or 0 when there is none or it is empty.
int read_pack_version(const char* pack_root, char* out, size_t size);
// Whether the version `installed` meets `minimum`: numeric components compared left to right, a leading
// "v" skipped; no minimum always meets, no version never does, and "1.0" does not meet "1.0.0".
int pack_meets_min_version(const char* installed, const char* minimum);

// Activates the toolchain and tests that its CMake and compilers work: true when a rebuild can run. Sets
// g_tc_repair_note when something was mended or is broken.
bool host_toolchain_is_ready();
