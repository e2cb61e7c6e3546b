// The command tables of the guest-runtime families, each in its own file, for debug_commands_install:
// guest profiling, runtime switches and statistics, lockstep and parity traces, the machine (registers,
// RAM, fingerprints, the frame recorder), the GPU and PGXP, host timing, host input, the display and
// presentation, and widescreen and mod commands.
#pragma once

#include <cstddef>
#include <string>

#include "debug/debug_request.h"

struct Gp0RingEntry;

const DebugCommand* cmd_profile_commands();
const DebugCommand* cmd_runtime_commands();
const DebugCommand* cmd_lockstep_commands();
const DebugCommand* cmd_machine_commands();
const DebugCommand* cmd_gpu_commands();
const DebugCommand* cmd_host_commands();
const DebugCommand* cmd_input_commands();
const DebugCommand* cmd_present_commands();
const DebugCommand* cmd_widescreen_commands();
// Guest memory, VRAM and code inspection; the renderer's rings, reports and switches; stereo and OpenXR.
const DebugCommand* cmd_vram_commands();
const DebugCommand* cmd_renderer_commands();
const DebugCommand* cmd_stereo_commands();
// The console's devices as they left them: interrupts, timers and DMA; the CD-ROM drive; the serial port
// and memory cards; the SPU and host audio; the guest's thread contexts and the dirty-RAM interpreter.
const DebugCommand* cmd_device_commands();
const DebugCommand* cmd_cdrom_commands();
const DebugCommand* cmd_sio_commands();
const DebugCommand* cmd_audio_commands();
const DebugCommand* cmd_guest_commands();
// What the guest's code and kernel did: the function trace, unknown dispatches and kernel calls; the
// guest's console, the BIOS image, the high-level hook's calls, the event blocks and the mask writes.
const DebugCommand* cmd_fntrace_commands();
const DebugCommand* cmd_kernel_commands();
// The memory-card transactions, card reads and data stores, serial interrupts and card hand-offs.
const DebugCommand* cmd_card_trace_commands();
// The watch slots, the trace range tables and the trace rings.
const DebugCommand* cmd_wtrace_commands();
// The freeze check and the exception, DMA-hold, stack and dispatch rings.
const DebugCommand* cmd_diag_ring_commands();
// The cycle watch and the PC probes.
const DebugCommand* cmd_watch_commands();
// The MDEC decoder, the FMV settings, the CD-ROM sector timing and the capture freeze frame.
const DebugCommand* cmd_mdec_commands();
// The GPU's command records, the shaded-quad capture, the GTE registers and its trace rings.
const DebugCommand* cmd_gpu_gte_commands();
// The dispatcher's statistics and segment misses, and the function-trace filter.
const DebugCommand* cmd_dispatch_commands();
// The overlay loader's state, dumps and switches, and the autocompile pipeline.
const DebugCommand* cmd_overlay_commands();
// The game menu and disc tray, disc selection, and the CD-ROM load log, bursts and acceleration.
const DebugCommand* cmd_disc_commands();
// The instruction freeze, the register and call/return watches and the event ring.
const DebugCommand* cmd_freeze_commands();

// One GP0 ring entry as gpu_frame_dump lists it (",{...}" unless `first`); its words stop once the
// reply reaches `word_limit` bytes.
void gpu_gte_append_gp0_entry(std::string* reply, const Gp0RingEntry& entry, bool first, size_t word_limit);
// What drives the game: pad overrides and the input route; save states, turbo, the dirty-RAM break and
// quit; the frame history and display ring; screenshots and image dumps; the video settings and
// dynamic resolution.
const DebugCommand* cmd_pad_commands();
const DebugCommand* cmd_control_commands();
const DebugCommand* cmd_history_commands();
const DebugCommand* cmd_image_commands();
const DebugCommand* cmd_video_commands();

// The liveness rows that s_commands serves without the token.
void handle_ping(int id, const char* request);
void handle_frame(int id, const char* request);

// The PGXP tolerance argument: a number, or a text that starts with a digit, "." or "-" (so "0.5" and
// ".25" are read); false leaves the tolerance alone.
bool pgxp_tolerance_argument(const char* request, float* out);

// A render pass's abort detail as the statistics show it: a quote and a backslash escaped, a control
// byte as \u00XX, at most 1,151 characters, never cutting an escape.
std::string render_pass_escape_detail(const char* detail);
