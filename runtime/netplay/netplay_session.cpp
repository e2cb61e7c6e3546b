/*
 * Checks the mounted disc for online play, settles the fingerprint that peers compare, starts the
 * session, holds the run at a barrier until tick 0 is admitted, and ends the session. The
 * fingerprint is fixed inside netplay_start_session because the configuration goes to
 * psx_netplay_start right after. The barrier loop takes an end reason from the host's events or
 * from its own clocks and hands it to netplay_soft_exit. That function either asks for the lobby
 * and returns, or stops the runtime and exits the process, so code after the barrier has to test
 * for a lobby request.
 */
#include "netplay/netplay_session.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/disc_expectations.h"
#include "core/clock_scale.h"
#include "core/env.h"
#include "core/host_services.h"
#include "execution/crash_report.h"
#include "execution/freeze_watchdog.h"
#include "execution/idle_skip.h"
#include "execution/scheduler.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_entry.h"
#include "netplay/netplay_host.h"
#include "netplay/netplay_rollback.h"
#include "netplay/netplay_support.h"
#include "platform/process.h"

namespace fs = std::filesystem;

std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;
std::string g_netplay_exit_reason_text;
i32 g_netplay_vsync_forced_off = 0;

namespace {

constexpr u32 kBootMismatchWindowMs = 3000;
// Shared by the state-load wait and the link wait, each measured on its own clock in BarrierClock.
constexpr u32 kStallLimitMs = 90000;
constexpr u32 kAdmitStallDefaultMs = 20000;
constexpr u32 kAdmitReportEveryMs = 2000;
constexpr u32 kDesyncRoundMs = 16;
constexpr u16 kPadStartBit = 0x0008;  // active low

// Every peer mixes the same tag and placeholder into a content fingerprint, so only the scale itself can
// make two peers differ.
constexpr u32 kCycleScaleTag = 0xC5u;
// Has to stay 64 hex digits long, since the scale mix rewrites only the first eight and leaves the
// rest as they are.
constexpr const char* kPlaceholderFingerprint = "6b76636f6e74656e742d6e6f2d6d6f642d706c616e2d6379636c652d7363616c";

// Static so that the pointer from netplay_start_failure_reason stays valid. It is empty until a
// start fails, and each later failure overwrites it.
char s_start_failure_why[192];

// Accepts upper and lower case digits. Any other character leaves v at 0, so it counts as a zero
// digit.
int hex_value(char c)
{
    int v = 0;
    std::from_chars(&c, &c + 1, v, 16);
    return v;
}

// Why the barrier must end now; null while it may go on waiting.
struct BarrierClock {
    u64 start_ms;
    u64 last_report_ms;
    // Both "since" fields use 0 for "not in this state". They are set on the first round that sees
    // the state and cleared when it ends, so only an unbroken stretch counts towards the limit.
    u64 link_down_since_ms;
    u64 load_barrier_since_ms;
    bool desync_reported;
};

// Prints a timeout line and hands the reason back, so a caller can print and return in one
// statement. The format must take the tick, the stall text and the lead in that order, as %u, %s
// and %d.
const char* stall_line(const char* format, const char* reason)
{
    char stall[64];
    int lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, nullptr, nullptr);
    lead = psx_netplay_remote_lead();
    std::fprintf(stderr, format, psx_netplay_sim_tick(), stall, lead);
    return reason;
}

// The order of the tests decides which reason wins when several hold in one round: a lost peer
// first, then the boot mismatch, the load failure, and the three timeouts. It updates the clock as
// it goes, so it has to run every round for the stretches to be measured.
const char* barrier_end_reason(BarrierClock& clock, u64 now, u32 admit_limit_ms)
{
    if (psx_netplay_peer_disconnected())
        return "netplay_peer_disconnect";
    u32 mismatch_since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    // The mismatch time is a 32-bit millisecond count, so the clock is cut to 32 bits as well, and
    // the difference stays right when that count wraps.
    if (netplay_boot_mismatch_final(mismatch_since, static_cast<u32>(now), kBootMismatchWindowMs)) {
        std::fprintf(stderr, "kivrel: netplay boot digest mismatch held %u ms \u2014 returning to lobby\n",
                     static_cast<u32>(now) - mismatch_since);
        return "netplay_boot_mismatch";
    }
    if (psx_netplay_consume_load_apply_failed())
        return "netplay_load_failed";
    if (psx_netplay_in_load_barrier()) {
        if (!clock.load_barrier_since_ms)
            clock.load_barrier_since_ms = now;
        if (now - clock.load_barrier_since_ms >= kStallLimitMs)
            return stall_line(
                "kivrel: netplay state barrier timeout sim=%u stall=%s lead=%d \u2014 returning to lobby\n",
                "netplay_load_stall");
    } else {
        clock.load_barrier_since_ms = 0;
    }
    if (!psx_netplay_is_running()) {
        if (!clock.link_down_since_ms)
            clock.link_down_since_ms = now;
        if (now - clock.link_down_since_ms >= kStallLimitMs)
            return stall_line("kivrel: netplay link stall timeout sim=%u stall=%s lead=%d \u2014 returning to lobby\n",
                              "netplay_link_stall");
    } else {
        clock.link_down_since_ms = 0;
    }
    // Counts from the barrier's start and is not restarted by progress. The two 90,000 ms limits
    // above can therefore be reached only when the environment variable raises this one at least
    // that far.
    if (now - clock.start_ms >= admit_limit_ms)
        return stall_line("kivrel: netplay admit stall timeout sim=%u stall=%s lead=%d \u2014 returning to lobby\n",
                          "netplay_admit_stall");
    return nullptr;
}

// The host's events while the barrier waits; the reason when the player ends the wait.
const char* barrier_events()
{
    switch (netplay_host_barrier_events()) {
    case NETPLAY_HOST_STOP_WINDOW_CLOSED:
        return "sdl_window_close";
    case NETPLAY_HOST_STOP_ESCAPE:
        return "netplay_barrier_escape";
    default:
        return nullptr;
    }
}

// Player 1's pad for the peers, staged until the admit arrives; its Start reaches the bisect trace.
u16 barrier_stage_local_pad(int pad_override)
{
    // The neutral pad has all button bits set, because buttons are active low, and the four stick
    // axes centred at 128.
    PsxNetPad pad{0xFFFF, {128, 128, 128, 128}, 0, 0};
    if (pad_override >= 0)
        pad.buttons = static_cast<u16>(pad_override);
    else
        netplay_host_sample_local_pad(&pad);
    psx_netplay_stage_local();
    // Becomes 1 when Start is held: an override of 0xFFF7 has bit 3 clear and gives 1, while
    // 0xFFFF gives 0.
    int host_start = (pad.buttons & kPadStartBit) == 0;
    netplay_host_start_trace("cap", static_cast<int>(psx_netplay_sim_tick()), host_start, host_start, -1, -1, 0, 0,
                             psx_netplay_is_resimulating());
    if (netplay_host_start_trace_spin())
        netplay_host_start_trace("spin", static_cast<int>(psx_netplay_sim_tick()),
                                 psx_netplay_input_player() <= 0 ? host_start : 0, -1, -1, -1, 1, 0,
                                 psx_netplay_is_resimulating());
    return pad.buttons;
}

void barrier_report(BarrierClock& clock, u64 now)
{
    // The clock starts with last_report_ms equal to the start time, so the first line appears
    // after 2,000 ms of waiting and a quick admit prints nothing.
    if (now - clock.last_report_ms < kAdmitReportEveryMs)
        return;
    clock.last_report_ms = now;
    char stall[64];
    psx_netplay_admit_wait_info(stall, sizeof stall, nullptr, nullptr);
    bool linking = !psx_netplay_is_running();
    std::fprintf(stderr, "kivrel: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", psx_netplay_sim_tick(),
                 stall, psx_netplay_remote_lead(), static_cast<unsigned long long>(now - clock.start_ms),
                 linking ? ", linking" : "");
    if (linking) {
        char diag[256];
        psx_netplay_link_diag(diag, sizeof diag);
        std::fprintf(stderr, "kivrel: netplay link not up: %s\n", diag);
    }
}

}  // namespace

KivrelV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& disc)
{
    // Works on a copy, so a fingerprint found for one disc doesn't leak into the shared
    // expectation used for the next.
    KivrelV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    auto it = g_disc_netplay_fps.find(disc_stem_key(disc));
    if (it != g_disc_netplay_fps.end())
        expect.required_disc_fp = it->second;
    return expect;
}

bool netplay_check_session_disc(const fs::path& disc_path)
{
    // With no path there is nothing to identify, so the result of an earlier check stands, and
    // only if it passed and left a fingerprint.
    if (disc_path.empty()) {
        if (g_session_netplay_disc_ok && !g_session_disc_fp.empty())
            return true;
        std::fprintf(stderr, "kivrel: netplay refused \u2014 no verified disc TOC fingerprint (mount the supported "
                             ".cue dump)\n");
        return false;
    }
    std::string disc = disc_path.string();
    std::string serial = expected_serial_for_disc(disc_path, g_lnch_expected_serial);
    KivrelV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc_path);
    KivrelV4::DiscIdentity id =
        KivrelV4::identify_disc(disc, serial, g_lnch_expected_crc, g_lnch_has_crc, false, &expect);
    // The fingerprint is recorded and passed to the lobby even when the disc is then refused. The
    // separate flag is what says whether it may be used.
    g_session_disc_fp = id.toc_fingerprint;
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    if (g_session_netplay_disc_ok)
        return true;
    std::fprintf(stderr, "kivrel: netplay refused \u2014 disc mount not valid for online (%s)\n",
                 id.netplay_message.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_message.c_str());
    return false;
}

void netplay_fix_content_fingerprint(PsxNetplayConfig& config)
{
    // Starts from an empty string so that a fingerprint left in the caller's configuration can't
    // survive into this session.
    std::memset(config.content_fp, 0, sizeof config.content_fp);
    if (g_netplay_content_negotiation) {
        const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
        bool lobby_says_none = config.transport != 2 && caps && caps->matched;
        if (!lobby_says_none)
            std::snprintf(config.content_fp, sizeof config.content_fp, "%s",
                          KivrelV4::mod_runtime_session_plan_fp().c_str());
    }
    u32 scale = psx_guest_cycle_scale_config();
    // At scale 1 the fingerprint is left exactly as it was, empty included, so such peers compare
    // only their content.
    if (scale == 1)
        return;
    int batch = g_psx_gcs_batch ? 1 : 0;
    // Packs the tag into the top 8 bits, the batch flag into bit 23 and the scale into the low 23
    // bits. Scale 2 with batching on gives c5800002. The batch flag is part of the word, so two
    // peers with equal scales but different batching get different fingerprints.
    u32 word = scale < 2 ? 0 : kCycleScaleTag << 24 | static_cast<u32>(batch) << 23 | (scale & 0x7FFFFFu);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", word);
    // The mix needs digits to work on. Anything that isn't a full 64-digit fingerprint, such as an
    // empty one, is replaced as a whole before the mix.
    if (std::strlen(config.content_fp) != 64)
        std::snprintf(config.content_fp, sizeof config.content_fp, "%s", kPlaceholderFingerprint);
    static const char kHex[] = "0123456789abcdef";
    // XORs digit by digit instead of overwriting, so the content's own digits still count in the
    // result. A leading digit a meets c from c5800002 and becomes 6.
    for (int i = 0; i < 8; i++)
        config.content_fp[i] = kHex[hex_value(config.content_fp[i]) ^ hex_value(digits[i])];
    std::printf("kivrel: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", scale, batch);
}

void netplay_start_failure(int code, const PsxNetplayConfig& config)
{
    // This build has no netplay library, so there is no stage and no system error to tell.
    netplay_start_failure_text(code, 0, config.bind, config.peer, -1, 0, "", s_start_failure_why,
                               sizeof s_start_failure_why);
    const char* system = "";
    std::fprintf(stderr, "kivrel: netplay start failed (%d) \u2014 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
                 s_start_failure_why, system[0] ? " [system: " : "", system, system[0] ? "]" : "", config.slot,
                 config.bind, config.peer);
}

const char* netplay_start_failure_reason() { return s_start_failure_why; }

bool netplay_start_session(PsxNetplayConfig& config)
{
    // Tested before the configuration is changed or anything is started, so a refusal here leaves
    // no session to shut down.
    if (!config.bind[0]) {
        std::fprintf(stderr, "kivrel: netplay refused \u2014 empty bind (bind='%s' peer='%s' session=%u)\n",
                     config.bind, config.peer, config.session_id);
        return false;
    }
    // These two values are forced whatever the caller set. They have to be in place before
    // psx_netplay_start reads the configuration.
    config.input_player = 0;
    config.slots = 1;
    netplay_fix_content_fingerprint(config);
    int result = psx_netplay_start(&config);
    if (result != 0) {
        netplay_start_failure(result, config);
        if (!g_netplay_from_lobby)
            return false;
        // In a lobby match this only requests the return to the lobby and comes back here, so the
        // result is true although no session runs.
        netplay_soft_exit("netplay_start_failed");
        // Must follow netplay_soft_exit. That call sets the text from a table without an entry for
        // this reason, which leaves it empty and would wipe the specific message.
        g_netplay_exit_reason_text = s_start_failure_why;
        return true;
    }
    netplay_host_apply_local_viewport_aspect(true);
    const char* transport = psx_netplay_transport_name();
    std::printf("kivrel: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                "session=%u\n",
                transport, config.slot, config.input_player, config.delay, config.force_turn ? 1 : 0, config.bind,
                std::strcmp(transport, "ice") ? config.peer : "(ice)", config.session_id);
    return true;
}

u32 netplay_admit_stall_limit_ms(const char* text)
{
    if (!text || !text[0])
        return kAdmitStallDefaultMs;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // Only the leading number is read. Text without one, and values outside the range, fall back
    // to the default: 1500 gives 20,000. A number too large for long long is clamped by strtoll
    // and so lands outside the range too.
    if (end == text || v < 2000 || v > 600000)
        return kAdmitStallDefaultMs;
    return static_cast<u32>(v);
}

int netplay_soft_exit_code(const char* reason)
{
    // The player ended the session (closing the window, or leaving the barrier's wait); every other reason is a
    // failure.
    for (const char* chosen : {"sdl_window_close", "netplay_barrier_escape"})
        if (reason && !std::strcmp(reason, chosen))
            return 0;
    return 1;
}

void netplay_soft_exit(const char* reason)
{
    // A peer that leaves while a boot mismatch stands is reported as the mismatch. This comes
    // first because the user's text, the crash trace and the exit code below all work from the
    // final reason.
    if (reason && !std::strcmp(reason, "netplay_peer_disconnect") && psx_netplay_rb_boot_dig0_mismatch_since_ms())
        reason = "netplay_boot_mismatch";
    const char* text = netplay_exit_reason_text(reason);
    // Reasons without a text, such as the player closing the window, clear the old message so that
    // it isn't shown for this session.
    g_netplay_exit_reason_text = text ? text : "";
    psx_crash_trace_set_exit_origin(reason);
    if (g_netplay_vsync_forced_off) {
        // The flag is cleared before the cadence is applied again, and the test keeps sessions
        // that never turned vsync off from touching the cadence.
        g_netplay_vsync_forced_off = 0;
        netplay_host_apply_present_cadence();
    }
    psx_netplay_shutdown();
    // A lobby match returns to its caller here, with the process still running. Without a lobby
    // the session was the whole run, so the runtime is stopped before the exit.
    if (g_netplay_from_lobby) {
        std::printf("kivrel: netplay ended (%s) \u2014 returning to lobby\n", reason ? reason : "?");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (text)
        std::fprintf(stderr, "kivrel: %s\n", text);
    platform_stop_runtime();
    platform_exit(netplay_soft_exit_code(reason));
}

void netplay_barrier_admit(int pad_override)
{
    if (!psx_netplay_active())
        return;
    // Read once per process, on the first barrier with an active session. Changing the variable
    // later has no effect.
    static const u32 s_admit_limit_ms = netplay_admit_stall_limit_ms(psx_env_value("PSX_NET_ADMIT_STALL_MS"));
    // The wait can last many seconds without a guest frame, so the heartbeat is paused for its
    // length. Each way out of the loop reaches the matching call at the end.
    freeze_heartbeat_set_paused(1);
    u64 now = psx_host_mono_ms();
    BarrierClock clock = {now, now, 0, 0, false};
    // A return to the lobby requested from elsewhere also ends the wait, without a reason or a
    // soft exit from here.
    while (!psx_netplay_poll_admit() && !psx_return_to_lobby_requested()) {
        psx_netplay_pump();
        psx_lobby_pump();
        if (!netplay_host_admit_skips_gamepad_update())
            netplay_host_update_gamepads();
        const char* reason = barrier_events();
        u16 local = barrier_stage_local_pad(pad_override);
        now = psx_host_mono_ms();
        // The player's own request goes first. The timeouts are looked at only when the host's
        // events gave no reason.
        if (!reason)
            reason = barrier_end_reason(clock, now, s_admit_limit_ms);
        if (reason) {
            netplay_soft_exit(reason);
            break;
        }
        barrier_report(clock, now);
        // A desync doesn't end the wait by itself. It is printed once, the loop slows to 16 ms
        // rounds, and pumping and timeouts go on as before.
        if (psx_netplay_input_desync()) {
            if (!clock.desync_reported)
                std::printf("kivrel: netplay INPUT desync tick=%u local=%08x remote=%08x \u2014 stalled\n",
                            psx_netplay_sim_tick(), local, static_cast<u32>(psx_netplay_sim_pad()));
            clock.desync_reported = true;
            psx_host_sleep_ms(kDesyncRoundMs);
        } else {
            psx_host_sleep_ms(1);
        }
    }
    freeze_heartbeat_set_paused(0);
}

void netplay_start_barrier()
{
    if (!psx_netplay_active())
        return;
    netplay_host_pump_events();
    netplay_host_flush_quit_events();
    std::printf("kivrel: netplay waiting for peer START + tick-0 admit\u2026\n");
    std::fflush(stdout);
    netplay_barrier_admit(-1);
    // In a lobby match a failed barrier comes back here like a successful one, and only this
    // request tells them apart. Without the test, the lockstep settings below would be applied to
    // a session that has ended.
    if (psx_return_to_lobby_requested())
        return;  // the lobby route of the session end runs next
    netplay_host_present_uncap();
    // Changed only when it is above 0, so a zero or negative setting is kept and the notice
    // appears only if something was switched off.
    if (g_idle_skip_enabled > 0) {
        g_idle_skip_enabled = 0;
        std::printf("kivrel: netplay \u2014 idle_skip forced off\n");
    }
    netplay_host_movie_skip_off();
    std::printf("kivrel: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
}

void netplay_host_present_uncap()
{
    // Set before the cadence is applied, in the same order as the reset in netplay_soft_exit,
    // which uses this flag to know that there is something to undo.
    g_netplay_vsync_forced_off = 1;
    netplay_host_apply_present_cadence();
}
