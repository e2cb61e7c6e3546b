// The netplay steps of the session build: the check that the mounted disc is valid for online play, the
// content fingerprint that peers compare, the netplay start (which always fails in this build, and says
// why), the start barrier once the CPU context exists, and the soft end of a netplay session.
#pragma once

#include <filesystem>
#include <string>

#include "disc/disc_identity.h"
#include "netplay/netplay.h"
#include "startup/run_state.h"

// The session disc's fingerprint and whether it passed the online check (the launcher's disc check
// clears both).
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;
// Why the last netplay session ended, for the user; empty when nothing was said.
extern std::string g_netplay_exit_reason_text;

// The game configuration's disc expectation for `disc`, with its own fingerprint when game.toml gives one.
KivrelV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc);

// The disc check; false (exit code 1) with the refusal printed.
bool netplay_check_session_disc(StartupRun& run);
// The configuration and the start; false (exit code 1) when the run ends here. In a lobby match a failed
// start asks for the return to the lobby and the build goes on.
bool netplay_start_session(StartupRun& run);
// The content fingerprint of a session: the mod plan's when content is negotiated, with the guest cycle
// scale mixed into its first eight digits when the scale is not 1 (then a requirement line is printed).
void netplay_fix_content_fingerprint(PsxNetplayConfig& config);
// Prints why the start failed, with the configuration's slot, bind and peer; the reason is kept too.
void netplay_start_failure(int code, const PsxNetplayConfig& config);
const char* netplay_start_failure_reason();

// The local split-screen viewport's display aspect for a netplay session (off without one).
void apply_netplay_local_viewport_aspect(bool netplay);

// The start barrier, with a session active: waits until the peers admit tick 0, or ends the session.
// Returns at once without one. A pad override of -1 samples the local pad.
void netplay_barrier_admit(int pad_override);
// The barrier step of the session build, after the CPU context is bound. Nothing happens without an
// active session.
void netplay_start_barrier();
// Presentation stops waiting for vsync during lockstep.
void netplay_host_present_uncap();
// PSX_NET_ADMIT_STALL_MS in milliseconds when it lies in 2,000..600,000, else 20,000.
u32 netplay_admit_stall_limit_ms(const char* text);
// The exit code of a netplay session's end: 0 when the player ended it, 1 when it failed.
int netplay_soft_exit_code(const char* reason);
