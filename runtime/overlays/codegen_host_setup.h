// The set-up wizard's side of the code-generation host: the player's disc and BIOS choices kept in
// "disc.cfg" and "bios.cfg", the code generator's "generate" run on that disc with its progress passed to
// the launcher, a multi-disc set recorded in the configuration, and the note that stops a set-up loop.
// Every entry runs on the launcher's job thread, one at a time.
#pragma once

#include <cstddef>
#include <ctime>

#include "overlays/codegen_host_install.h"

extern char g_wizard_bios[1100];    // the wizard's BIOS as a full path; empty: none, or the built-in one
extern int g_wizard_bios_explicit;  // the wizard chose a BIOS (an empty choice is the built-in one)
extern int g_wizard_disc_count;     // the disc set: up to the last non-empty entry
extern char g_wizard_discs[8][1024];
extern char g_loop_breaker_note[1024];

// The launcher's persist-set-up callback: keeps the BIOS (a non-null argument, even empty, is the choice)
// and the disc, writing "bios.cfg" (deleted for no BIOS) and "disc.cfg" in the project root, the current
// folder, beside the expected program and in the build folder. Write failures are ignored.
void host_persist_setup(void* context, const char* disc_path, const char* bios_path);
// The persist-disc-set callback: the BIOS as above, then up to eight discs (a null entry is empty) into
// the wizard's set and "disc.cfg", one a line. Nothing is written when every entry is empty.
void host_persist_setup_discs(void* context, const char* const* disc_paths, int count, const char* bios_path);

// The generate job: runs "generate" on `disc_path` for the wizard's BIOS (or one found), passing its
// progress on. 1 with the disc path in `output`, or 0 with a message.
int host_prepare_generate(const char* disc_path, char* output, int output_size, char* message, int message_size,
                          CodegenHostProgressFn progress, void* context);
// Makes a toolchain ready (downloading one when allowed and needed), activates it and finds Python: 1, or
// 0 with the reason in `message`.
int host_ensure_toolchain_and_python(char* message, int message_size, CodegenHostProgressFn progress, void* context);
// The BIOS the generator gets into `out` (1,100 bytes): the wizard's, the first "bios.cfg" that names a
// file, else (unless a "bios.cfg" chose the built-in one) a retail image found by size and CRC-32, which
// is then adopted. 1 with the path, or 0 with `out` empty.
int resolve_bios_arg(char* out);
// Records the wizard's disc set (two or more discs) in the configuration through the generator's
// update_disc_set.py. A failure is reported as progress; the generate goes on in every case.
void host_update_disc_set(CodegenHostProgressFn progress, void* context);

// One output line of the generator: a JSON object's "phase", "log" and "error" events go to `progress`;
// a "result" naming its toolchain bin folder makes that folder the one in use.
void handle_progress_line(const char* line, CodegenHostProgressFn progress, void* context);
// The generator's last line and last error line (each up to 479 characters), for a failure's message.
struct CliTail {
    char last_line[480];
    char last_error[480];
};
void cli_tail_note(CliTail* tail, const char* line);
// The text of the member `key` of a progress line: 1 with the string (cut to `size`) in `out`, or 0 when
// the line has no "key": followed directly by a string.
int host_progress_text(const char* line, const char* key, char* out, size_t size);

// The generator's output cut into lines: at line feeds, carriage returns dropped, each line cut to its
// first 16,383 characters (the rest of a longer line is dropped, never the lines after it).
struct CliLineSplitter {
    char line[16384];
    size_t length = 0;
    bool overlong = false;
};
// Feeds `data`; `on_line` gets each finished line. cli_line_splitter_end hands over a last line without a
// line feed.
void cli_line_splitter_feed(CliLineSplitter* splitter, const char* data, size_t length,
                            void (*on_line)(void* context, const char* line), void* context);
void cli_line_splitter_end(CliLineSplitter* splitter, void (*on_line)(void* context, const char* line), void* context);

// The note for a set-up that would loop: a generate finished within the last six hours and yet the
// dispatch marker or the BIOS back ends are missing. Kept in g_loop_breaker_note and printed; null when
// there is none. The _at form takes the current time.
const char* host_loop_breaker_note();
const char* host_loop_breaker_note_at(std::time_t now);
// Deletes the generate stamp ".kivrel_last_generate" in the project root.
void host_clear_generate_stamp();
