// The texture-pack session: opening a pack folder as the "Hashes.ini" kind or the folder format, the
// "replacements" and "dump" switches, reloads that keep upload tracking, and the diagnostics record.
#include "hd_textures/hd_session.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// The bound VRAM, renderer callbacks and generation live beside the session, so they outlast its
// replacement.
HdSessionState g_hd_session;

namespace {

// 512 MiB, shared by both packs rather than granted to each.
constexpr u64 kPreloadBudget = 512ull << 20;
constexpr u32 kPreloadThreads = 4;
constexpr const char* kTextureReplacementsSuffix = "-texture-replacements";

// Returns 0 so that callers can report and fail in one statement; a missing error buffer is
// allowed.
int session_fail(char* error, size_t error_size, const char* message)
{
    if (error && error_size)
        std::snprintf(error, error_size, "%s", message);
    return 0;
}

bool entry_exists(const fs::path& path)
{
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link still counts as present.
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// A folder of the "Hashes.ini" kind holds the index itself, sits inside the folder that does, or is named
// the way such packs name their image folder.
bool hashes_kind(const fs::path& folder)
{
    if (entry_exists(folder / "Hashes.ini"))
        return true;
    const fs::path parent = folder.parent_path();
    // A root folder is its own parent, which the comparison excludes.
    if (!parent.empty() && parent != folder && entry_exists(parent / "Hashes.ini"))
        return true;
    const std::string name = folder.filename().string();
    const size_t n = std::strlen(kTextureReplacementsSuffix);
    // The length test must come first, or the unsigned subtraction would wrap.
    // "game-texture-replacements" passes.
    return name.size() >= n && name.compare(name.size() - n, n, kTextureReplacementsSuffix) == 0;
}

// With a trailing slash, std::filesystem gives "pack/" an empty filename and "pack" as its parent,
// which would mislead the folder tests. A lone "/" is kept.
fs::path without_trailing_separators(const std::string& folder)
{
    std::string text = folder;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

// Decodes images ahead of the first draw, the folder pack first and the hashes pack with what is
// left of the budget. Failures here change only the printed line; the session is still installed.
void session_preload(HdSession& session)
{
    const auto start = std::chrono::steady_clock::now();
    TexturePreloadStats folder = {}, hashes = {};
    const int folder_result =
        folder_texture_pack_preload(session.folder_pack, kPreloadBudget, kPreloadThreads, &folder);
    // If the folder pack used 200 MiB, 312 MiB remain. The comparison keeps an overshoot from
    // wrapping to a huge unsigned budget.
    const u64 rest = folder.bytes > kPreloadBudget ? 0 : kPreloadBudget - folder.bytes;
    // A missing hashes pack counts as complete, so it does not turn the report into a partial one.
    const int hashes_result =
        session.hashes_pack ? hd_texture_pack_preload(session.hashes_pack, rest, kPreloadThreads, &hashes) : 1;
    const bool error = folder_result < 0 || hashes_result < 0;
    if (folder.total + hashes.total == 0 && !error)
        return;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const char* suffix = error                                      ? " (preload error)"
                         : folder_result == 1 && hashes_result == 1 ? " (complete)"
                                                                    : " (partial)";
    std::printf("kivrel: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload "
                "cap, %d failed (%d worker errors); the rest decode on demand\n",
                folder.loaded + hashes.loaded, folder.total + hashes.total,
                static_cast<double>(folder.bytes + hashes.bytes) / 1048576.0, ms, suffix,
                folder.over_cap + hashes.over_cap, static_cast<unsigned>(kPreloadBudget >> 20),
                folder.failed + hashes.failed, folder.worker_errors + hashes.worker_errors);
    std::fflush(stdout);
}

// Moves the old session's tracking into the new one when the same folder is opened again.
const char* carry_tracking(const HdSession& old_session, HdSession& session)
{
    // Returns null on success, otherwise the message to report. It writes to the new session
    // alone, so a failure leaves the old one usable.
    if (!folder_texture_pack_copy_tracking(session.folder_pack, old_session.folder_pack))
        return "Could not preserve texture-upload tracking during reload.";
    // Hashes tracking can move only when both sessions have such a pack; otherwise the folder
    // tracking is enough.
    if (!old_session.hashes_pack || !session.hashes_pack)
        return nullptr;
    void* bytes = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(old_session.hashes_pack, &bytes, &size))
        return "Could not save the hashes pack's texture-upload tracking during reload.";
    // The saved image is copied through memory and freed before the result is tested, so both
    // outcomes release it.
    const int loaded = hd_texture_pack_tracking_state_load(session.hashes_pack, bytes, size);
    std::free(bytes);
    if (!loaded)
        return "Could not restore the hashes pack's texture-upload tracking during reload.";
    // The remembered rectangles move too, or a restage after the reload would have nothing to
    // replay.
    session.uploads = old_session.uploads;
    return nullptr;
}

void print_summary(const HdSession& session)
{
    FolderTexturePackInfo folder = {};
    folder_texture_pack_get_info(session.folder_pack, &folder);
    // A hashes pack's counts replace the folder pack's rather than adding to them, while the
    // ignored count and notes still come from the folder pack.
    u64 replacements = folder.replacements;
    u64 ambiguous = folder.ambiguous;
    if (session.hashes_pack) {
        HdTexturePackInfo info = {};
        hd_texture_pack_get_info(session.hashes_pack, &info);
        replacements = info.replacements;
        ambiguous = info.ambiguous_count;
    }
    std::printf("kivrel: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", session.folder.c_str(),
                static_cast<size_t>(replacements), static_cast<size_t>(ambiguous), static_cast<size_t>(folder.ignored));
    std::fflush(stdout);
    if (folder.notes && *folder.notes)
        std::fprintf(stderr, "kivrel: texture pack: %s\n", folder.notes);
}

// 15-bit textures are dumped only when the pack's config.yaml asks for them: a game that draws only
// those would otherwise dump nothing without a word. Said once a session, when dumping starts.
void tell_dump_kinds(HdSession& session)
{
    if (!session.dump || session.dump_kinds_told)
        return;
    // The mark is kept in the session, so a reload, which builds a new session, says it again.
    session.dump_kinds_told = 1;
    FolderTexturePackConfig config = {};
    folder_texture_pack_get_config(session.folder_pack, &config);
    if (config.dump_c16_textures)
        std::printf("kivrel: texture pack: dumping the 4-bit, 8-bit and 15-bit textures drawn\n");
    else
        std::printf("kivrel: texture pack: dumping the 4-bit and 8-bit textures drawn; 15-bit textures are dumped "
                    "with \"DumpC16Textures: true\" in the pack's config.yaml\n");
    std::fflush(stdout);
}

// Closes the session: the renderer is switched off and its cached images dropped before the packs
// go, then the generation moves on so that older revisions stop matching.
void clear_session()
{
    hd_session_set_mode(0);
    hd_session_clear_gl_cache();
    g_hd_session.session.reset();
    ++g_hd_session.generation;
}

// Builds the new session completely before installing it. Any earlier return or exception destroys
// the new one and leaves the current session in place.
int session_configure(const char* folder, int replacements, int dump, char* error, size_t error_size)
{
    auto session = std::make_unique<HdSession>();
    session->folder = folder;
    session->replacements = replacements ? 1 : 0;
    session->dump = dump ? 1 : 0;
    const fs::path path = without_trailing_separators(session->folder);

    // When the folder looks like the "Hashes.ini" kind, failing to open it is an error. Otherwise
    // the attempt is a quiet probe: its message is discarded and the folder format is used.
    if (hashes_kind(path)) {
        if (!hd_texture_pack_create(folder, &session->hashes_pack, error, error_size))
            return 0;
    } else {
        char ignored[256];
        if (!hd_texture_pack_create(folder, &session->hashes_pack, ignored, sizeof ignored))
            session->hashes_pack = nullptr;
    }
    if (!session->hashes_pack) {
        // Choosing the "replacements" folder itself means its parent is the pack, so
        // "pack/replacements" gets "pack/dumps" beside it. A folder that cannot be created throws,
        // and gpu_hd_textures_configure turns that into the error text.
        const fs::path root = path.filename() == "replacements" ? path.parent_path() : path;
        fs::create_directories(root / "replacements");
        fs::create_directories(root / "dumps");
    }
    // Opened for both kinds, since dumping and part of the diagnostics go through the folder pack
    // even when a hashes pack answers the draws.
    if (!folder_texture_pack_create(folder, &session->folder_pack, error, error_size))
        return 0;
    // Done before the swap, so the old session remains current while images decode.
    if (session->replacements)
        session_preload(*session);

    if (HdSession* old_session = g_hd_session.session.get()) {
        hd_session_clear_gl_cache();
        // What the old pack observed is written before it goes; a failure keeps it in place.
        char message[256] = {};
        if (folder_texture_pack_flush_dumps(old_session->folder_pack, message, sizeof message) < 0) {
            old_session->last_error = message;
            return session_fail(error, error_size, message);
        }
        const bool old_active = old_session->replacements || old_session->dump;
        // The folder strings are compared as given: "pack" and "pack/" count as different, and
        // tracking then starts afresh. An old session with both switches off is not carried over
        // either.
        if (old_active && old_session->folder == session->folder) {
            if (const char* message = carry_tracking(*old_session, *session))
                return session_fail(error, error_size, message);
        }
    }

    // The renderer's mode is on when either switch is, as dumping also needs to see draws.
    hd_session_set_mode(session->replacements ? 1 : session->dump);
    hd_session_clear_gl_cache();
    // Assigning destroys the old session and its packs, so its dumps must be flushed and its
    // tracking copied by now.
    g_hd_session.session = std::move(session);
    ++g_hd_session.generation;
    print_summary(*g_hd_session.session);
    tell_dump_kinds(*g_hd_session.session);
    return 1;
}

}  // namespace

// Also runs for a session that session_configure abandons halfway, when not both packs have been
// opened.
HdSession::~HdSession()
{
    hd_texture_pack_destroy(hashes_pack);
    folder_texture_pack_destroy(folder_pack);
}

// Each renderer callback is optional; this and the next two helpers do nothing when theirs is
// unset, so the session works without a renderer.
void hd_session_sync(const char* tag)
{
    if (g_hd_session.renderer.sync)
        g_hd_session.renderer.sync(tag);
}

void hd_session_clear_gl_cache()
{
    if (g_hd_session.renderer.clear_cache)
        g_hd_session.renderer.clear_cache();
}

void hd_session_set_mode(int on)
{
    if (g_hd_session.renderer.set_mode)
        g_hd_session.renderer.set_mode(on);
}

// Forgets what is known about VRAM but keeps the packs and the remembered uploads, which
// gpu_hd_textures_restage reads right after calling this.
void hd_session_reset_tracking(HdSession& session)
{
    hd_session_clear_gl_cache();
    // Compositions contain VRAM texels, so they go with the tracking. The byte total must be
    // zeroed together with the list, or later accounting would include images that are gone.
    // Leased compositions live on through their own share.
    session.compositions.clear();
    session.composition_bytes = 0;
    // Keeps a later end call from finishing a copy whose tracking was just dropped.
    session.copy_pending = 0;
    hd_texture_pack_reset_tracking(session.hashes_pack);
    folder_texture_pack_reset_tracking(session.folder_pack);
}

extern "C" {

void gpu_hd_textures_set_renderer_ops(const HdTextureRendererOps* ops)
{
    // Null installs an empty table, which detaches the renderer.
    g_hd_session.renderer = ops ? *ops : HdTextureRendererOps{};
}

int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* error, size_t error_size)
{
    int result = 0;
    // When forwarding reports true, the call has already run elsewhere and filled result, which
    // the lambda captures by reference; returning at once keeps it from running twice. The other
    // forwarded entry points follow the same pattern.
    if (hd_session_forward([&] { result = gpu_hd_textures_configure(folder, replacements, dump, error, error_size); }))
        return result;
    if (error && error_size)
        error[0] = 0;
    // An empty folder is valid only with both switches off, and then closes the session.
    if (!folder || !*folder) {
        if (replacements || dump)
            return session_fail(error, error_size, "Select an external texture-pack directory.");
        clear_session();
        return 1;
    }
    // Filesystem and allocation exceptions stop here and become the error text, so none crosses
    // the C boundary.
    try {
        return session_configure(folder, replacements, dump, error, error_size);
    } catch (const std::exception& e) {
        return session_fail(error, error_size, e.what());
    }
}

int gpu_hd_textures_reload(char* error, size_t error_size)
{
    int result = 0;
    if (hd_session_forward([&] { result = gpu_hd_textures_reload(error, error_size); }))
        return result;
    if (error && error_size)
        error[0] = 0;
    const HdSession* session = g_hd_session.session.get();
    if (!session)
        return session_fail(error, error_size, "No texture-pack session is active.");
    // Copied because configuring can destroy the session that owns the string.
    const std::string folder = session->folder;
    return gpu_hd_textures_configure(folder.c_str(), session->replacements, session->dump, error, error_size);
}

void gpu_hd_textures_shutdown()
{
    // False from the forward means nothing has run yet, so the work is done here.
    if (!hd_session_forward(clear_session))
        clear_session();
}

void gpu_hd_textures_set_dump_enabled(int on)
{
    if (hd_session_forward([on] { gpu_hd_textures_set_dump_enabled(on); }))
        return;
    HdSession* session = g_hd_session.session.get();
    const u8 value = on ? 1 : 0;
    // Switching on again after a failure is a change: it is how dumping is started again.
    if (!session || (session->dump == value && !(value && session->dump_failed)))
        return;
    // The renderer is synchronised before the flush and before the switches change.
    hd_session_sync("hd_set_dump");
    if (!value) {
        char message[256] = {};
        // If the flush fails, dump stays on with dump_failed set: no more draws are dumped, and a
        // second request to switch off still counts as a change and tries the flush again.
        if (folder_texture_pack_flush_dumps(session->folder_pack, message, sizeof message) < 0) {
            session->last_error = message;
            session->dump_failed = 1;
            return;
        }
    } else {
        // A failure stays in the pack's worker and tracking as well as in the session: all are cleared,
        // or the next draw would fail again and dumping stop while the diagnostics say it is on.
        folder_texture_pack_reset_dump(session->folder_pack);
        // With replacements on, the tracking is in use for matching, and resetting it would make
        // them vanish until new uploads arrive.
        if (!session->replacements)
            hd_session_reset_tracking(*session);
    }
    hd_session_set_mode(value || session->replacements ? 1 : 0);
    session->dump = value;
    session->dump_failed = 0;
    tell_dump_kinds(*session);
}

void gpu_hd_textures_reset_tracking()
{
    if (hd_session_forward(gpu_hd_textures_reset_tracking))
        return;
    if (HdSession* session = g_hd_session.session.get())
        hd_session_reset_tracking(*session);
}

int gpu_hd_textures_replacements_enabled()
{
    const HdSession* session = g_hd_session.session.get();
    return session ? session->replacements : 0;
}

// Reports the switch, which stays on after a failure; the diagnostics report 0 in that case.
int gpu_hd_textures_dump_enabled()
{
    const HdSession* session = g_hd_session.session.get();
    return session ? session->dump : 0;
}

int gpu_hd_textures_active()
{
    const HdSession* session = g_hd_session.session.get();
    return session && (session->replacements || session->dump) ? 1 : 0;
}

void gpu_hd_textures_get_diag(GpuHdTextureDiag* out)
{
    // The null test comes first, so a missing record is not forwarded.
    if (!out || hd_session_forward([out] { gpu_hd_textures_get_diag(out); }))
        return;
    *out = {};
    // Empty strings rather than null pointers, so the record can be printed even without a
    // session.
    out->root = "";
    out->diagnostic = "";
    HdSession* session = g_hd_session.session.get();
    if (!session)
        return;
    hd_session_sync("hd_diag");
    *out = session->statistics;
    // Set after the statistics are copied, because that assignment overwrites the whole record.
    // The pointer refers to the session's own string and is valid no longer than the session.
    out->root = session->folder.c_str();
    out->active = session->replacements || session->dump ? 1 : 0;
    out->replacements = session->replacements;
    out->dump = session->dump && !session->dump_failed ? 1 : 0;
    out->format = session->hashes_pack ? 1 : 2;
    FolderTexturePackInfo folder = {};
    folder_texture_pack_get_info(session->folder_pack, &folder);
    out->dumped_textures = folder.dumped_textures;
    out->pending_dump_sources = folder.pending_dump_sources;
    out->decoded_images = folder.decoded_images;
    out->decode_evictions = folder.decode_evictions;
    out->decoded_bytes = folder.decoded_bytes;
    // The folder pack's count stands unless a hashes pack is open, whose count then replaces it
    // below.
    out->replacement_count = folder.replacements;
    if (session->hashes_pack) {
        HdTexturePackInfo info = {};
        hd_texture_pack_get_info(session->hashes_pack, &info);
        out->replacement_count = info.replacements;
    }
    // Joins the pack's notes and the last error, with "; " between them only when both have text.
    std::string text = folder.notes ? folder.notes : "";
    if (!text.empty() && !session->last_error.empty())
        text += "; ";
    text += session->last_error;
    // Each distinct text is kept once, so that a diagnostic alternating between two texts does not grow
    // the list at every query.
    for (const std::string& kept : session->messages)
        if (kept == text) {
            out->diagnostic = kept.c_str();
            return;
        }
    // The record receives a pointer, so the text has to be stored in the session; the local string
    // ends with this call.
    session->messages.push_back(std::move(text));
    out->diagnostic = session->messages.back().c_str();
}

int gpu_hd_textures_debug_uploads_at(int x, int y, char* text, size_t size)
{
    int result = 0;
    if (hd_session_forward([&] { result = gpu_hd_textures_debug_uploads_at(x, y, text, size); }))
        return result;
    if (text && size)
        text[0] = 0;
    // Uploads matter here only for what they would be replaced with.
    const HdSession* session = g_hd_session.session.get();
    // Without replacements the answer is 0 and the text stays empty.
    return session && session->replacements ? hd_texture_pack_debug_uploads_at(session->hashes_pack, x, y, text, size)
                                            : 0;
}

void gpu_hd_textures_note_applied()
{
    if (HdSession* session = g_hd_session.session.get())
        ++session->statistics.applied_draws;
}

void gpu_hd_textures_note_gl_cache(int evicted)
{
    // One callback serves both events: non-zero counts an eviction, zero an upload.
    if (HdSession* session = g_hd_session.session.get())
        ++(evicted ? session->statistics.gl_evictions : session->statistics.gl_uploads);
}

// Matches the revision given to acquired images, so a cache can tell entries of an earlier session
// from current ones.
u64 gpu_hd_textures_generation() { return g_hd_session.generation; }
}
