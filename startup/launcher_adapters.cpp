#include "startup/launcher_adapters.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "core/crc32.h"
#include "core/execution_hooks.h"
#include "devices/memcard_files.h"
#include "disc/disc_identity.h"
#include "execution/bios_module.h"
#include "execution/bios_registry.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/present/window_icon.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "mods/mod_provider.h"
#include "netplay/netplay.h"
#include "netplay/netplay_session.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"
#include "platform/kept_files.h"
#include "platform/process.h"
#include "startup/bios_resolution.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/regional.h"
#include "startup/session.h"

extern char** environ;

namespace fs = std::filesystem;

std::string g_tlui_keybinds_path;
std::string g_tlui_config_ini_path;
fs::path g_launcher_disc_path;

const char* const kPsxRendererLabels[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kPsxHostShortcutLabels[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

// What the Assist Tools page says of this game's shortcuts: what each one does, and that they do not wait
// for the page's switch, which has nothing to switch here.
const char* const kPsxAssistText =
    "The shortcuts below work in every session, whether Assist Tools is switched on or not: this game has no "
    "cheats for it to switch. Rewind opens the rewind strip to go back to a recent moment, once rewind is on "
    "(the Mods page's Rewind, or [rewind] in settings.toml). Save states opens the menu of save-state slots. "
    "Fast-forward runs the game faster while it is held (until it is pressed again in Toggle mode), at the "
    "speed set on the Controller page; Fast-forward toggle switches fast forward on and off.";

namespace {

constexpr u32 kBiosBytes = 524288;
// The interpreter comes from the system's python3 package; it is never looked up on PATH, so a program
// of that name elsewhere is never started.
constexpr const char* kPython = "/usr/bin/python3";
// A whole disc is converted in well under this; a script still running then is stopped with its group.
constexpr long kPrepareDiscTimeoutMs = 30L * 60 * 1000;
// What the script says is logged, not shown; this much of it is kept.
constexpr size_t kPrepareDiscLogMax = 4096;
constexpr int kBiosMessageMax = 256;

// The launcher's pad codes: a chord is 1,000 plus a bit mask of gamepad buttons.
constexpr i32 kPadChord = 1000;
constexpr i32 kAssistPadDefaults[8] = {1272, 2040, 1528, 0, 0, 0, 0, 0};
constexpr int kAssistActions = 4;

// `text` into the fixed field `out` of `size` bytes, cut with a NUL.
void adapter_copy_field(char* out, size_t size, const std::string& text)
{
    if (!out || size == 0)
        return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A launcher buffer of `size` bytes (a negative or zero size is no buffer).
void adapter_copy_buffer(char* out, int size, const std::string& text)
{
    if (out && size > 0)
        adapter_copy_field(out, static_cast<size_t>(size), text);
}

[[gnu::format(printf, 3, 4)]] void adapter_format_field(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

fs::path adapter_exe_folder() { return exe_dir_from_argv(g_lnch_argv0.c_str()); }

// The file a user's BIOS path means, or the path as given when nothing better is found.
fs::path adapter_bios_file(const char* path)
{
    fs::path file = resolve_bios_path(path, g_lnch_argv0.c_str());
    return file.empty() ? fs::path(path) : file;
}

// The check of a BIOS file the user named: its size, its CRC-32 and whether a back end or the module
// cache can run it. May throw from the file system.
void adapter_check_bios_file(const char* path, bool supported, const std::string& exe_dir,
                             TrenloLauncherCBiosVerify* out)
{
    char* message = out->message;
    const size_t message_size = sizeof out->message;
    const fs::path file = adapter_bios_file(path);
    std::FILE* f = platform_open_regular_file(file.string().c_str());
    if (!f) {
        adapter_copy_field(message, message_size, "BIOS file not found.");
        return;
    }
    std::vector<unsigned char> bytes;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = static_cast<long long>(ftello(f));
    bool read_ok = size >= 0;
    if (read_ok && size == kBiosBytes) {
        bytes.resize(kBiosBytes);
        read_ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(bytes.data(), 1, kBiosBytes, f) == kBiosBytes;
    }
    std::fclose(f);
    if (read_ok && size != kBiosBytes) {
        adapter_format_field(message, message_size, "BIOS must be exactly %lld bytes (got %lld). Use %s.",
                             static_cast<long long>(kBiosBytes), size, psx_expected_bios_label());
        return;
    }
    if (!read_ok) {
        adapter_copy_field(message, message_size, "Failed to read BIOS file.");
        return;
    }

    const u32 crc = crc32_compute(bytes.data(), bytes.size());
    const char* known = psx_bios_module_known_id(crc, kBiosBytes);
    if (crc == PSX_BIOS_CRC32_SCPH1001) {
        adapter_format_field(message, message_size, "%s (CRC OK).", psx_expected_bios_label());
    } else {
        out->crc_mismatch = 1;
        adapter_format_field(message, message_size, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001",
                             static_cast<u32>(PSX_BIOS_CRC32_SCPH1001));
    }

    if (psx_bios_registry_seeded_count() == 0) {
        out->usable = 1;
        return;
    }
    if (bios_backend_for_file(file)) {
        out->usable = 1;
        // A retail image this build knows, whose back end is registered (compiled in, or prepared in this
        // run), is the right image: it is not reported as a mismatch.
        if (known && crc != PSX_BIOS_CRC32_SCPH1001) {
            out->crc_mismatch = 0;
            adapter_format_field(message, message_size, "%s (CRC OK, ready).", known);
        }
        return;
    }
    out->usable = 0;
    if (supported && known) {
        out->crc_mismatch = 0;
        if (psx_bios_module_is_cached(file.string().c_str(), exe_dir.c_str())) {
            out->usable = 1;
            out->needs_prepare = 0;
            adapter_format_field(message, message_size, "%s (CRC OK, ready).", known);
        } else {
            out->needs_prepare = 1;
            adapter_format_field(message, message_size,
                                 "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every "
                                 "launch.",
                                 known);
        }
    } else if (g_lnch_can_regen) {
        out->needs_prepare = 1;
        adapter_copy_field(message, message_size,
                           "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use "
                           "VideDOZU).");
    } else {
        out->needs_prepare = 0;
        adapter_copy_field(
            message, message_size,
            "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, "
            "or clear the field for VideDOZU.");
    }
}

// The caller's progress callback for the builder's hook, which is process-wide: one preparation at a
// time, and the hook is always removed again.
struct BiosPrepareProgress {
    TrenloLauncherCProgressFn fn;
    void* user;
};
std::mutex s_bios_prepare_lock;

struct BiosProgressHook {
    explicit BiosProgressHook(BiosPrepareProgress* progress)
    {
        psx_bios_module_set_progress(yorn_bios_prepare_progress, progress);
    }
    ~BiosProgressHook() { psx_bios_module_set_progress(nullptr, nullptr); }
    BiosProgressHook(const BiosProgressHook&) = delete;
    BiosProgressHook& operator=(const BiosProgressHook&) = delete;
};

bool adapter_regular_file(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Absolute, so that a name that starts with '-' is never read as an option.
std::string adapter_argument(const fs::path& path)
{
    std::error_code ec;
    fs::path abs = KivrelV4::host_absolute(path, ec);
    return (ec ? path : abs).string();
}

// Runs the converter and returns its exit status (-1 when it could not be started, ended by a signal or
// was stopped at the time-out). What it printed goes to the log.
int run_prepare_script(const fs::path& script, const fs::path& dump, const fs::path& out_dir)
{
    const std::vector<std::string> argv = {kPython, adapter_argument(script), adapter_argument(dump), "--out-dir",
                                           adapter_argument(out_dir)};
    std::vector<std::string> envp;
    for (char** e = environ; e && *e; e++)
        envp.emplace_back(*e);
    PlatformChild child;
    std::string reason;
    if (!platform_spawn_child(kPython, argv, envp, "", true, &child, &reason)) {
        std::fprintf(stderr, "kivrel: prepare_disc.py: cannot start %s: %s\n", kPython, reason.c_str());
        return -1;
    }
    std::string said;
    const int code = platform_child_wait_draining(&child, kPrepareDiscTimeoutMs, &said, kPrepareDiscLogMax);
    platform_child_close(&child);
    if (!said.empty())
        std::fprintf(stderr, "kivrel: prepare_disc.py: %s%s", said.c_str(), said.back() == '\n' ? "" : "\n");
    if (code == -2)
        std::fprintf(stderr, "kivrel: prepare_disc.py did not finish in time and was stopped\n");
    return code < 0 ? -1 : code;
}

// The disc check's reason as the launcher shows it beside the chosen file, in a field of `size` bytes: the
// files of the chosen file's folder are named by their names alone, so that the field of the image a
// reason names is seen, and a reason that still does not fit is cut at a word and ends in "...".
std::string disc_problem_for_launcher(std::string reason, const std::string& path, size_t size)
{
    const std::string folder = fs::path(path).parent_path().string();
    if (!folder.empty() && folder != "/") {
        const std::string prefix = folder + "/";
        for (size_t at = reason.find(prefix); at != std::string::npos; at = reason.find(prefix, at))
            reason.erase(at, prefix.size());
    }
    if (size < 4 || reason.size() < size)
        return reason;
    size_t cut = reason.rfind(' ', size - 4);
    if (cut == std::string::npos || cut < size / 2)
        cut = size - 4;
    return reason.substr(0, cut) + "...";
}

}  // namespace

void yorn_tlui_set_sidecar_paths(const char* argv0)
{
    g_tlui_keybinds_path = argv0 ? kept_file_path(argv0, "keybinds.ini").string() : "keybinds.ini";
    g_tlui_config_ini_path = argv0 ? kept_file_path(argv0, "config.ini").string() : "config.ini";
}

void yorn_fill_psx_launcher_game_info(TrenloLauncherCGameInfo* info, const char* title, const char* region_label,
                                      int players, bool vulkan_offered, bool pad_mode_locked, bool device_locked,
                                      int p1_pad_mode, const char* const* languages, int language_count)
{
    if (!info)
        return;
    // Rebuilt on every call; the record keeps pointing at them after it returns.
    static std::string regional_artwork;
    static i32 key_defaults[8];
    static i32 pad_defaults[8];

    info->title = title;
    info->subtitle = region_label;
    info->source_crc32 = 0;
    info->has_source_crc32 = 0;
    info->source_sha256 = nullptr;
    info->source_sha256_count = 0;
    info->max_players = players;
    info->msu1_offered = 0;
    info->msu1_text = nullptr;
    info->platform_name = "PLAYSTATION";
    info->platform_id = "psx";
    info->config_ini_path = g_tlui_config_ini_path.empty() ? nullptr : g_tlui_config_ini_path.c_str();
    info->keybinds_path = g_tlui_keybinds_path.empty() ? nullptr : g_tlui_keybinds_path.c_str();
    info->per_player_sources = 1;
    info->pad_mode_offered = pad_mode_locked ? 0 : 1;
    info->default_pad_mode = p1_pad_mode;
    info->pak_panel_offered = device_locked ? 1 : 0;
    info->aspect_mask = 0;
    info->window_size_offered = 1;
    info->renderer_choice_offered = 1;
    info->internal_res_offered = 0;
    info->aa_offered = 0;
    info->texture_filter_offered = 0;
    info->screen_kind_offered = 0;
    info->frame_interp_offered = 0;
    info->spu_hq_offered = 0;
    info->skip_fmv_offered = 0;
    info->reserved_184 = 0;
    info->uses_bios = psx_bios_has_selectable();
    info->deadzone_offered = 1;
    info->media_noun = "Disc";
    const bool has_languages = language_count > 0 && languages != nullptr;
    info->language_names = language_count > 0 ? languages : nullptr;
    info->language_count = has_languages ? language_count : 0;
    info->disc_verify = yorn_disc_verify;
    info->memcard_inspect = yorn_memcard_inspect;
    info->renderer_labels = kPsxRendererLabels;
    info->renderer_count = vulkan_offered ? 3 : 2;
    info->renderer_names = nullptr;
    info->renderer_notes = nullptr;
    info->tpak_ports = 0;
    info->bios_verify = yorn_bios_verify;
    info->mod_provider = KivrelV4::mod_runtime_launcher_provider();
    info->rewind_offered = 0;
    info->vsync_modes_offered = 1;
    info->assist_tools_offered = 1;
    info->assist_tools_text = kPsxAssistText;
    info->shortcut_labels = kPsxHostShortcutLabels;
    info->shortcut_count = kAssistActions;
    info->fmv_filter_offered = 0;

    // The tables are published only with a direct shortcut, the game's own binding of one action to a
    // single pad button.
    const bool direct =
        g_session_video.title_direct_shortcut >= 0 && g_session_video.title_direct_shortcut < kAssistActions;
    if (direct) {
        std::memset(key_defaults, 0, sizeof key_defaults);
        std::memcpy(pad_defaults, kAssistPadDefaults, sizeof pad_defaults);
        // A bit number past the mask's width names no button; the default binding stays.
        if (g_session_video.title_direct_button >= 0 && g_session_video.title_direct_button < 31)
            pad_defaults[g_session_video.title_direct_shortcut] =
                kPadChord + static_cast<i32>(1u << g_session_video.title_direct_button);
        info->shortcut_key_defaults = key_defaults;
        info->shortcut_pad_defaults = pad_defaults;
        info->direct_shortcut_slot = g_session_video.title_direct_shortcut + 1;
    }
    info->fast_forward_min = 10;
    info->fast_forward_max = 50;
    info->window_icon_path = psx_window_icon_path(g_lnch_argv0.c_str());
    info->scanlines_offered = 0;
    info->render_pipeline_offered = g_session_video.offer_render_pipeline ? 1 : 0;
    info->fast_forward_divisor = 10;
    info->rom_path_fixed = KivrelV4::regional::disc_selection_locked ? 1 : 0;
    if (KivrelV4::regional::root.empty()) {
        regional_artwork.clear();
        info->regional_artwork_path = nullptr;
    } else {
        regional_artwork = (KivrelV4::regional::root / "artwork").string();
        info->regional_artwork_path = regional_artwork.c_str();
    }
    info->artwork_flag = g_session_video.launcher_quick_controls ? 1 : 0;
    info->linear_filter_hidden = 1;
}

int yorn_disc_verify(const char* path, TrenloLauncherCDiscVerify* out)
{
    if (!path || !path[0] || !out)
        return 0;
    g_launcher_disc_path = fs::path(path);
    std::memset(out, 0, sizeof *out);

    if (!fntrace_is_game_started()) {
        const int regional = KivrelV4::regional::picked(path);
        if (regional < 0) {
            out->verdict = 3;
            return 1;
        }
        if (regional > 0) {
            out->verdict = 1;
            out->regional_handoff = 1;
            return 1;
        }
    }

    const std::string expected = expected_serial_for_disc(fs::path(path), g_lnch_expected_serial);
    const KivrelV4::DiscIdentity id =
        KivrelV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
    adapter_copy_field(out->serial, sizeof out->serial, id.serial.empty() ? expected : id.serial);
    adapter_copy_field(out->region, sizeof out->region, id.region);
    out->identified = id.has_iso9660 ? 1 : 0;
    out->valid = 1;

    // A disc picked in the launcher is no longer the one a netplay session checked.
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;

    // A disc whose table of contents cannot be mounted (a sheet or a CHD whose counts lie) is refused
    // here as the session would refuse it at PLAY, even where its first track holds the right volume.
    const bool right_game = id.ok && id.has_iso9660 && id.toc_ok && !(id.serial_expected && !id.serial_matches);
    // What is wrong with the file, for the launcher to show where the disc is chosen.
    if (!id.ok || !id.has_iso9660 || !id.toc_ok)
        adapter_copy_field(out->message, sizeof out->message,
                           disc_problem_for_launcher(id.error, path, sizeof out->message));
    if (!right_game)
        out->verdict = 3;
    else if (g_lnch_has_crc && id.crc_computed && id.image_crc32 != g_lnch_expected_crc)
        out->verdict = 2;
    else
        out->verdict = 1;
    return 1;
}

int yorn_bios_verify(const char* path, TrenloLauncherCBiosVerify* out)
{
    if (!out)
        return 0;
    std::memset(out, 0, sizeof *out);
    char* message = out->message;
    const size_t message_size = sizeof out->message;
    const bool registry_empty = psx_bios_registry_seeded_count() == 0;

    if (!path || !path[0]) {
        if (s_videdozu_allowed && psx_bios_bundled()) {
            out->usable = 1;
            adapter_copy_field(message, message_size, "Using bundled VideDOZU.");
        } else if (s_videdozu_allowed && registry_empty) {
            out->usable = 1;
            adapter_format_field(message, message_size,
                                 "VideDOZU will be emitted on Generate & rebuild (optional: pick %s). Play uses "
                                 "build-release/ after rebuild.",
                                 psx_expected_bios_label());
        } else {
            adapter_format_field(message, message_size, "PlayStation BIOS required (%s).", psx_expected_bios_label());
        }
        return 1;
    }

    const std::string exe_dir = adapter_exe_folder().string();
    const bool supported = psx_bios_module_supported(exe_dir.c_str()) != 0;
    if (!g_lnch_can_regen && !supported && !registry_empty && !psx_bios_has_selectable()) {
        adapter_copy_field(
            message, message_size,
            "This build runs its bundled VideDOZU only; a retail BIOS cannot be selected. Clear the BIOS "
            "field to play.");
        return 1;
    }

    try {
        adapter_check_bios_file(path, supported, exe_dir, out);
    } catch (const std::exception& e) {
        out->usable = 0;
        adapter_format_field(message, message_size, "BIOS check failed: %s", e.what());
    } catch (...) {
        out->usable = 0;
        adapter_copy_field(message, message_size, "BIOS check failed.");
    }
    return 1;
}

int yorn_memcard_inspect(const char* path, TrenloLauncherCMemcard* out)
{
    if (!path || !path[0] || !out)
        return 0;
    MemcardSummary summary;
    if (memcard_summary_path(path, &summary) != 0)
        return 0;
    out->formatted = summary.valid;
    out->bytes_read = summary.used;
    static_assert(sizeof out->block_used == sizeof summary.in_use);
    std::memcpy(out->block_used, summary.in_use, sizeof out->block_used);
    return 1;
}

bool yorn_prepare_disc(const char* dump_path, char* out, int out_size, char* error, int error_size)
{
    if (!dump_path || !dump_path[0] || !out || out_size <= 0)
        return false;
    out[0] = '\0';
    if (error && error_size > 0)
        error[0] = '\0';

    const fs::path dump(dump_path);
    if (!adapter_regular_file(dump)) {
        adapter_copy_buffer(error, error_size, "Source dump not found.");
        return false;
    }
    const fs::path root = find_upward(adapter_exe_folder(), "tools/prepare_disc.py");
    if (root.empty()) {
        adapter_copy_buffer(error, error_size, "tools/prepare_disc.py not found near the executable.");
        return false;
    }
    const fs::path script = root / "tools" / "prepare_disc.py";
    const fs::path out_dir = root / "gorv";
    std::error_code ec;
    fs::create_directories(out_dir, ec);  // a folder that cannot be made fails the script, which says so

    const int status = run_prepare_script(script, dump, out_dir);
    if (status != 0) {
        char text[128];
        adapter_format_field(text, sizeof text,
                             "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", status);
        adapter_copy_buffer(error, error_size, text);
        return false;
    }
    fs::path chosen = out_dir / "Gorvath (USA).cue";
    if (!adapter_regular_file(chosen))
        chosen = out_dir / "Gorvath (USA).bin";
    if (!adapter_regular_file(chosen)) {
        adapter_copy_buffer(error, error_size, "The dump converter finished but wrote no .cue/.bin.");
        return false;
    }
    adapter_copy_buffer(out, out_size, normalize_disc_path_for_launch(chosen).string());
    return true;
}

void yorn_bios_prepare_progress(void* user, float fraction, const char* text)
{
    const BiosPrepareProgress* progress = static_cast<const BiosPrepareProgress*>(user);
    if (!progress || !progress->fn)
        return;
    progress->fn(progress->user, fraction, text);
}

bool yorn_bios_prepare(const char* path, char* error, int error_size, TrenloLauncherCProgressFn progress, void* user)
{
    if (error && error_size > 0)
        error[0] = '\0';
    if (!path || !path[0]) {
        adapter_copy_buffer(error, error_size, "No BIOS selected.");
        return false;
    }
    try {
        const fs::path file = adapter_bios_file(path);
        const std::string folder = adapter_exe_folder().string();
        char message[kBiosMessageMax] = {};
        const PsxBiosBackend* backend = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_bios_prepare_lock);
            BiosPrepareProgress forward = {progress, user};
            BiosProgressHook hook(&forward);
            backend = psx_bios_module_acquire(file.string().c_str(), folder.c_str(), 1, message, sizeof message);
        }
        if (!backend) {
            adapter_copy_buffer(error, error_size, message);
            return false;
        }
        if (progress)
            progress(user, 1.0f, "BIOS ready.");
        return true;
    } catch (const std::exception& e) {
        // Nothing may unwind into the launcher's thread.
        adapter_copy_buffer(error, error_size, e.what());
        return false;
    }
}

bool yorn_np_launch_is_ice_hub(const TrenloLauncherCNetplayLaunch* launch)
{
    if (!launch)
        return false;
    u32 active = 0;
    std::memcpy(&active, launch->bytes, sizeof active);
    if (active == 0)
        return false;
    // The lobby's join record opens with its valid word, followed by its hub word.
    const unsigned char* join = static_cast<const unsigned char*>(psx_lobby_join_info());
    if (!join)
        return false;
    u32 valid = 0, hub = 0;
    std::memcpy(&valid, join, sizeof valid);
    std::memcpy(&hub, join + sizeof valid, sizeof hub);
    return valid != 0 && hub != 0;
}

namespace KivrelV4 {

std::string normalize_launcher_device(const std::string& device)
{
    // C-locale classification: space, tab, line feed, vertical tab, form feed and carriage return.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    size_t begin = 0, end = device.size();
    while (begin < end && blank(device[begin]))
        begin++;
    while (end > begin && blank(device[end - 1]))
        end--;
    std::string name = device.substr(begin, end - begin);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

int launcher_source_from_device(const std::string& device)
{
    const std::string name = normalize_launcher_device(device);
    if (name.empty() || name == "none")
        return 0;
    return name == "keyboard" ? 1 : 2;
}

}  // namespace KivrelV4
