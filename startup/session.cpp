/*
 * Turns the start-up record into one playable emulated session and then runs the guest on it.
 * session_build takes the phases in a fixed order: BIOS and per-session resets, memory, renderer
 * and devices, disc, cards, host set-up, boot plan, save states and, last, the CPU bindings and
 * traces. Later phases read what earlier ones settled, in StartupRun, g_session_video and the
 * CD-ROM drive, so moving a call can change its result. A phase that fails makes session_build
 * return false, and the guest must not be started then. After a true result, session_run_guest
 * hands the same CPU state to the scheduler. The process may build several sessions, which is why
 * so much is reset at the top and why the exit handlers are installed by the first one only.
 */
#include "startup/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/cpu_context.h"
#include "core/cycles.h"
#include "core/device_trace.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/load_timing.h"
#include "core/memory.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug_commands/command_table.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/memcard_files.h"
#include "devices/pads.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "execution/bios_hle.h"
#include "execution/bios_registry.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/freeze_watchdog.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/parity_trace.h"
#include "execution/scheduler.h"
#include "framegen/transaction.h"
#include "frontend/diag/openxr_receipt.h"
#include "frontend/input/host_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/player_devices.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/menus/menu_host.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/present_shot.h"
#include "frontend/present/renderer_choice.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/guest_stop.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/load_accel.h"
#include "frontend/pump/pause_loops.h"
#include "frontend/pump/pump_telemetry.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_menu.h"
#include "frontend/states/selfcheck.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vblank.h"
#include "mods/game_options_persist.h"
#include "mods/mod_activation.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay.h"
#include "netplay/netplay_session.h"
#include "overlays/overlay_fingerprint.h"
#include "overlays/overlay_loader.h"
#include "platform/install_paths.h"
#include "psx_guest_position.h"
#include "psx_mod_plugin.h"
#include "spu/spu.h"
#include "spu/spu_shadow.h"
#include "startup/apply_game_config.h"
#include "startup/bios_resolution.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/session_video.h"
#include "startup/settings_overrides.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_scene.h"

namespace fs = std::filesystem;

SessionVideoState g_session_video;

namespace {

// Handed over during static initialisation, before anything runs: every program that links this record (the
// game and the test programs alike) then has one record, which start-up's phases write and the front end
// reads. Defined after the record, so the record is built first.
const bool s_handed_to_front_end = (video_state_set(&g_session_video), true);

// Inclusive: slots 0 to 11 are accepted, twelve in all.
constexpr int kLoadSlotMax = 11;
// Long enough to be read at the start of play.
constexpr int kUnkeptToastMs = 8000;

// Sessions started in this process; the first one installs the exit flushes.
u32 s_emu_session = 0;

// The run's disc values as the disc hooks read them.
std::string s_mounted_disc;
// Static because the tray hook is given its address and uses it long after
// register_roster_and_tray has returned. It points into the StartupRun, so that record must
// outlive the hook.
DiscTrayHookContext s_tray_context;
// Keeps the text behind the pointers passed to cdrom_disc_roster_set alive after that call. It is
// refilled only by a session with two or more discs.
std::vector<std::string> s_roster_paths;

// The two wrappers have the plain signature, no argument and no result, that std::atexit and
// std::at_quick_exit require.
void game_options_save_at_exit() { game_options_save_now(); }
void memcard_flush_at_exit() { memcard_flush_all(); }

// Its result is always false, so a phase can record exit code 1 and stop session_build in one
// statement, "return fail(run)".
bool fail(StartupRun& run)
{
    run.exit_code = 1;
    return false;
}

// Must run before gpu_init, which session_build calls right after it.
void choose_renderer(bool netplay)
{
    // Both flags live in a record shared by all sessions of the process, so they are cleared
    // first; otherwise a netplay session's values would carry over into the next one.
    g_session_video.netplay_gl_present = false;
    g_session_video.netplay_sim_native_scale = false;
    if (netplay) {
        // A netplay session never starts in this system (the start fails before the guest runs), so the
        // dual-raster set-up of a match is not made.
        g_session_video.netplay_sim_native_scale = true;
    }
    renderer_request(RENDERER_FOR_SESSION, -1);
}

// Turns the device text of the settings into an input source and then gives the emulated port its
// starting state. It writes pad state, so it has to follow sio_init.
void set_up_player_and_pads(const StartupRun& run)
{
    PlayerInput& p1 = local_player(0);
    p1.mode = run.run_p1_mode;
    // An empty guid means that no particular gamepad was named; "auto", "gamepad" and "controller"
    // leave it so.
    p1.guid[0] = '\0';
    std::string device = trim_copy(run.run_p1_device);
    std::string lower = lower_copy(device);
    if (lower.empty() || lower == "none") {
        p1.source = PLAYER_SOURCE_NONE;
    } else if (lower == "keyboard") {
        p1.source = PLAYER_SOURCE_KEYBOARD;
    } else {
        p1.source = PLAYER_SOURCE_GAMEPAD;
        // Other text is taken as the identifier of one gamepad. It is copied from the trimmed
        // original, not from the lower-case copy used for comparing, and cut to at most 39
        // characters.
        if (lower != "auto" && lower != "gamepad" && lower != "controller")
            std::snprintf(p1.guid, sizeof p1.guid, "%.39s", device.c_str());
    }
    // From 1-based to 0-based: slot 2 becomes instance 1, and 0 (automatic) becomes -1.
    p1.preferred_instance = run.run_p1_gamepad_slot - 1;
    p1.deadzone = run.run_p1_deadzone;
    // In netplay the local device choice must not shape the emulated pads, so the session's common
    // set-up replaces everything below. The fields of p1 are already filled in by then.
    if (run.cli.netplay.enabled) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    // With developer input enabled the pad is connected even when the player's device is "none",
    // so that such input has a port to arrive on.
    if (dev_any_input_enabled() || p1.source != PLAYER_SOURCE_NONE)
        sio_set_pad_connected(0, 1);
    // The effective mode can differ from the p1.mode set above. Mode 1 starts analog and mode 2
    // starts digital without configuration commands; another value starts digital but still
    // answers them. 0x80 is the centre of a stick axis.
    int m = effective_player_mode_for_sio(p1, 0);
    sio_set_pad_analog(0, m == 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, m != 2);
}

// An empty path is a valid session with an empty drive and gives true. A named disc must both
// mount and hold an ISO-9660 file system; otherwise the user gets a warning and the run ends with
// exit code 1.
bool mount_disc(StartupRun& run, const std::string& disc)
{
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    guest_stop_set_notice(disc, !g_session_video.headless && !g_hidden_window);
    if (disc.empty())
        return true;
    // The launch check only warned about an image without a file system. Nothing on it can boot: the
    // BIOS would stop for good at once, so the run ends here, windowed and headless alike.
    const bool mounted = cdrom_has_disc();
    // Checked even when the drive took the image, since mounting alone does not prove that there
    // is a file system to boot from.
    const DiscImageCheck check = validate_disc_image(disc, run.run_game_id);
    const bool iso9660 = check.iso9660;
    if (mounted) {
        if (iso9660)
            return true;
        launcher_warning("Disc Cannot Boot", "The disc image was found, but it holds no ISO-9660 file system, so "
                                             "there is nothing on it the console can boot.\n\nSelected:\n" +
                                                 disc);
        return fail(run);
    }
    // From here on a disc was named but the drive is empty. The path is resolved again only to
    // explain this in the message.
    KivrelV4::DiscPathResolution how = KivrelV4::resolve_disc_path(disc);
    // Three openings, by what the check found. No file system gives the first; a file system with
    // no complaint gives "found and verified"; a file system with a message gives the last, which
    // does not claim verification.
    const char* found = !iso9660 ? "The disc image was found, but it holds no ISO-9660 file system and the CD-ROM "
                                   "drive could not mount it"
                        : check.message.empty() ? "The disc image was found and verified, but the CD-ROM drive could "
                                                  "not mount it"
                                                : "The disc image was found, but the CD-ROM drive could not mount it";
    std::string text = std::string(found) + ", so the game would boot with an empty drive.\n\nSelected:\n" + disc;
    // Shown only when resolution led to another file than the one selected, since repeating the
    // same path would tell the user nothing.
    if (!how.mount_path.empty() && how.mount_path != fs::path(disc))
        text += "\nMounted as:\n" + how.mount_path.string();
    if (!how.message.empty())
        text += "\n\n" + how.message;
    // Why the drive's reader refused it (a sheet whose gaps claim more sectors than its files hold).
    if (!check.message.empty() && check.message != how.message)
        text += "\n\n" + check.message;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
            "directly also works.";
    launcher_warning("Disc Could Not Be Mounted", text);
    return fail(run);
}

// Must follow mount_disc, and must precede configure_save_states, which reads the selected disc
// number corrected here. The roster is for games of two or more discs; the tray hook is set for
// every session.
void register_roster_and_tray(StartupRun& run, const std::string& disc)
{
    if (run.run_disc_roster.size() >= 2) {
        s_roster_paths.clear();
        for (const fs::path& entry : run.run_disc_roster)
            s_roster_paths.push_back(normalize_disc_path_for_launch(entry).string());
        // Filled in a second loop, once s_roster_paths has stopped growing. A push_back can move
        // the strings, and short ones keep their text inside the object, so pointers collected in
        // the first loop could dangle.
        std::vector<const char*> paths;
        for (const std::string& p : s_roster_paths)
            paths.push_back(p.c_str());
        // The index is 0-based and the selected disc 1-based: a match on the second entry gives 1
        // and selects disc 2. A disc that is not in the roster gives a negative index and leaves
        // the configured selection as it was.
        int i = roster_index_for_disc(run.run_disc_roster, disc);
        if (i >= 0)
            run.run_selected_disc = i + 1;
        cdrom_disc_roster_set(paths.data(), static_cast<int>(paths.size()), run.run_selected_disc);
        mod_runtime_set_mounted_disc_resolver(current_disc_path, current_disc_number);
    }
    s_mounted_disc = disc;
    // on_disc_inserted writes through these pointers, so a later disc change updates the run
    // record and s_mounted_disc directly.
    s_tray_context = {&run.run_selected_disc, &s_mounted_disc, &run.run_disc_path, run_settings_path(run)};
    psx_disc_tray_set_host_hook(on_disc_inserted, &s_tray_context);
    psx_runtime_menu_init();
}

// Sets what depends on the disc: the warm routes, the video standard, the text guard, the mod
// patches and the drive speed.
void set_up_disc_timing(const StartupRun& run, const std::string& disc)
{
    for (const KivrelV4::RuntimeConfig::WarmCdRoute& route : run.run_warm_cd_routes) {
        cdrom_register_warm_route(route.arm_lba, route.lbas.data(), static_cast<i32>(route.lbas.size()),
                                  static_cast<i32>(route.instant_max_per_frame));
        std::printf("kivrel: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", route.arm_lba,
                    route.lbas.size(), static_cast<int>(route.instant_max_per_frame));
    }
    // PAL needs a positive identification. An empty drive, an unknown region and every other
    // region power on with video mode 0.
    bool pal = false;
    if (!disc.empty()) {
        KivrelV4::DiscIdentity id =
            KivrelV4::identify_disc(disc, g_lnch_expected_serial, g_lnch_expected_crc, g_lnch_has_crc, false, nullptr);
        pal = id.region == "PAL";
        if (!id.region.empty())
            std::printf("kivrel: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }
    // The video mode is set before the cadence is synchronised, so that the cadence follows this
    // disc's standard and not an earlier session's.
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    sync_guest_cadence_to_video_standard();
    // Compiled text is the reference on every run; without it, only a game configuration names a program.
    if (!run.game_config_path.empty() || psx_game_text_tables()->image_size > 0)
        arm_text_image_guard(run.run_program_file, run.run_load_address, disc);
    mod_runtime_enable_disc_patches();

    // Other text, the empty default included, means normal speed, divisor 1. Here 0 stands for
    // instant and is not an "unset" value.
    int divisor = run.run_disc_speed == "instant" ? 0
                  : run.run_disc_speed == "4x"    ? 4
                  : run.run_disc_speed == "2x"    ? 2
                                                  : 1;
    // A mod's choice wins over game.toml. The test is >= 0 because 0 is a real request (instant);
    // only a negative value means that no mod asked.
    if (g_mod_disc_speed_divisor >= 0)
        divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    // Unlike the divisor, a rate of 0 means "not given". A mod rate of 0 with 40 in game.toml
    // gives 40; with both at 0 the drive's own rate is left alone.
    int rate = g_mod_disc_instant_rate > 0 ? g_mod_disc_instant_rate : static_cast<int>(run.run_instant_max_per_frame);
    if (rate > 0)
        cdrom_set_instant_rate(rate);
    if (divisor != 1)
        std::printf("kivrel: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
}

// Opens both card slots, then installs, in the first session only, the handlers that save at the
// end of the process.
void set_up_memory_cards(const StartupRun& run)
{
    // Named strings, not temporaries, because the slot table below holds raw pointers into them
    // until memcard_init_slots has returned. An empty path is passed as null.
    std::string card1 = run.run_card1_path.string(), card2 = run.run_card2_path.string();
    MemcardConfig slots = {{{card1.empty() ? nullptr : card1.c_str(), run.run_card1_enabled ? 1 : 0},
                            {card2.empty() ? nullptr : card2.c_str(), run.run_card2_enabled ? 1 : 0}}};
    memcard_init_slots(run.run_writable_dir.string().c_str(), &slots);
    // session_build has already counted this session, so the first one sees 1. Registering again
    // in a later session would make each handler run more than once.
    if (s_emu_session == 1) {
        std::atexit(memcard_flush_at_exit);
        // std::atexit handlers run in reverse order, so at a normal exit the game options are
        // saved before the cards are flushed.
        std::atexit(game_options_save_at_exit);
        // The signal thread's end of a run stuck past its grace saves them too (the cards register theirs).
        std::at_quick_exit(game_options_save_at_exit);
        freeze_heartbeat_start("psx-runtime");
    }
    // An entry address of 0 means that no game is configured, so there is no range to set.
    if (run.run_entry_pc)
        fntrace_set_game_range(run.run_entry_pc);
}

// Powers on the CPU and decides how much of the BIOS is replaced. The wishes come from game.toml,
// then the environment, then a netplay profile, each overriding the one before; the BIOS image and
// the drive then limit what is possible. It needs the disc mounted.
void plan_bios_hle(StartupRun& run, CPUState* cpu)
{
    psx_cpu_power_on(cpu);
    psx_icache_reset();
    // Whether the variable exists is tested apart from its value, so it can also switch off what
    // game.toml switched on. An unset variable changes nothing.
    if (psx_env_value("PSX_BIOS_HLE"))
        run.run_bios_hle = psx_env_on("PSX_BIOS_HLE");
    if (psx_env_value("PSX_BIOS_HLE_KEEP_INTRO"))
        run.run_keep_intro = psx_env_on("PSX_BIOS_HLE_KEEP_INTRO");
    const DADUziNetplayProfile* profile = psx_mod_netplay_profile();
    // Comes after the environment so that a match with such a profile boots the same way whatever
    // a player's own variables say.
    if (run.cli.netplay.enabled && profile && profile->boot_skip) {
        run.run_fast_boot = true;
        run.run_keep_intro = false;
        run.run_bios_hle = false;
    }
    // Skipping the shell boots the disc at once, so without a disc in the drive it could only end in the BIOS's
    // fatal stop: the shell runs then and waits for one, as it does when no game is configured.
    const bool game_in_drive = run.run_entry_pc != 0 && cdrom_has_disc();
    // Initialised by position: the order here must stay that of the fields of PsxBiosHleInputs, or
    // a wish would silently land in another field. An anchor address of 0 means that this BIOS
    // image has none.
    PsxBiosHleInputs in = {run.run_bios_hle,
                           run.run_keep_intro,
                           run.run_fast_boot,
                           psx_bios_image.deliver_event_ret != 0,
                           psx_bios_image.shell_entry_phys != 0,
                           game_in_drive};
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, &in);
    const char* label = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
    // The two "unavailable" flags only explain a wish that could not be met; the session goes on
    // with the real BIOS code for that part.
    if (plan.kernel_tier_unavailable)
        std::printf("kivrel: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
                    "LLE\n",
                    label);
    if (plan.boot_skip_unavailable)
        std::printf("kivrel: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                    label);
    psx_bios_hle_configure(plan.kernel_calls_hle, plan.boot_skip);
    std::printf("kivrel: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", label);
    // The processor's reset vector, in the BIOS ROM. It and the status register below are set
    // after psx_cpu_power_on so that they are the values the guest starts with.
    cpu->next_pc = 0xBFC00000;
    // Bit 22 is BEV: exceptions go to the vectors in ROM until the BIOS has set up its own in RAM
    // and clears the bit.
    cpu->cop0[PSX_COP0_SR] = 0x00400000;
    // The GTE's derived registers read from power-on as the hardware gives them (a zero LZCS counts 32
    // leading zeros), as a loaded state has them.
    gte_canonicalize_cpu_state(cpu);
}

// When there is no path for the key map, the loader gets null and not an empty string.
void load_key_map(const StartupRun& run)
{
    const fs::path path = host_keymap_config_path(run.argv0);
    host_keymap_load(path.empty() ? nullptr : path.c_str());
}

// What the hotkeys reach without save states (toasts, fullscreen, scanlines, fast forward, the disc tray,
// the game menu, the FPS readout) comes with every session, whether a game is configured or not; the table
// starts empty so that no slot of an earlier session's save states survives into this one.
void register_host_actions()
{
    psx_host_actions_set(nullptr);
    host_osd_register_host_actions();
    video_settings_register_host_actions();
    disc_tray_register_host_actions();
    game_menu_register_host_actions();
    fps_telemetry_register_host_action();
}

// Without a game's entry address there are no save states and no rewind, and PSX_LOAD_SLOT is not
// even read. Netplay must already have been started, since its state decides whether a load is
// allowed.
void configure_save_states(const StartupRun& run)
{
    if (!run.run_entry_pc)
        return;
    const PsxBiosBackend* shipped = psx_bios_bundled();
    const char* label = psx_bios_image.bundled ? "videdozu" : "scph1001";
    // Falls back to 0 when the program carries no bundled BIOS.
    u32 shipped_checksum = shipped ? shipped->image->image_wordsum : 0;
    // A game of several discs is scoped by its 1-based disc number, so disc 2 gives 2; a
    // single-disc game uses 0.
    savestate_set_disc_scope(run.run_disc_roster.size() >= 2 ? run.run_selected_disc : 0);
    savestate_configure(run.run_writable_dir.string().c_str(), memory_get_bios_checksum(), run.run_entry_pc, label,
                        shipped_checksum);
    const RewindChoice& in_force = session_rewind_in_force();
    // The three settings go in before psx_rewind_configure, so that it is configured with this
    // session's values.
    psx_rewind_set_enabled(in_force.enabled);
    psx_rewind_set_depth(static_cast<u32>(in_force.depth));
    psx_rewind_set_interval(static_cast<u32>(in_force.interval));
    psx_rewind_configure(memory_get_bios_checksum(), run.run_entry_pc);
    savestate_register_host_actions();
    const char* slot_text = psx_env_value("PSX_LOAD_SLOT");
    // An unset slot leaves no record. From here on each outcome records one: invalid, unavailable
    // in netplay, staged or refused.
    if (!slot_text || !slot_text[0])
        return;
    int slot = parse_load_slot(slot_text);
    if (slot < 0) {
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        return;
    }
    if (psx_netplay_active()) {
        openxr_ready_record_load_request(slot, "state_load_unavailable_netplay");
        std::printf("kivrel: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
    } else if (savestate_request_load(slot)) {
        openxr_ready_record_load_request(slot, nullptr);
        std::printf("kivrel: PSX_LOAD_SLOT=%d staged\n", slot);
    } else {
        openxr_ready_record_load_request(slot, "state_load_request_refused");
        std::fprintf(stderr, "kivrel: PSX_LOAD_SLOT=%d could not be staged\n", slot);
    }
}

// Gives several modules the address of the CPU state or of single registers in it. The object must
// therefore stay in place while the guest runs, and plan_bios_hle must have set its starting
// registers before.
void bind_cpu(const StartupRun& run, CPUState* cpu)
{
    psx_netplay_bind_guest_saves();
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(cpu);
    psx_netplay_bind_cpu(cpu);
    psx_selfcheck_init(cpu, memory_get_bios_checksum(), run.run_entry_pc);
    std::printf("kivrel runtime: executing from PC=0x%08X\n", cpu->next_pc);
    std::printf("kivrel: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    // Pushes out the start-up lines before the guest takes over, so that they are not lost in a
    // buffer if the run ends abruptly.
    std::fflush(stdout);
}

// The port PSX_DEBUG_PORT or [runtime] debug_port asks for, 0 for no debug server.
int session_debug_port(const StartupRun& run)
{
    bool refused = false;
    const int port = debug_port_choice(psx_env_value("PSX_DEBUG_PORT"), run.run_debug_port, &refused);
    return refused ? 0 : port;
}

// Starts the debug server on `port` (0: none), with its files in the session's writable folder.
void start_debug_server(const StartupRun& run, int port)
{
    if (port == 0)
        return;
    // Set before the server starts, so that no command can write a file before the folder is
    // known.
    debug_output_set_folder(run.run_writable_dir.string().c_str());
    debug_server_init(port);
}

// A base-0 number (decimal, 0x hexadecimal, leading-0 octal); unset or empty gives the default.
u32 env_number(const char* name, u32 fallback)
{
    const char* v = psx_env_value(name);
    // Only an unset or empty variable gives the fallback; text that does not begin with a number
    // reads as 0.
    return v && v[0] ? static_cast<u32>(std::strtoul(v, nullptr, 0)) : fallback;
}

// PSX_PARITY_TRACE arms both traces, PSX_DEVTRACE the device-event trace alone.
void arm_traces_from_env()
{
    const bool parity = psx_env_on("PSX_PARITY_TRACE");
    if (parity) {
        // The defaults for when no list is given. The size of six is also the limit
        // parity_watch_list_parse writes to, so the two must change together.
        u32 watch[6] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
        int count = 6;
        if (const char* list = psx_env_value("PSX_PARITY_WATCH"); list && list[0]) {
            // The list replaces the defaults instead of adding to them: two addresses give a count
            // of 2, and the remaining default entries are not counted.
            count = parity_watch_list_parse(list, watch);
        }
        u32 tcb = env_number("PSX_PARITY_TCB", 0xA000E35C), trigger = env_number("PSX_PARITY_TRIGGER", 0x800CD3F8);
        // The trace is configured before it is armed, so that it never runs with an earlier
        // set-up.
        parity_trace_config(tcb, trigger, 0x88, 0, watch, count);
        parity_trace_arm(1);
        std::printf("kivrel: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    if (parity || psx_env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("kivrel: device-event trace ARMED\n");
    }
}

// Reduces the presentation's answer to 0 or 1 in the form the render-pass query takes.
int fast_forward_on() { return psx_presentation_fast_forward() != 0; }

// What render passes ask of the PC side, then a fresh render-pass session.
void set_up_render_passes()
{
    // Zeroed first, so that a query not assigned below is null and not an indeterminate pointer.
    RenderPassHostQueries q = {};
    q.self_check_resimulating = psx_selfcheck_resim_active;
    q.rewind_open = psx_rewind_is_open;
    q.fast_forward = fast_forward_on;
    q.netplay_local_view_shed = psx_netplay_local_view_shed;
    q.netplay_local_view_clear = psx_netplay_local_view_clear;
    q.set_interpolation_rate = psx_mod_set_frame_interpolation;
    q.set_interpolation_blend = psx_mod_set_frame_interpolation_blend;
    q.set_interpolation_source = psx_mod_set_frame_interpolation_source;
    q.option_value = psx_mod_option_value;
    render_pass_set_host_queries(&q);
    render_pass_reset_session();
}

}  // namespace

// Reads comma-separated numbers in any base strtoul recognises and returns how many were stored.
// Empty items are skipped and reading stops after six: "0x10,,32" stores 16 and 32 and returns 2.
// The list must not be null.
int parity_watch_list_parse(const char* list, u32 out[6])
{
    int count = 0;
    for (const char* p = list; *p && count < 6;) {
        const char* end = std::strchr(p, ',');
        if (!end)
            end = p + std::strlen(p);
        if (end != p)
            out[count++] = static_cast<u32>(std::strtoul(std::string(p, end).c_str(), nullptr, 0));
        // After the last item the pointer stays on the terminator, which ends the loop; stepping
        // one further would read past the string.
        p = *end ? end + 1 : end;
    }
    return count;
}

// The environment text wins over the configured port. Since 0 is also a valid "no server" choice,
// a refusal is told apart through `refused`, which may be null.
int debug_port_choice(const char* text, u16 configured, bool* refused)
{
    if (refused)
        *refused = false;
    if (!text || !text[0])
        return configured;
    if (std::strcmp(text, "auto") == 0)
        return kDebugServerAnyPort;
    char* end = nullptr;
    errno = 0;
    // The first character must be a digit, because strtol itself would accept leading spaces and
    // signs. For other text `end` stays null and the port is -1, so the check below refuses it.
    // "8080x" fails on the leftover character and "70000" on the range.
    const long port = text[0] >= '0' && text[0] <= '9' ? std::strtol(text, &end, 10) : -1;
    if (port < 1 || port > 65535 || errno == ERANGE || !end || *end != '\0') {
        std::printf("kivrel: PSX_DEBUG_PORT='%s' refused (expected 1..65535 or auto); no debug server started\n", text);
        std::fflush(stdout);
        if (refused)
            *refused = true;
        return 0;
    }
    return static_cast<int>(port);
}

// Returns -1 for missing or bad text, since 0 is a real slot. "7" gives 7, and "12" is refused as
// above the limit. Missing text is silent; bad text prints a line.
int parse_load_slot(const char* text)
{
    if (!text || !text[0])
        return -1;
    char* end = nullptr;
    errno = 0;
    // errno was cleared just before because strtol sets it on overflow but never resets it. Base
    // 10 makes "011" slot 11, not octal 9.
    long slot = text[0] >= '0' && text[0] <= '9' ? std::strtol(text, &end, 10) : -1;
    if (slot < 0 || slot > kLoadSlotMax || errno == ERANGE || !end || *end != '\0') {
        std::fprintf(stderr, "kivrel: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", text, kLoadSlotMax);
        return -1;
    }
    return static_cast<int>(slot);
}

// Both ask the CD-ROM module at each call and keep no copy, so a mod gets the selection as it is
// at that moment.
const char* current_disc_path() { return cdrom_disc_roster_path(cdrom_disc_selected()); }
int current_disc_number() { return cdrom_disc_selected(); }

// The tray's hook for a changed disc: it updates the run's values, then the settings file, then
// tells the player. A null context makes it do nothing.
void on_disc_inserted(void* context, int disc_number, const char* path)
{
    auto* ctx = static_cast<DiscTrayHookContext*>(context);
    if (!ctx)
        return;
    // Copied at once, with null read as empty, so that nothing below depends on the caller's
    // pointer.
    std::string text = path ? path : "";
    *ctx->run_selected_disc = disc_number;
    *ctx->mounted_disc = text;
    *ctx->run_disc_path = text;
    // Only the two disc keys change; a file that does not parse is left alone.
    KivrelV4::update_user_settings(ctx->settings_path, [&](KivrelV4::UserSettings& settings) {
        settings.has_disc_path = true;
        settings.disc_path = text;
        settings.has_disc_selected = true;
        settings.disc_selected = disc_number;
    });
    // Ample room: the longest text, with an 11-character number, takes 26 bytes with its
    // terminator.
    char notice[64];
    std::snprintf(notice, sizeof notice, "Disc %d inserted", disc_number);
    host_osd_push(notice, 2500);
}

// Call it with the run record complete; on false the caller must not run the guest. Steps already
// done are not undone here on failure, so the next session relies on the resets near the top.
bool session_build(StartupRun& run, CPUState* cpu)
{
    bool netplay = run.cli.netplay.enabled != 0;
    // Resolved before anything is reset or counted, so a run without a BIOS stops here with no
    // session begun.
    fs::path bios = resolve_bios_for_runtime(run.cli.run_bios_path.c_str(), run.argv0, run.cli.run_bios_from_user);
    if (bios.empty()) {
        std::fprintf(stderr, "kivrel: no BIOS selected; exiting.\n");
        return fail(run);
    }
    std::string disc = session_disc_path(run.run_disc_path.string());
    // Drops an earlier session's resolver. Only a roster of two or more discs installs one again,
    // so a single-disc session would otherwise keep answering for the old game.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_disc_tray_reset_session();
    psx_video_reset_session();
    host_osd_reset_session();
    load_accel_reset();
    openxr_ready_new_execution();
    s_emu_session++;
    // The histories only the debug server reads are kept only for a session that starts one, from its
    // first device event on.
    const int debug_port = session_debug_port(run);
    debug_histories_set(debug_port != 0);
    std::printf("kivrel runtime: loading BIOS from %s%s\n", bios.string().c_str(), "");
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    present_session_reset();
    psx_netplay_cold_reset();
    // The console reaches save states, rewind, the self-check and netplay only through these tables.
    frontend_register_console_hooks();
    psx_netplay_register_console_hooks();
    set_up_render_passes();
    frame_count_set(0);
    // The last session may have stopped in the middle of nested guest calls; its position and call
    // depths must not carry over into this boot.
    g_debug_current_func_addr.store(0, std::memory_order_relaxed);
    g_debug_last_store_pc = 0;
    g_call_unit_depth = 0;
    g_psx_dispatch_depth = 0;
    // The image has to pass before memory_init loads it.
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "kivrel: BIOS activate failed for %s%s\n", bios.string().c_str(), "");
        return fail(run);
    }
    memory_init(bios.string().c_str());
    overlay_loader_rearm_after_boot();
    // The RAM size is settled now (a mod may have asked for 8 MiB): the game's text must lie inside it.
    if (run.run_text_size != 0) {
        const std::string problem = KivrelV4::game_text_ram_problem(
            fs::absolute(run.game_config_path), run.run_load_address, run.run_text_size, memory_get_ram_bytes());
        if (!problem.empty()) {
            std::fprintf(stderr, "kivrel: failed to load --game %s: %s\n", run.game_config_path.c_str(),
                         problem.c_str());
            return fail(run);
        }
    }

    // Refused before the renderer is requested and the GPU started, so nothing graphical has to be
    // taken down.
    if (netplay && !psx_mod_netplay_renderer_allowed(g_session_video.video_renderer)) {
        std::fprintf(stderr, "kivrel: this title's netplay profile requires OpenGL retained textures; select the "
                             "OpenGL renderer\n");
        return fail(run);
    }
    choose_renderer(netplay);
    gpu_init();
    session_video_settings(run, netplay);

    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    set_up_player_and_pads(run);
    // Decided before spu_init, so the SPU starts with the choice already in force.
    spu_shadow_set_enabled(g_session_video.audio_spu_hq);
    if (g_session_video.audio_spu_hq)
        std::printf("kivrel: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();

    // mount_disc has already set the exit code when it fails. The phases below rely on the drive's
    // state it leaves, down to the boot plan's question whether a disc is in.
    if (!mount_disc(run, disc))
        return false;
    register_roster_and_tray(run, disc);
    set_up_disc_timing(run, disc);
    set_up_memory_cards(run);

    if (!session_host_setup(run))
        return false;
    trenlo_overlay_set_game_name(s_picker_game_name);
    trenlo_overlay_setup(run.argv0, run.argc, run.argv);
    // Installed only once the host set-up has succeeded, so a session that fails there never sets
    // the present callback.
    gpu_set_vblank_callback(sdl_vblank_present);
    gpu_ws_set_frame_counter(&s_frame_count);

    // Short-circuits in this order: without netplay neither call is made, and a disc that does not
    // pass the check never starts a netplay session.
    if (netplay && (!netplay_check_session_disc(run.run_disc_path) || !netplay_start_session(run.cli.netplay)))
        return fail(run);

    plan_bios_hle(run, cpu);
    load_key_map(run);
    present_shot_set_folder(run.run_writable_dir.string().c_str());
    gpu_ws_census_set_folder(run.run_writable_dir.string().c_str());
    overlay_fp_set_writable_folder(run.run_writable_dir.string().c_str());
    register_host_actions();
    configure_save_states(run);
    bind_cpu(run, cpu);
    debug_commands_install();
    // The port was chosen before the devices came up, so that the histories could start with them;
    // the server itself waits until the CPU is bound and the commands are installed.
    start_debug_server(run, debug_port);
    arm_traces_from_env();
    netplay_start_barrier();
    // What the run cannot keep, on screen once, when no launcher showed it.
    if (!run.unkept_toast.empty())
        host_osd_push(run.unkept_toast.c_str(), kUnkeptToastMs);
    return true;
}

// Needs the CPU state that a successful session_build prepared, since other modules hold pointers
// into that very object.
void session_run_guest(CPUState* cpu) { psx_scheduler_run(cpu); }
