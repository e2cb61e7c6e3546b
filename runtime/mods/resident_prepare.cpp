// Preparing resident packs: a description checked, its pack loaded from the per-user cache when the plan
// and the description are the same as when it was written, else built from the effective disc and
// cached; one status record per (title, format) for the debug server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/sha256.h"
#include "mods/effective_disc.h"
#include "mods/mod_counters.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/json_escape.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// Gives a plug-in a ready pack for its description. psx_resident_prepare finds or makes the record
// for the title and format, drops the pack it held, then tries resident_load_pack and falls back
// to resident_build_pack, whose result is cached if it can be. A cache that cannot be used is
// noted in the state text and does not fail the call. The slow work runs on local variables
// outside the lock; the record is changed under s_resident_records_lock, which the status report
// takes too. The returned pack belongs to the record, not to the caller.
constexpr u32 kResidentDefaultFileLimit = 737280000;
constexpr u32 kResidentDefaultKeep = 3;

// One per title and format, never removed from the list. A null pack means that the last
// preparation failed or that the current one is not done.
struct ResidentRecord {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

// Preparations run on the emulation thread; the debug server reads the list from its own.
std::mutex s_resident_records_lock;
// Held by pointer so that a record stays where it is when the list grows; psx_resident_prepare
// goes on using one after letting go of the lock.
std::vector<std::unique_ptr<ResidentRecord>> s_resident_records;

// The title becomes a folder name, so nothing that could split or climb a path is let through; a
// dot anywhere refuses it, which rules out ".." as well.
bool resident_title_ok(const char* t)
{
    if (!t || !*t)
        return false;
    for (; *t; ++t)
        if (*t == '.' || *t == '/' || *t == ':' || *t == '\\')
            return false;
    return true;
}

// Dots are allowed here, unlike in a title, because the format is only the start of a file name
// and is followed by a dash there.
bool resident_format_ok(const char* f)
{
    if (!f || !*f)
        return false;
    for (; *f; ++f) {
        const unsigned char c = static_cast<unsigned char>(*f);
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(alnum || c == '-' || c == '.' || c == '_'))
            return false;
    }
    return true;
}

bool resident_spec_ok(const PSXResidentSpec* spec)
{
    // A larger struct_size is accepted, but with a smaller one the members read after it might not
    // be there.
    if (!spec || spec->struct_size < sizeof(PSXResidentSpec) || !resident_title_ok(spec->title) ||
        !resident_format_ok(spec->format) || !spec->files || spec->file_count < 1 || spec->strict > 1)
        return false;
    for (u32 i = 0; i < spec->file_count; ++i) {
        const PSXResidentFileSpec& f = spec->files[i];
        if (!f.path || !*f.path || (f.stock_sha256 && std::strlen(f.stock_sha256) != 64))
            return false;
    }
    return true;
}

// The per-user folder of the title's packs: PSX_RESIDENT_CACHE/<title> when set, else the user's data
// folder/<title>/seamless. `own` is the first folder of the path that belongs to the packs alone.
bool resident_cache_folder(const std::string& title, fs::path* out, fs::path* own, std::string* reason)
{
    // With this variable set, the title's folder is both the target and the topmost folder whose
    // permissions resident_write_pack changes. An empty variable counts as unset.
    if (const char* cache = psx_env_value("PSX_RESIDENT_CACHE"); cache && cache[0]) {
        *out = *own = fs::path(cache) / title;
        return true;
    }
    fs::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0])
        base = data;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = fs::path(home) / ".local" / "share";
    if (base.empty()) {
        *reason = "no cache directory";
        return false;
    }
    *own = base / title;
    *out = *own / "seamless";
    return true;
}

// Half the key, 32 hex digits, names the file. The full key is in the header and is compared on
// loading, so two keys with the same first half only reject each other's pack.
std::string resident_key_hex(const u8 key[32]) { return psx_digest_hex(key, 16); }

// Older packs of the format beyond `keep`, oldest first, are removed; the current one is never counted.
void resident_prune(const fs::path& pack_path, const std::string& format, u32 keep)
{
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> older;
    const std::string prefix = format + "-";
    for (fs::directory_iterator it(pack_path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (p.filename() == pack_path.filename() || name.compare(0, prefix.size(), prefix) != 0 ||
            p.extension() != ".pack")
            continue;
        std::error_code time_ec;
        const fs::file_time_type t = fs::last_write_time(p, time_ec);
        // A file whose time cannot be read counts as the oldest and so goes first.
        older.emplace_back(time_ec ? fs::file_time_type::min() : t, p);
    }
    if (older.size() <= keep)
        return;
    // Newest first, so the entries from index keep onwards are the oldest: with keep 3 and five
    // older packs, entries 3 and 4 are removed and four packs remain with the current one.
    std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < older.size(); ++i)
        fs::remove(older[i].second, ec);
}

// The cached pack at `path`, when it is whole, belongs to this key and the disc still places its files
// where the pack says.
std::unique_ptr<PSXResidentPack> resident_load_pack(const std::string& path, const PSXResidentSpec& spec,
                                                    const u8 key[32])
{
    u64 size = 0;
    if (!platform_file_size(path.c_str(), &size) || size < 64 || size > kResidentStoreLimit)
        return nullptr;
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path.c_str(), &bytes, nullptr, size) || bytes.size() != size)
        return nullptr;
    auto pack = std::make_unique<PSXResidentPack>();
    if (!resident_pack_parse(bytes.data(), bytes.size(), spec.file_count, key, pack.get()))
        return nullptr;
    // The parser has checked that the file counts agree, and packs are built in the description's
    // order, so index i means the same file on both sides.
    for (u32 i = 0; i < spec.file_count; ++i) {
        u32 lba = 0, file_size = 0;
        if (!psx_mod_disc_file_extent(spec.files[i].path, &lba, &file_size) || lba != pack->files[i].lba ||
            file_size != pack->files[i].size)
            return nullptr;
    }
    return pack;
}

// Reads every file of the effective disc into a new pack; false with `error` set.
bool resident_build_pack(const PSXResidentSpec& spec, PSXResidentPack* pack, std::string* error)
{
    PSXResidentSink sink{pack, {}, spec.file_count, {}};
    const u32 limit = spec.max_file_bytes ? spec.max_file_bytes : kResidentDefaultFileLimit;
    for (u32 i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec& f = spec.files[i];
        std::vector<u8> bytes;
        u32 lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(f.path, limit, &bytes, &lba, &size, error))
            return false;
        bool stock = false;
        // A size other than the stock one cannot match, so the digest is not computed.
        if (f.stock_sha256 && (f.stock_size == 0 || f.stock_size == size)) {
            // Hashed over the whole sectors read, padding included, not just the file's own size.
            u8 digest[32];
            resident_sha256(bytes.data(), bytes.size(), digest);
            stock = psx_digest_hex(digest, 32) == f.stock_sha256;
        }
        // A file listed without a digest never counts as stock, yet strict does not refuse it.
        if (spec.strict && f.stock_sha256 && !stock) {
            *error = std::string(f.path) + ": differs from the original disc";
            return false;
        }
        const u32 blob = resident_add_blob(sink, bytes.data(), static_cast<u32>(bytes.size()));
        pack->files.push_back({lba, size, static_cast<u32>(bytes.size()), stock ? 1u : 0u, blob});
        if (!spec.derive)
            continue;
        const size_t derived_before = pack->derived.size();
        // Cleared so that a failure in this callback is not reported with an earlier file's text.
        sink.error.clear();
        // The callback reads the local buffer rather than the pack's store, because
        // psx_resident_emit can move the store as it grows.
        if (!spec.derive(&sink, i, bytes.data(), static_cast<u32>(bytes.size()), stock ? 1 : 0, spec.derive_user)) {
            *error = !sink.error.empty() ? sink.error : std::string(f.path) + ": derive failed";
            return false;
        }
        // psx_resident_emit takes the index of any listed file; here the new records are held to
        // file i, which keeps the derived list in file order.
        for (size_t d = derived_before; d < pack->derived.size(); ++d)
            if (pack->derived[d].file != i) {
                *error = std::string(f.path) + ": derived blob names another file";
                return false;
            }
    }
    resident_index_pack(*pack);
    return true;
}

bool resident_write_pack(const fs::path& pack_path, const fs::path& own, const PSXResidentPack& pack, const u8 key[32],
                         std::string* reason)
{
    std::error_code ec;
    const fs::path folder = pack_path.parent_path();
    fs::create_directories(folder, ec);
    // The packs hold the user's disc files: their folders are the user's alone.
    for (fs::path p = folder;; p = p.parent_path()) {
        ::chmod(p.c_str(), 0700);
        // Climbs from the pack's folder to own and stops there: for data/title/seamless that is
        // two folders, and the shared data folder keeps its permissions. Reaching the root ends
        // the climb too.
        if (p == own || p == p.parent_path())
            break;
    }
    const std::vector<u8> head = resident_pack_head(pack, key);
    const psx::AtomicFilePart parts[2] = {{head.data(), head.size()}, {pack.bytes.data(), pack.bytes.size()}};
    std::string detail;
    if (!psx::atomic_write_file_parts(pack_path.string(), parts, 2, ".%lu.%u.tmp", &detail)) {
        // Tests how the detail text begins, so it depends on the wording that
        // atomic_write_file_parts uses.
        const bool published = detail.rfind("atomic replace failed", 0) == 0;
        *reason = (published ? "cannot publish " : "cannot write ") + pack_path.string() + " (" + detail + ")";
        return false;
    }
    return true;
}

// Frees a pack that plug-ins may still point into; a debug build overwrites it first so that a stale
// pointer reads garbage rather than the old bytes.
void resident_free_pack(std::unique_ptr<PSXResidentPack>& pack)
{
#ifndef NDEBUG
    if (pack) {
        std::fill(pack->bytes.begin(), pack->bytes.end(), u8{0xA5});
        for (PSXResidentPack::FileRec& f : pack->files)
            f = {~0u, ~0u, ~0u, ~0u, ~0u};
    }
#endif
    pack.reset();
}

}  // namespace

int resident_json_out(const std::string& text, char* buffer, u32 capacity)
{
    // Equal lengths are refused too, because the NUL needs a byte: 10 characters need a capacity
    // of 11.
    if (!buffer || text.size() >= capacity)
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace KivrelV4

extern "C" {

PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec)
{
    using namespace KivrelV4;
    if (!resident_spec_ok(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    ResidentRecord* record = nullptr;
    try {
        std::lock_guard<std::mutex> lock(s_resident_records_lock);
        for (const auto& r : s_resident_records)
            if (r->title == spec->title && r->format == spec->format)
                record = r.get();
        if (!record) {
            auto made = std::make_unique<ResidentRecord>();
            made->title = spec->title;
            made->format = spec->format;
            s_resident_records.push_back(std::move(made));
            record = s_resident_records.back().get();
        }
        // From here on, pointers from the previous preparation are dead, even if this one fails.
        // The pack is freed under the lock because the status report reads it.
        resident_free_pack(record->pack);
        record->error.clear();
        record->path.clear();
    } catch (const std::exception&) {
        // No memory for a record: nothing can say why, but the plug-in gets its answer.
        psx_mod_counter_add("resident.prepare_failed", 1);
        return nullptr;
    }
    const u64 started = platform_monotonic_ns();
    std::unique_ptr<PSXResidentPack> pack;
    std::string state, error, path, cache_reason;
    try {
        u8 key[32];
        const std::string& fingerprint = mod_runtime_fingerprint();
        resident_cache_key(*spec, fingerprint, key);
        // Without a fingerprint the key cannot tell one set of mods from another, so the cache is
        // neither read nor written.
        const bool planned = !fingerprint.empty();
        bool cached = false;
        fs::path folder, own;
        if (planned && resident_cache_folder(spec->title, &folder, &own, &cache_reason)) {
            path = (folder / (std::string(spec->format) + "-" + resident_key_hex(key) + ".pack")).string();
            cached = true;
        }
        const u32 keep = spec->keep ? spec->keep : kResidentDefaultKeep;
        if (cached)
            pack = resident_load_pack(path, *spec, key);
        if (pack) {
            state = "verified";
            ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
            // The file's time was just set to now, so pruning goes by last use rather than by when
            // a pack was written.
            resident_prune(path, spec->format, keep);
            psx_mod_counter_add("resident.verified", 1);
        } else {
            // Something was there but did not load. A missing file is an ordinary miss and is not
            // counted.
            if (cached && !platform_nothing_at(path.c_str()))
                psx_mod_counter_add("resident.cache_rejected", 1);
            pack = std::make_unique<PSXResidentPack>();
            if (!resident_build_pack(*spec, pack.get(), &error)) {
                pack.reset();
            } else {
                // Older packs are pruned only once the new one is in place.
                if (cached && resident_write_pack(path, own, *pack, key, &cache_reason))
                    resident_prune(path, spec->format, keep);
                if (!cache_reason.empty()) {
                    state = "prepared (memory only: " + cache_reason + ")";
                    psx_mod_counter_add("resident.cache_write_failed", 1);
                } else {
                    state = planned ? "prepared" : "prepared (uncached: no mod plan)";
                }
                psx_mod_counter_add("resident.prepared", 1);
            }
        }
    } catch (const std::exception& e) {
        // Also reached when the store limit is passed; the text resident_add_blob throws then
        // becomes the error.
        pack.reset();
        if (error.empty())
            error = e.what();
    }
    if (!pack) {
        state = "failed";
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    // State, error, path and pack change together, so a status report does not show the new state
    // without its pack.
    std::lock_guard<std::mutex> lock(s_resident_records_lock);
    record->state = state;
    record->error = error;
    record->path = path;
    record->pack = std::move(pack);
    record->ms = static_cast<double>(platform_monotonic_ns() - started) / 1e6;
    return record->pack.get();
}

int psx_resident_status_json(char* buffer, u32 capacity)
{
    using namespace KivrelV4;
    std::string text = "[";
    try {
        std::lock_guard<std::mutex> lock(s_resident_records_lock);
        for (const auto& r : s_resident_records) {
            // A record without a pack is still listed, with zero counts.
            const PSXResidentPack* p = r->pack.get();
            char counts[192];
            std::snprintf(counts, sizeof counts,
                          ",\"files\":%zu,\"modified\":%u,\"derived\":%zu,\"blobs\":%zu,\"bytes\":%llu,\"ms\":%.1f}",
                          p ? p->files.size() : 0, p ? p->modified : 0u, p ? p->derived.size() : 0,
                          p ? p->blobs.size() : 0, static_cast<unsigned long long>(p ? p->bytes.size() : 0), r->ms);
            if (text.size() > 1)
                text += ',';
            text += "{\"title\":" + json_quoted(r->title) + ",\"format\":" + json_quoted(r->format) +
                    ",\"state\":" + json_quoted(r->state) + ",\"error\":" + json_quoted(r->error) +
                    ",\"path\":" + json_quoted(r->path) + counts;
        }
        text += ']';
    } catch (const std::exception&) {
        return 0;
    }
    return KivrelV4::resident_json_out(text, buffer, capacity);
}

}  // extern "C"
