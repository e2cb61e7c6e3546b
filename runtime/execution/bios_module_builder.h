// Building a BIOS module with the overlay toolchain beside the executable: finding the toolchain,
// running its builder with an argument vector (never a shell) and turning the builder's output lines
// into progress. Used by bios_module.cpp only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "psx_types.h"

struct PsxBiosModuleToolchain {
    char folder[1024];
    char python[1100];
    char builder[1100];
    char bios_tool[1100];
    char tcc[1100];
    char gcc[1100];  // the compiler "compiler.txt" names, when that is a file
    u32 has_tcc;     // a tcc that builds the module; tcc builds no C++, so always 0 here
    u32 has_gcc;
};

// Fills `t` from "<exe_dir>/overlay_toolchain"; 1 when the builder can run there.
int probe_toolchain(const char* exe_dir, PsxBiosModuleToolchain* t);
// The builder's argument vector for one module.
std::vector<std::string> build_module_argv(const PsxBiosModuleToolchain& t, const char* bios_path, const char* cache_id,
                                           const char* dll_path);
// Runs the builder; 1 when it wrote the module, else 0 with the message in `err`.
int build_module(const PsxBiosModuleToolchain& t, const char* bios_path, const char* cache_id, const char* dll_path,
                 char* err, size_t size);
// Runs `argv`, echoing its output and passing each line to the line reporter; its exit code or -1. With
// `reason`, the text of the builder's last "error: " line goes there.
int run_command(const std::vector<std::string>& argv, std::string* reason = nullptr);
// Why the builder cannot run beside `exe_dir`, in the words a message uses ("python3 is not on PATH"), or
// "" when it can.
std::string bios_module_toolchain_problem(const char* exe_dir);
// One line of the builder's output as progress.
void bios_module_report_line(const char* line);

// A note: kept as the last message and printed as "psx_bios_module: <text>".
void bios_module_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void bios_module_progress(float fraction, const char* text);
