// The netplay steps of the session build: the check that the mounted disc is valid for online play, the
// content fingerprint that peers compare, the netplay start (which always fails in this build, and says
// why), the start barrier once the CPU context exists, and the soft end of a netplay session.
#pragma once

#include <filesystem>
#include <string>

#include "disc/disc_identity.h"
#include "netplay/netplay.h"

// The session disc's fingerprint and whether it passed the online check (the launcher's disc check
// clears both).
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;
// Why the last netplay session ended, for the user; empty when nothing was said.
extern std::string g_netplay_exit_reason_text;
extern i32 g_netplay_vsync_forced_off;  // a netplay session presents without waiting for vsync

// The game configuration's disc expectation for `disc`, with its own fingerprint when game.toml gives one.
KivrelV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc);

// The disc check of the session's disc (empty when none is mounted); false, with the refusal printed, when
// the run must end here (exit code 1).
bool netplay_check_session_disc(const std::filesystem::path& disc);
// The configuration and the start; false when the run ends here (exit code 1). In a lobby match a failed
// start asks for the return to the lobby and the build goes on.
bool netplay_start_session(PsxNetplayConfig& config);
// The content fingerprint of a session: the mod plan's when content is negotiated, with the guest cycle
// scale mixed into its first eight digits when the scale is not 1 (then a requirement line is printed).
void netplay_fix_content_fingerprint(PsxNetplayConfig& config);
// Prints why the start failed, with the configuration's slot, bind and peer; the reason is kept too.
void netplay_start_failure(int code, const PsxNetplayConfig& config);
const char* netplay_start_failure_reason();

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
