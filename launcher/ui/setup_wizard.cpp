// The first-run set-up: the modal "First-run setup" over the launcher until the game has what it needs to start
// (the build tools when the game offers them, the BIOS, the disc, a generation when the build lacks its
// sources). It holds no state beyond the frame: every step shows the model and calls its operations, and a
// running job replaces it with the progress dialog.
#include "launcher/ui/setup_wizard.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/page_help.h"
#include "launcher/ui/panel_game.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/setup_pieces.h"
#include "launcher/ui/utf8_text.h"

namespace {

// ImGui finds the popup by this text, so opening, testing, drawing and closing must all use this
// one constant. It is also the title shown.
const char k_wizard_popup[] = "First-run setup";
// `draw_disc_step` passes this list with a literal count of 6, so a pattern added or removed here
// needs that count changed as well. The filter text and the title format repeat the list for the
// user.
const char* const k_disc_patterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char k_disc_filter[] = "Disc image (.cue .bin .img .iso .car .chd)";
const char k_disc_title_format[] = "Select %s (.cue/.bin/.img/.iso/.car/.chd)";

// `text` holds the lower-case `word` somewhere, ASCII letters of `text` in any case.
bool contains_ci(const char* text, const char* word)
{
    // Tries `word` at each position of `text`. For "Sony PSX" and "psx" the positions up to the
    // space fail, and at "PSX" all three letters match. Only `text` is lowered, so a capital in
    // `word` would never match. An empty `text` gives false.
    const size_t n = std::strlen(word);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < n && text[i] && ui_ascii_lower(text[i]) == word[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// One frame's view of the set-up: the model, the colours, and the names its texts use.
struct Wizard {
    // Both references are borrowed for one frame. Nothing that runs later, such as a pick
    // callback, may hold on to the `Wizard`.
    LauncherModel& m;
    const LauncherTheme& th;
    SetupConsoleKind kind;
    const char* title;  // the game's, or "this game"
    const char* noun;   // the word for the game's file
    float wrap;         // texts wrap at the dialog's content width
    // Set by a step whose button got a job running. The remaining steps are then skipped and the
    // progress dialog takes over within the same frame.
    bool job_started = false;

    ImVec4 colour(const LauncherThemeColor& c) const { return launcher_theme_vec4(c); }
    bool playstation() const { return kind == SETUP_CONSOLE_PLAYSTATION; }
    // Translates and wraps. The text is drawn unformatted, so percent signs in paths or in
    // messages from the model are harmless.
    void text(const LauncherThemeColor& c, const char* s) const
    {
        ImGui::PushTextWrapPos(wrap);
        ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
        ImGui::TextUnformatted(launcher_i18n_text(s));
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    void heading(const char* s) const { ImGui::TextColored(colour(th.accent), "%s", launcher_i18n_text(s)); }
    void dim(const char* s) const { text(th.text_muted, s); }
    // Stays on the same row, so the caller draws the path or value right after it.
    void badge(bool ok) const
    {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colour(ok ? th.ok : th.warn), "%s", launcher_i18n_text(ok ? "OK" : "Needed"));
        ImGui::SameLine();
    }
    // The status and the error are independent and may both show, the status first. An empty text
    // takes no space.
    void messages(float info_gap, float error_gap) const
    {
        if (m.status_text[0]) {
            ImGui::Dummy(ImVec2(0, info_gap));
            text(th.ok, m.status_text);
        }
        if (m.error_text[0]) {
            ImGui::Dummy(ImVec2(0, error_gap));
            text(th.warn, m.error_text);
        }
    }
};

// The label is translated together with its "##" part, so a translation has to keep that part for
// the id to stay the same.
bool padded_button(const char* label, ImVec2 size)
{
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    const bool pressed = ImGui::Button(launcher_i18n_text(label), size);
    ImGui::PopStyleVar();
    return pressed;
}

// ---- The toolchain page ----

bool update_offered(const LauncherModel& m)
{
    // An update is offered only on top of a working toolchain. After "Skip for now" it stays away
    // until "Back" on the main page clears the skip.
    return m.toolchain_ready && m.toolchain_update_known && !m.toolchain_update_skipped;
}

void draw_toolchain_zip(Wizard& w)
{
    LauncherModel& m = w.m;
    {  // the zip the player picked
        ImGui::Dummy(ImVec2(0, 6));
        w.heading("Toolchain zip");
        w.dim("Select a cmake-clang-v1-*.zip from Fennick/dorvik-toolchains releases.");
        setup_url_link("Open dorvik-toolchains releases", k_setup_toolchain_releases_url);
        const bool chosen = m.toolchain_zip_path[0] != '\0';
        w.badge(chosen);
        char shown[520];
        // Shortens the path from its left end, so that the file name, the part that tells one zip
        // from another, stays readable within 320 pixels.
        elide_left(chosen ? m.toolchain_zip_path : launcher_i18n_text("(none selected)"), 320, shown, sizeof shown);
        ImGui::TextColored(w.colour(chosen ? w.th.text : w.th.text_muted), "%s", shown);
        if (padded_button("Browse zip\u2026##tc", ImVec2(128, 32))) {
            PickRequest request;
            request.kind = PICK_OPEN_FILE;
            request.title = "Select cmake-clang-v1 toolchain zip";
            request.patterns = {"*.zip"};
            request.description = "Toolchain zip archives";
            if (chosen)
                request.start_path = m.toolchain_zip_path;
            // Embedded: if the built-in browser has to be used, it is drawn inside this modal,
            // which would otherwise cover it and block its input.
            request.embed = true;
            // The callback may run in a later frame, when `w` is gone, so it captures a plain
            // pointer to the model.
            LauncherModel* model = &m;
            // The path is passed on as it comes, so a cancel reaches `setup_toolchain_zip_chosen`
            // as null.
            request.callback = [model](const char* path) { setup_toolchain_zip_chosen(model, path); };
            ui_pick(&m, std::move(request));
        }
    }
}

void draw_toolchain_next(Wizard& w, bool update)
{
    LauncherModel& m = w.m;
    w.messages(8, 6);
    ImGui::Dummy(ImVec2(0, 14));

    // The model decides whether there is a way forward. The value is kept so that the disabled
    // button and its explanation agree within the frame.
    const bool can_advance = launcher_model_can_advance_toolchain(&m);
    ImGui::BeginDisabled(!can_advance);
    if (ImGui::Button(launcher_i18n_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34))) {
        launcher_model_start_ensure_toolchain(&m);
        // The start may have been refused, so the flag is taken from the model and not set to true
        // outright.
        w.job_started = m.job_running;
    }
    ImGui::EndDisabled();
    if (!can_advance)
        ui_tooltip("Enable automatic download or select a toolchain zip", false, true);
    // Skipping exists only for an update, because the installed toolchain still works. A first
    // installation has no such way round.
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Skip for now##tc_skip"), ImVec2(140, 34)))
            launcher_model_skip_toolchain_update(&m);
        ui_tooltip("Keep the installed toolchain for this session.");
    }
}

void draw_toolchain_page(Wizard& w)
{
    LauncherModel& m = w.m;
    // Decided once for the page, so that heading, texts, checkbox and buttons all speak of the
    // same case.
    const bool update = update_offered(m);
    w.heading(update ? "Toolchain update" : "Build tools");
    char line[512];
    // The translated text is the format here, so each translation must keep its single %s for the
    // game's title.
    std::snprintf(line, sizeof line,
                  launcher_i18n_text(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), "
                                              "keep your current install for this session, or install from an "
                                              "offline zip."
                                            : "%s builds game sources on your machine. Install the portable "
                                              "cmake/clang pack (cmake-clang-v1), or provide a matching zip for "
                                              "offline setup."),
                  w.title);
    w.dim(line);
    ImGui::Dummy(ImVec2(0, 10));
    // With an update on offer a pack evidently exists, so this branch needs both conditions. It
    // leaves out the download checkbox and always shows the zip choice, as there is nothing to
    // download.
    if (!m.toolchain_pack_offered && !update) {
        // No pack can be had: the system's toolchain is what Next checks, and a zip the other way.
        w.heading("1. Build tools on this machine");
        w.dim("No portable toolchain pack can be downloaded for this build. Install cmake and a C++ compiler (c++, "
              "g++ or clang++) and choose Next to check them again, or select a cmake-clang-v1 zip.");
        draw_toolchain_zip(w);
        draw_toolchain_next(w, update);
        return;
    }
    w.heading("1. Portable toolchain");
    w.dim("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
          "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
          "from the repo below).");
    // The versions are shown as soon as one of them is known, with a dash for the other. They
    // appear in the warning colour when an update waits.
    if (update || m.toolchain_version[0] || m.toolchain_latest[0]) {
        std::snprintf(line, sizeof line, launcher_i18n_text("Installed: %s   Latest: %s"),
                      m.toolchain_version[0] ? m.toolchain_version : "\u2014",
                      m.toolchain_latest[0] ? m.toolchain_latest : "\u2014");
        w.text(update ? w.th.warn : w.th.ok, line);
    }
    ImGui::TextColored(w.colour(w.th.text_muted), "%s", launcher_i18n_text("Source / manual download:"));
    ImGui::SameLine();
    setup_url_link("Fennick/dorvik-toolchains", k_setup_toolchain_url);

    // The checkbox edits a copy, and the model changes only on a click. Ticking it also clears the
    // error line, so a complaint from an earlier attempt does not stay beside the new choice;
    // unticking leaves it.
    bool automatic = m.toolchain_auto_download;
    if (ImGui::Checkbox(
            launcher_i18n_text(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
            &automatic)) {
        m.toolchain_auto_download = automatic;
        if (automatic)
            m.error_text[0] = '\0';
    }
    // Reads the model again after the checkbox, so unticking it brings up the zip choice in the
    // same frame.
    if (!m.toolchain_auto_download)
        draw_toolchain_zip(w);
    draw_toolchain_next(w, update);
}

// ---- The main page ----

void draw_main_header(Wizard& w, bool confirm_only, bool needs_rebuild)
{
    LauncherModel& m = w.m;
    char line[640];
    // A needed rebuild is tested before `confirm_only`, so it determines the text when both hold.
    // If the BIOS can be prepared without a full rebuild, the model supplies heading and note.
    if (needs_rebuild) {
        if (launcher_model_bios_prepare_available(&m)) {
            w.heading(launcher_model_bios_prepare_title(&m));
            w.dim(launcher_model_bios_prepare_note(&m));
        } else {
            w.heading("Rebuild required for this BIOS");
            std::snprintf(line, sizeof line,
                          launcher_i18n_text("%s was built against a different BIOS. Keep your selection below and "
                                             "choose Generate & rebuild to compile this one in (you need a disc "
                                             "image for that), or switch back to VideDOZU to play now."),
                          w.title);
            w.dim(line);
        }
    } else if (confirm_only) {
        std::snprintf(line, sizeof line, launcher_i18n_text(m.uses_bios ? "Confirm BIOS and %s" : "Confirm %s"),
                      w.noun);
        w.heading(line);
        // The three texts take different arguments: the PlayStation one names the game, the other
        // two name the kind of file. Each format and its argument must be changed together.
        if (w.playstation() && m.uses_bios)
            std::snprintf(line, sizeof line,
                          launcher_i18n_text("This build is already generated. Select a PlayStation BIOS (or keep "
                                             "VideDOZU) and a Redump-style .cue with sibling .bin tracks so %s can "
                                             "launch. Your previous disc/BIOS picks were cleared from settings."),
                          w.title);
        else if (!m.uses_bios)
            std::snprintf(line, sizeof line,
                          launcher_i18n_text("This build is already ready. Confirm a playable %s below \u2014 the "
                                             "previous pick was cleared from settings."),
                          w.noun);
        else
            std::snprintf(line, sizeof line,
                          launcher_i18n_text("This build is already ready. Confirm a BIOS image and a playable %s "
                                             "below \u2014 previous picks were cleared from settings."),
                          w.noun);
        w.dim(line);
    } else {
        w.heading("Setup required");
        const char* playable = "%s needs a playable %s before you can launch. Pick your file below (you must legally "
                               "own this dump).";
        // Every format chosen below takes the title first and then the noun, because one
        // `snprintf` call serves them all. A new console case has to keep that order.
        const char* format = playable;
        switch (w.kind) {
        // The PlayStation, Game Boy Advance and default cases change the text only if the game
        // uses a BIOS; otherwise the sentence about one file remains. The Super Nintendo text does
        // not depend on it.
        case SETUP_CONSOLE_PLAYSTATION:
            if (m.uses_bios)
                format = "%s needs a %s to launch. You must legally own the dumps.";
            break;
        case SETUP_CONSOLE_GBA:
            if (m.uses_bios)
                format = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                         "below (you must legally own these dumps).";
            break;
        case SETUP_CONSOLE_SNES:
            format = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                     "legally own this dump).";
            break;
        default:
            if (m.uses_bios)
                format = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                         "legally own these dumps).";
            break;
        }
        std::snprintf(line, sizeof line, launcher_i18n_text(format), w.title, w.noun);
        w.dim(line);
    }
    ImGui::Dummy(ImVec2(0, 10));
}

void draw_bios_step(Wizard& w)
{
    LauncherModel& m = w.m;
    switch (w.kind) {
    case SETUP_CONSOLE_GBA:
        w.heading("1. GBA BIOS (required)");
        w.dim("Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\u2026 \u2014 dumped from a Game Boy "
              "Advance). Setup packages do not ship a redistributable GBA BIOS.");
        break;
    case SETUP_CONSOLE_PLAYSTATION:
        w.heading("1. PlayStation BIOS (optional)");
        w.dim("Optional \u2014 VideDOZU is used unless you browse for a retail dump (exactly 512 KB).");
        break;
    default:
        w.heading("1. BIOS");
        w.dim("Browse for a BIOS image required by this console.");
        break;
    }
    const char* path = m.settings.bios_path;
    // The badge follows the model's check and not the path, so it can read "OK" beside an empty
    // path when the bundled BIOS is in use.
    w.badge(m.bios_ok);
    char shown[520];
    if (path[0])
        ImGui::TextColored(w.colour(w.th.text), "%s", elide_left(path, 300, shown, sizeof shown));
    else
        ImGui::TextColored(w.colour(w.th.text_muted), "%s",
                           w.playstation() ? "VideDOZU" : launcher_i18n_text("(none selected)"));
    // The picker is asked to embed itself, so the built-in browser stays within the set-up window.
    // The answer goes to the model through the picker's own callback.
    if (padded_button("Browse BIOS##setup", ImVec2(120, 32)))
        request_bios_picker(&m,
                            w.kind == SETUP_CONSOLE_GBA ? "Select GBA BIOS (gba_bios.bin)"
                            : w.playstation()           ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                                        : "Select BIOS file",
                            true);
    if (w.playstation()) {
        ImGui::SameLine();
        // Without a path the bundled BIOS is already chosen, so the button is disabled and the
        // tooltip explains that.
        ImGui::BeginDisabled(!path[0]);
        if (ImGui::Button(launcher_i18n_text("Use VideDOZU##setup"), ImVec2(128, 32)))
            launcher_model_request_bios_path(&m, "");
        ImGui::EndDisabled();
        ui_tooltip(path[0] ? "Switch to bundled VideDOZU (no rebuild)." : "VideDOZU is already selected.", false, true);
    }
    // The message is always shown here. It gets the warning colour only for a checksum mismatch or
    // a BIOS that still needs preparing; otherwise it is muted information.
    if (m.bios_message[0])
        w.text(m.bios_crc_mismatch || m.bios_needs_prepare ? w.th.warn : w.th.text_muted, m.bios_message);
    ImGui::Dummy(ImVec2(0, 12));
}

// The extension of the chosen file (with its dot, its case kept) when it is a single track image.
const char* track_image_extension(const LauncherModel& m)
{
    // No loaded file means no extension to warn about, even if the model still holds a path.
    if (!m.rom_loaded)
        return nullptr;
    const char* dot = std::strrchr(m.rom_path, '.');
    // A slash after the last dot means that the dot belongs to a folder: "/games/v1.2/disc" yields
    // ".2/disc" and is refused, while "/games/Disc.BIN" yields ".BIN". The result points into the
    // model's path and is valid only as long as that is unchanged.
    if (!dot || std::strchr(dot, '/'))
        return nullptr;
    return lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img") ? dot : nullptr;
}

void draw_disc_step(Wizard& w, const char* step)
{
    LauncherModel& m = w.m;
    char line[640];
    const int discs = launcher_model_disc_count(&m);
    // From two discs on, the slot list replaces the console's advice. The badge, the path and the
    // Browse button below are drawn in both cases.
    if (discs >= 2) {
        std::snprintf(line, sizeof line, launcher_i18n_text("%s. Disc images (%d)"), step, discs);
        w.heading(line);
        draw_setup_disc_frame(&m, w.th, k_disc_patterns, 6, k_disc_filter, k_disc_title_format);
    } else {
        std::snprintf(line, sizeof line, launcher_i18n_text("%s. %s image"), step, w.noun);
        w.heading(line);
        switch (w.kind) {
        case SETUP_CONSOLE_PLAYSTATION:
            std::snprintf(line, sizeof line,
                          launcher_i18n_text("NOTE: kivrel games require a .cue + .bin dump of the disc, a .chd "
                                             "compressed dump, or an official re-release image (.car, e.g. from the "
                                             "Steam Velorn Edition). Note the number of tracks required by this "
                                             "project; multitrack discs are often Redump-formatted dumps. You can "
                                             "generate your own from the original disc with redumper (%s). You "
                                             "cannot convert a single-track .bin or .iso to multitrack."),
                          k_setup_disc_dumping_url);
            w.dim(line);
            setup_url_link("Open redumper", k_setup_disc_dumping_url);
            break;
        case SETUP_CONSOLE_GBA:
            w.dim("Select your verified Game Boy Advance ROM (.gba).");
            break;
        case SETUP_CONSOLE_SNES:
            w.dim("Select your Super Nintendo ROM (.sfc / .smc).");
            break;
        default:
            w.dim("Select your game ROM file.");
            break;
        }
    }
    // Three things must hold for "OK": a file is loaded, its size text is not the "--"
    // placeholder, and, for a disc-based profile, the verdict is neither 0 nor 3. A cartridge
    // profile ignores the verdict, so a loaded ROM with a known size is enough.
    const bool verifies = m.profile && m.profile->disc_based;
    const bool identified = m.rom_loaded && std::strcmp(m.rom_size_text, "--") != 0;
    const bool ok = identified && (!verifies || (m.disc_verdict != 0 && m.disc_verdict != 3));
    w.badge(ok);
    char shown[520];
    ImGui::TextColored(
        w.colour(w.th.text), "%s",
        elide_left(m.rom_path[0] ? m.rom_path : launcher_i18n_text("(none selected)"), 360, shown, sizeof shown));
    char label[96], title[96];
    // The noun is part of the label, and "##setup" keeps the id apart from other Browse buttons.
    std::snprintf(label, sizeof label, launcher_i18n_text("Browse %s##setup"), w.noun);
    if (padded_button(label, ImVec2(128, 32))) {
        std::snprintf(title, sizeof title,
                      launcher_i18n_text(w.playstation() ? "Select %s (.cue/.bin/.img/.iso/.car/.chd)" : "Select %s"),
                      w.noun);
        const LauncherSystemProfile* p = m.profile;
        // The profile's patterns are used only when both the list and its count are set. Otherwise
        // null and 0 are passed, which makes an empty pattern list and so admits every file.
        const bool own = p && p->picker_patterns && p->picker_pattern_count > 0;
        request_rom_picker(&m, title, own ? p->picker_patterns : nullptr, own ? p->picker_pattern_count : 0,
                           own ? p->picker_label : nullptr, true);
    }
    // The verdict block is limited to disc-based profiles, the same condition that lets the
    // verdict count for the badge.
    if (verifies)
        draw_verdict_block(&m, w.th, ImGui::GetContentRegionAvail().x);
    if (w.playstation()) {
        // A warning only: the track image remains selected and the badge is not affected. The
        // extension is quoted as the user's file spells it.
        if (const char* ext = track_image_extension(m)) {
            std::snprintf(line, sizeof line,
                          launcher_i18n_text("You picked a track image (%s). Prefer the matching .cue in the same "
                                             "folder so multitrack discs are handled correctly."),
                          ext);
            w.text(w.th.warn, line);
        }
    }
}

void draw_generate_step(Wizard& w)
{
    LauncherModel& m = w.m;
    ImGui::Dummy(ImVec2(0, 12));
    // The steps are numbered by what is drawn above: BIOS 1, disc 2 and this one 3, or disc 1 and
    // this one 2 when the game uses no BIOS.
    const char* step = m.uses_bios ? "3" : "2";
    char line[320];
    // A title from the game replaces the built-in one but still gets the step number in front.
    if (lm_has_text(m.generate_title))
        std::snprintf(line, sizeof line, "%s. %s", step, m.generate_title);
    else
        std::snprintf(
            line, sizeof line,
            launcher_i18n_text(w.playstation() ? "%s. Generate from disc" : "%s. Convert raw dump (optional)"), step);
    w.heading(line);
    if (lm_has_text(m.generate_note))
        w.dim(m.generate_note);
    else
        w.dim(w.playstation() ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                "with the local SDK, then verifies digests against the game identity. Always point "
                                "Generate at the .cue when one exists."
                              : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                "here. Output is written next to the game.");
    // The first match wins: the game's own wording, then the rebuild text if a rebuild is both
    // wanted and possible, then the console's default.
    const char* button = lm_has_text(m.generate_button)          ? m.generate_button
                         : m.rebuild_after_generate && m.rebuild ? "Generate & rebuild\u2026"
                         : w.playstation()                       ? "Prepare disc\u2026"
                                                                 : "Convert raw dump\u2026";
    // Two ways to obtain the input. Without `generate_uses_selected_media` the button asks for a
    // separate file and the job starts from the callback; otherwise the disc chosen in the step
    // above is used.
    if (!m.generate_uses_selected_media) {
        if (padded_button(button, ImVec2(240, 32))) {
            PickRequest request;
            request.kind = PICK_OPEN_FILE;
            if (w.playstation()) {
                // Every kind the disc readers take.
                request.title = "Select disc (.cue/.bin/.img/.iso/.car/.chd)";
                // The same list as the disc step, so a kind added there is accepted here too. The
                // other consoles end their list with "*.*" because a raw dump may have any
                // extension.
                request.patterns = {std::begin(k_disc_patterns), std::end(k_disc_patterns)};
                request.description = "PlayStation disc (.cue/.bin/.img/.iso/.car/.chd)";
            } else {
                request.title = "Select raw disc dump to convert";
                request.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
                request.description = "Disc dump";
            }
            request.embed = true;
            LauncherModel* model = &m;
            request.callback = [model](const char* path) { setup_raw_disc_chosen(model, path); };
            ui_pick(&m, std::move(request));
            // A desktop dialog has already answered by the time `ui_pick` returns, so its callback
            // may have started the job. With the built-in browser the answer is still to come, and
            // the flag normally stays false.
            w.job_started = m.job_running;
        }
        return;
    }
    // Asks for a loaded file with a path and a known size, but not for a good verdict, so
    // generation can be tried where the badge above still says "Needed".
    const bool ready = m.rom_loaded && m.rom_path[0] && std::strcmp(m.rom_size_text, "--") != 0;
    ImGui::BeginDisabled(!ready);
    if (padded_button(button, ImVec2(240, 32))) {
        char path[512];
        lm_copy_text(path, m.rom_path);  // the preparation may replace the model's path
        launcher_model_start_prepare_disc(&m, path);
        // Taken from the model, since the preparation may have been refused; the page then stays
        // and shows the error text.
        w.job_started = m.job_running;
    }
    ImGui::EndDisabled();
    if (!ready) {
        std::snprintf(line, sizeof line, launcher_i18n_text("Select a verified %s first"), w.noun);
        ui_tooltip(line, false, true);
    }
}

// Why "Continue" cannot finish the set-up yet, or null.
const char* finish_blocker(const Wizard& w, char* buf, size_t capacity)
{
    const LauncherModel& m = w.m;
    // The order is the order in which the user can act: pick a file, wait for a job, deal with the
    // BIOS, then the disc. Only the first obstacle is reported. `buf` is used for this message
    // alone, and the others are literals, so the caller must keep `buf` alive while it uses the
    // result.
    if (!m.rom_loaded || !m.rom_path[0]) {
        std::snprintf(buf, capacity, launcher_i18n_text("Select a %s first"), w.noun);
        return buf;
    }
    if (m.job_running)
        return "Wait for the current job to finish";
    // Tested before `bios_ok`, so a BIOS that merely needs preparing gets the advice on how to go
    // on instead of the general message.
    if (m.uses_bios && m.bios_needs_prepare)
        return launcher_model_bios_prepare_available(&m) ? "Prepare this BIOS first, or switch to VideDOZU"
                                                         : "Generate & rebuild with this BIOS first, or switch to "
                                                           "VideDOZU";
    if (m.uses_bios && !m.bios_ok)
        return "BIOS check required";
    // The stricter layout check applies only when netplay is live and the profile is disc-based.
    if (m.netplay_live && m.profile && m.profile->disc_based && !m.disc_valid)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// True when the set-up finished this frame.
bool draw_main_page(Wizard& w)
{
    LauncherModel& m = w.m;
    // These answers are read before any step is drawn, so a click further down changes the page
    // from the next frame on and not halfway through.
    const bool confirm_only = launcher_model_setup_media_confirm_only(&m);
    const bool needs_rebuild = launcher_model_setup_needs_bios_regen(&m);
    // Generation is offered if the game brings either operation, but not when a finished build
    // only needs its files confirmed.
    const bool generate_offered = !confirm_only && (m.generate || m.prepare_disc);
    draw_main_header(w, confirm_only, needs_rebuild);
    if (m.uses_bios)
        draw_bios_step(w);
    draw_disc_step(w, m.uses_bios ? "2" : "1");
    if (generate_offered && !w.job_started)
        draw_generate_step(w);
    // The caller is about to replace the wizard with the progress dialog, so messages and buttons
    // would be drawn for nothing.
    if (w.job_started)
        return false;

    w.messages(8, 6);
    ImGui::Dummy(ImVec2(0, 14));
    if (m.toolchain_available) {
        if (ImGui::Button(launcher_i18n_text("Back"), ImVec2(100, 34))) {
            // Step 0 is the toolchain page. Clearing the skip lets a known update be offered there
            // again, and clearing both texts keeps this page's messages from following.
            m.setup_step = 0;
            m.toolchain_update_skipped = false;
            m.status_text[0] = m.error_text[0] = '\0';
        }
        ImGui::SameLine();
    }
    // The ordinary ending is used when no rebuild is needed, or when the generate step above can
    // do it. Only a needed rebuild without that step gets the pair of buttons at the end.
    if (!needs_rebuild || generate_offered) {
        if (m.build_required) {
            // Nothing to confirm: the set-up ends by itself once the generation has made it possible, except
            // while the window closes to start the rebuilt program.
            if (launcher_model_can_finish_setup(&m) && m.action != LAUNCHER_ACTION_RELAUNCH) {
                launcher_model_finish_setup(&m);
                return true;
            }
            return false;
        }
        char label[96];
        if (confirm_only)
            std::snprintf(label, sizeof label, launcher_i18n_text(m.uses_bios ? "Confirm BIOS and %s" : "Confirm %s"),
                          w.noun);
        else
            std::snprintf(label, sizeof label, "%s", launcher_i18n_text("Continue to launcher"));
        // Asked after the steps above were drawn, so it takes in what their buttons changed in
        // this frame.
        const bool can_finish = launcher_model_can_finish_setup(&m);
        ImGui::BeginDisabled(!can_finish);
        const bool pressed = ImGui::Button(label, ImVec2(220, 34));
        ImGui::EndDisabled();
        if (!can_finish) {
            char reason[160];
            // `reason` needs to live only for this call; `finish_blocker` writes to it just for
            // the missing file and returns literals for the rest.
            ui_tooltip(finish_blocker(w, reason, sizeof reason), false, true);
        }
        if (pressed) {
            launcher_model_finish_setup(&m);
            // The model may keep the set-up open after the attempt, so the result is read back
            // from it and not assumed.
            return !m.setup_active;
        }
        return false;
    }
    // A null blocker means that the rebuild can start. The same pointer drives the disabled state
    // and the tooltip, so the two cannot disagree.
    const char* blocker = launcher_model_setup_bios_regen_blocker(&m);
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button(launcher_i18n_text(launcher_model_bios_prepare_available(&m)
                                             ? launcher_model_bios_prepare_button(&m)
                                             : "Generate & rebuild"),
                      ImVec2(220, 34))) {
        launcher_model_setup_start_bios_regen(&m);
        // The rest of this row is still drawn after a successful start; the caller then swaps in
        // the progress dialog.
        w.job_started = m.job_running;
    }
    ImGui::EndDisabled();
    ui_tooltip(blocker, false, true);
    ImGui::SameLine();
    // The way out without a rebuild: an empty path selects the bundled BIOS, and the need for a
    // rebuild is judged anew in the next frame.
    if (ImGui::Button(launcher_i18n_text("Use VideDOZU"), ImVec2(130, 34)))
        launcher_model_request_bios_path(&m, "");
    ui_tooltip("Play now with the bundled VideDOZU (no rebuild).");
    return false;
}

}  // namespace

SetupConsoleKind setup_console_kind(const char* platform_name)
{
    // Tested in a fixed order, and the first match wins. "Sony PlayStation" and "PS1" give the
    // PlayStation kind and "GBA" the Game Boy Advance one; "Game Boy Color" matches nothing and
    // gets the general texts, as does a null name.
    if (!platform_name)
        return SETUP_CONSOLE_OTHER;
    if (contains_ci(platform_name, "playstation") || contains_ci(platform_name, "psx") ||
        contains_ci(platform_name, "ps1"))
        return SETUP_CONSOLE_PLAYSTATION;
    if (contains_ci(platform_name, "game boy advance") || contains_ci(platform_name, "gba"))
        return SETUP_CONSOLE_GBA;
    if (contains_ci(platform_name, "super nintendo") || contains_ci(platform_name, "snes"))
        return SETUP_CONSOLE_SNES;
    return SETUP_CONSOLE_OTHER;
}

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    // The modal belongs to hosts with build tools, while the set-up is active or a job runs. In
    // other cases a popup left from an earlier frame is closed, since it would go on blocking the
    // launcher.
    if (!m.build_tools_host || !(m.setup_active || m.job_running)) {
        ui_close_popup(k_wizard_popup);
        return;
    }
    // Polled before the job is tested, so a job that ended since the last frame gives way to the
    // wizard now and not one frame later.
    launcher_model_poll_prepare_disc(&m);
    if (m.job_running) {
        draw_setup_progress_modal(&m, theme);
        return;
    }
    // Reached when a job ran outside the set-up and the poll has just ended it: there is no
    // progress left to show and no wizard to return to.
    if (!m.setup_active) {
        ui_close_popup(k_wizard_popup);
        return;
    }

    // Only a browser opened with `embed` is drawn in here, and it gets a wider window. It takes
    // the place of the page until the pick is over.
    const bool embedded = g_picker.open && g_picker.embedded;
    const float width = embedded ? 720.0f : 640.0f;
    const ImGuiViewport* view = ImGui::GetMainViewport();
    if (!ImGui::IsPopupOpen(k_wizard_popup))
        ImGui::OpenPopup(k_wizard_popup);
    ImGui::SetNextWindowPos(view->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum fix the width, while the height follows the content up to 92
    // percent of the viewport: 920 pixels of 1000.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, view->Size.y * 0.92f));
    // ImGui wants `EndPopup` only after a successful begin, so this return is bare while every
    // later one closes the popup first.
    if (!ImGui::BeginPopupModal(k_wizard_popup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (embedded) {
        draw_builtin_rom_picker_contents(&m, theme, false);
        ImGui::EndPopup();
        return;
    }
    // Built after the popup has begun, because the wrap position is measured from the cursor and
    // the width left in that window.
    Wizard w{m,
             theme,
             setup_console_kind(m.platform_name),
             m.title[0] ? m.title : "this game",
             launcher_media_noun(&m),
             ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x};
    bool finished = false;
    // Step 0 shows the toolchain page only if the host has one; otherwise the main page is drawn
    // whatever the step says.
    if (m.toolchain_available && m.setup_step == 0)
        draw_toolchain_page(w);
    else
        finished = draw_main_page(w);
    if (w.job_started) {
        // The job's progress takes the wizard's place in this same frame.
        ImGui::CloseCurrentPopup();
        // The wizard's popup is ended before the progress dialog is drawn, so the dialog is not
        // nested inside a popup that is closing.
        ImGui::EndPopup();
        draw_setup_progress_modal(&m, theme);
        return;
    }
    // Quit joins the row of the page's last button. It only records the action and leaves the
    // set-up unfinished.
    if (!finished) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34)))
            m.action = LAUNCHER_ACTION_CLOSE;
    }
    // The second test catches a set-up that one of the page's operations ended without the page
    // itself reporting it.
    if (finished || !m.setup_active)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
