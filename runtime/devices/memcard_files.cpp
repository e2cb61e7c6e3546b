/*
 * Keeps the images of two memory cards in memory and ties each to a file on disk. Binding a slot
 * loads its file or creates a formatted one; sector reads and writes then work on the memory
 * image, and a write just marks the slot dirty. A flush publishes a dirty image, together with any
 * bytes that followed it in the file, by replacing the file atomically. An optional pair of
 * callbacks consumes those extra bytes on load and produces them again on save. Slot state is
 * shared between threads under one recursive lock, and flushes are also registered for normal and
 * quick exit.
 */
#include "devices/memcard_files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/kept_files.h"

namespace {

// State of one card slot. The image means something while present is set; path can be set without
// a card being present, for example after a file was too short to load.
struct MemcardSlot {
    u8 image[MEMCARD_IMAGE_BYTES];
    char path[512];  // empty = not bound
    int present;
    int dirty;      // sectors written since the last successful write to disk
    // Allocated with malloc and owned by the slot; release_extension frees it. Null goes with
    // extension_len 0.
    u8* extension;  // the file's bytes after the image, kept as they were
    u32 extension_len;
    int extension_error;         // the extension could not be read whole: the file is never written back
    int extension_codec_failed;  // the load callback refused the card, or a codec came after the load
    // Outcome of the last flush that had something to write. A flush of an unchanged or unbound
    // slot leaves it alone.
    int last_flush_result;
    // Limits the refusal message to one per loaded card, since a refused card stays dirty and each
    // later flush comes by again.
    int refusal_reported;
    // The card's folder takes no files (a read-only installation without a writable folder): start-up has
    // said that cards are not kept, so the card is played from memory and never written, without a word.
    int unkept;
};

MemcardSlot cards[2];
// The two callbacks are set and cleared as a pair, so a test of either one tells whether a codec
// is installed.
MemcardExtensionLoad s_extension_load = nullptr;
MemcardExtensionSave s_extension_save = nullptr;
bool s_exit_flush_registered = false;
// The cards live on the emulation thread, and the signal thread flushes them when it ends a run stuck
// past its grace: every call that touches them holds this lock (recursive: the calls use one another).
std::recursive_mutex s_cards_lock;
using CardsLock = std::lock_guard<std::recursive_mutex>;

// Temporary names while a card is written: card path, process id, per-process serial.
constexpr const char* kTempSuffix = ".tmp.%lu.%u";

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

// Drops the extension and the flags that came with it, which makes the card writable again as far
// as the extension is concerned. It has to run before a new load, not after it, because loading
// sets these same flags.
void release_extension(MemcardSlot& c)
{
    std::free(c.extension);
    c.extension = nullptr;
    c.extension_len = 0;
    c.extension_error = 0;
    c.extension_codec_failed = 0;
    c.refusal_reported = 0;
}

// Hands the freshly filled image and extension to the codec, if there is one. A negative answer
// blocks later writes of this card, but the card stays usable in memory. Call it after
// release_extension, which would clear that verdict.
void run_load_callback(int slot)
{
    MemcardSlot& c = cards[slot];
    if (s_extension_load && s_extension_load(slot, c.image, c.extension, c.extension_len) < 0)
        c.extension_codec_failed = 1;
}

void ensure_dir(const std::string& folder)
{
    std::string f = folder;
    // Trailing separators go, so "saves//" becomes "saves". Stopping at two characters keeps a
    // root such as "/" from turning into an empty name.
    while (f.size() > 2 && (f.back() == '/' || f.back() == '\\'))
        f.pop_back();
    if (f.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(f, ec);  // a failure shows up when the card file is written
}

// Slot 0 gives "<folder>/card1.mcd" and slot 1 "card2.mcd". An empty result means there is no
// folder. A name too long for the buffer is cut to 1023 characters, which set_path still refuses
// because it takes at most 511.
std::string default_path(const char* folder, int slot)
{
    if (!folder || !folder[0])
        return std::string();
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s/card%d.mcd", folder, slot + 1);
    return buf;
}

// Stores a path in the slot record; a path that does not fit is refused rather than cut to another name.
bool set_path(int slot, const std::string& path)
{
    MemcardSlot& c = cards[slot];
    if (path.size() >= sizeof c.path) {
        std::fprintf(stderr, "kivrel: memcard: card path is too long (%zu characters): %s\n", path.size(),
                     path.c_str());
        // The old path goes too, so a later flush cannot write this card to the file it was bound
        // to before.
        c.path[0] = '\0';
        return false;
    }
    std::memcpy(c.path, path.c_str(), path.size() + 1);
    return true;
}

// Reads the card image and any extension area from an open file. -1 when the file holds less than a
// whole card; the slot's image is then undefined and the file is left as it is.
int load_card_image(int slot, FILE* f)
{
    MemcardSlot& c = cards[slot];
    release_extension(c);
    size_t n = std::fread(c.image, 1, MEMCARD_IMAGE_BYTES, f);
    if (n < MEMCARD_IMAGE_BYTES) {
        if (std::ferror(f))
            std::fprintf(stderr,
                         "kivrel: memcard: cannot read %s: %s; the card stays out and the file is left as it is\n",
                         c.path, std::strerror(errno));
        else
            std::fprintf(stderr,
                         "kivrel: memcard: %s holds %zu bytes, less than a %u-byte card image; the card stays out "
                         "and the file is left as it is\n",
                         c.path, n, MEMCARD_IMAGE_BYTES);
        return -1;
    }
    // One byte more than the largest extension shows an oversized one without reading the rest.
    u8* ext = static_cast<u8*>(std::malloc(MEMCARD_EXTENSION_MAX + 1));
    // Without memory for the extension its content is unknown, so the card is treated like one
    // with an unreadable extension: playable, but not written back, as that would lose those
    // bytes.
    if (!ext) {
        c.extension_error = 1;
    } else {
        size_t e = std::fread(ext, 1, MEMCARD_EXTENSION_MAX + 1, f);
        if (std::ferror(f) || e > MEMCARD_EXTENSION_MAX) {
            c.extension_error = 1;
            std::free(ext);
        } else if (e == 0) {
            std::free(ext);
        } else {
            c.extension = ext;
            c.extension_len = static_cast<u32>(e);
        }
    }
    if (c.extension_error)
        std::fprintf(stderr,
                     "kivrel: memcard: the data after the card image in %s cannot be kept (unreadable or larger than "
                     "%u bytes); the card works but is never written back to this file\n",
                     c.path, MEMCARD_EXTENSION_MAX);
    if (c.image[0] != 'M' || c.image[1] != 'C')
        std::fprintf(stderr, "kivrel: memcard: %s has no card header; the game sees an unformatted card\n", c.path);
    // Runs even when the extension could not be kept; the callback then gets a null pointer and
    // length 0.
    run_load_callback(slot);
    return 0;
}

// Writes the image followed by the extension as one atomic replacement. With length 0 a single
// part is written and the extension pointer is not used, so null is fine there.
bool publish_card(const MemcardSlot& c, const u8* extension, u32 extension_len)
{
    psx::AtomicFilePart parts[2] = {{c.image, MEMCARD_IMAGE_BYTES}, {extension, extension_len}};
    std::string error;
    if (psx::atomic_write_file_parts(c.path, parts, extension_len ? 2 : 1, kTempSuffix, &error))
        return true;
    std::fprintf(stderr, "kivrel: memcard: card not saved: %s\n", error.c_str());
    return false;
}

// Binds a slot to `path`: an existing file is loaded, a missing one is created formatted. A file that
// exists but cannot be opened is never replaced.
void bind_slot(int slot, const std::string& path)
{
    // The slot is emptied first, so each early return below leaves it without a card. Unsaved
    // changes are dropped here; memcard_rebind_dir flushes before it calls this.
    MemcardSlot& c = cards[slot];
    release_extension(c);
    c.present = 0;
    c.dirty = 0;
    if (!set_path(slot, path))
        return;
    c.unkept = !platform_folder_writable(std::filesystem::path(c.path).parent_path());
    std::string why;
    if (FILE* f = platform_open_regular_file(c.path, &why)) {
        c.present = load_card_image(slot, f) == 0;
        std::fclose(f);
        return;
    }
    // Only "no such file" may lead on to creating a card. The test relies on errno as the failed
    // open left it, so no other call may come between them.
    if (errno != ENOENT) {
        std::fprintf(stderr, "kivrel: memcard: cannot open %s: %s; the card stays out and the file is left as it is\n",
                     c.path, why.c_str());
        return;
    }
    // A missing card in a folder that takes no files leaves the slot empty, without a message.
    if (c.unkept)
        return;
    memcard_format_image(c.image);
    // The card becomes present only once its file exists on disk. If the write fails the slot
    // stays empty, though it keeps its path.
    if (!publish_card(c, nullptr, 0))
        return;
    std::fprintf(stderr, "kivrel: memcard: created formatted card %s\n", c.path);
    c.present = 1;
    run_load_callback(slot);
}

// An error other than "not found" counts as existing. The caller then takes the loading route,
// which reports the problem, instead of writing a card over a file it could not examine.
bool file_exists(const char* path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec) || (ec && ec != std::errc::no_such_file_or_directory);
}

// The quick exit's flush. A thread stuck inside a card call keeps the lock: after a second the run ends
// without the flush rather than never.
void flush_at_quick_exit()
{
    for (int tries = 0; tries < 100; tries++) {
        if (s_cards_lock.try_lock()) {
            // The flush takes the lock again on this same thread, which works because the mutex is
            // recursive.
            memcard_flush_all();
            s_cards_lock.unlock();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Builds an empty card: a header frame, 15 free directory entries, 20 broken-sector entries that
// list nothing, a copy of the header in frame 63, and 0xFF in everything from byte 8192 on. The
// buffer must hold MEMCARD_IMAGE_BYTES.
void memcard_format_image(u8* image)
{
    std::memset(image, 0, MEMCARD_IMAGE_BYTES);
    // The last byte of a 128-byte frame is the XOR of the 127 before it. The header gets 0x4D ^
    // 0x43 = 0x0E; a free directory entry gets 0xA0, since its two 0xFF bytes cancel out. It must
    // run after the frame's other bytes are set.
    auto checksum = [](u8* frame) {
        u8 x = 0;
        for (u32 i = 0; i < 127; i++)
            x ^= frame[i];
        frame[127] = x;
    };
    image[0] = 'M';
    image[1] = 'C';
    checksum(image);
    for (u32 f = 1; f <= 15; f++) {
        u8* d = image + f * MEMCARD_FRAME_BYTES;
        d[0] = 0xA0;  // free
        d[8] = d[9] = 0xFF;
        checksum(d);
    }
    for (u32 f = 16; f <= 35; f++) {
        u8* b = image + f * MEMCARD_FRAME_BYTES;
        std::memset(b, 0xFF, 4);  // no broken sector
        b[8] = b[9] = 0xFF;
        checksum(b);
    }
    // Copies the header with its checksum already in place, so this has to follow the checksum
    // call for frame 0.
    std::memcpy(image + 63 * MEMCARD_FRAME_BYTES, image, MEMCARD_FRAME_BYTES);
    std::memset(image + 8192, 0xFF, MEMCARD_IMAGE_BYTES - 8192);
}

// Starts both slots afresh. A null config enables both with default names in the folder; otherwise
// a disabled slot stays unbound, and a configured path takes precedence over the default one.
// Without either a path or a folder the slot is skipped.
void memcard_init_slots(const char* folder, const MemcardConfig* config)
{
    const CardsLock lock(s_cards_lock);
    for (MemcardSlot& c : cards) {
        // Frees the extension before the memset wipes the pointer to it. On the first call the
        // pointer is null, which free accepts.
        release_extension(c);
        std::memset(&c, 0, sizeof c);
    }
    if (folder && folder[0])
        ensure_dir(folder);
    for (int slot = 0; slot < 2; slot++) {
        if (config && !config->slot[slot].enabled)
            continue;
        const char* configured = config ? config->slot[slot].path : nullptr;
        std::string path = configured && configured[0] ? configured : default_path(folder, slot);
        if (path.empty())
            continue;
        if (configured && configured[0])
            ensure_dir(std::filesystem::path(path).parent_path().string());
        bind_slot(slot, path);
    }
    // Initialisation may run more than once, but the exit handlers are registered a single time.
    if (!s_exit_flush_registered) {
        s_exit_flush_registered = true;
        std::atexit(memcard_flush_all);
        // The signal thread's end of a run stuck past its grace flushes them too.
        std::at_quick_exit(flush_at_quick_exit);
    }
}

void memcard_init(const char* folder) { memcard_init_slots(folder, nullptr); }

bool memcard_is_present(int slot)
{
    const CardsLock lock(s_cards_lock);
    return valid_slot(slot) && cards[slot].present;
}

// Copies one frame to out, which must have room for MEMCARD_FRAME_BYTES. Returns -1 for a bad
// slot, a sector past the end or an absent card, and then leaves out untouched.
int memcard_read_sector(int slot, u32 sector, u8* out)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot) || sector >= MEMCARD_FRAMES || !cards[slot].present)
        return -1;
    std::memcpy(out, cards[slot].image + sector * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int slot, u32 sector, const u8* data)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot) || sector >= MEMCARD_FRAMES || !cards[slot].present)
        return -1;
    std::memcpy(cards[slot].image + sector * MEMCARD_FRAME_BYTES, data, MEMCARD_FRAME_BYTES);
    // Set even if the data equals what was there. Nothing reaches the disk until a flush.
    cards[slot].dirty = 1;
    return 0;
}

// Writes a changed card to its file and records the outcome. The dirty flag falls only after a
// successful write, so a failed or refused card keeps its changes in memory and is tried again at
// the next flush.
void memcard_flush(int slot)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot))
        return;
    MemcardSlot& c = cards[slot];
    if (!c.dirty || !c.path[0])
        return;
    // Checked ahead of the refusal below so that this case stays silent.
    if (c.unkept) {
        c.last_flush_result = MEMCARD_FLUSH_FAILED;
        return;
    }
    if (c.extension_error || c.extension_codec_failed) {
        c.last_flush_result = MEMCARD_FLUSH_REFUSED;
        if (!c.refusal_reported) {
            c.refusal_reported = 1;
            std::fprintf(stderr,
                         "kivrel: memcard: %s is not written: its extension data cannot be kept; the changes live "
                         "only in memory\n",
                         c.path);
        }
        return;
    }
    if (!s_extension_save) {
        c.last_flush_result =
            publish_card(c, c.extension, c.extension_len) ? MEMCARD_FLUSH_WRITTEN : MEMCARD_FLUSH_FAILED;
    } else {
        u8* out = static_cast<u8*>(std::malloc(MEMCARD_EXTENSION_MAX));
        if (!out) {
            c.last_flush_result = MEMCARD_FLUSH_FAILED;
            return;
        }
        // The codec builds the extension from the current image and returns its length: 0 for
        // none, negative to refuse. A length beyond the buffer's size is refused as well, before
        // anything is written.
        int n = s_extension_save(slot, c.image, out, MEMCARD_EXTENSION_MAX);
        if (n < 0 || n > static_cast<int>(MEMCARD_EXTENSION_MAX)) {
            std::free(out);
            c.last_flush_result = MEMCARD_FLUSH_REFUSED;
            return;
        }
        if (!publish_card(c, out, static_cast<u32>(n))) {
            std::free(out);
            c.last_flush_result = MEMCARD_FLUSH_FAILED;
            return;
        }
        // The new extension replaces the old one only after the file holds it; on the failure
        // paths above the slot keeps the old one. The slot takes over the buffer when n is above
        // 0, otherwise it is freed here.
        std::free(c.extension);
        c.extension = n > 0 ? out : nullptr;
        c.extension_len = static_cast<u32>(n);
        if (n == 0)
            std::free(out);
        c.last_flush_result = MEMCARD_FLUSH_WRITTEN;
    }
    if (c.last_flush_result == MEMCARD_FLUSH_WRITTEN)
        c.dirty = 0;
}

// The lock is taken for each slot in turn, not across both, unless the caller already holds it.
void memcard_flush_all()
{
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot)
{
    const CardsLock lock(s_cards_lock);
    return valid_slot(slot) ? cards[slot].last_flush_result : -1;
}

// Installs both callbacks, or removes both if either is null. Cards already present are barred
// from being written until they are loaded or imported again, so install the codec before the
// slots are initialised. Removing the codec lifts that bar, because the kept extension bytes are
// then written as they are.
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save)
{
    const CardsLock lock(s_cards_lock);
    if (!load || !save) {
        s_extension_load = nullptr;
        s_extension_save = nullptr;
        for (MemcardSlot& c : cards)
            c.extension_codec_failed = 0;
        return;
    }
    s_extension_load = load;
    s_extension_save = save;
    // A card loaded without this codec may hold an extension it cannot produce again.
    for (MemcardSlot& c : cards)
        if (c.present)
            c.extension_codec_failed = 1;
}

bool memcard_extension_codec_active()
{
    const CardsLock lock(s_cards_lock);
    return s_extension_load && s_extension_save;
}

// Describes a card file without binding it, so it needs no lock. A missing or unopenable file is
// not an error: the result is 0 with exists left at 0. Only a null out gives -1.
int memcard_summary_path(const char* path, MemcardSummary* out)
{
    if (!out)
        return -1;
    std::memset(out, 0, sizeof *out);
    out->total = MEMCARD_DIR_FRAMES;
    if (!path || !path[0])
        return 0;
    FILE* f = platform_open_regular_file(path);
    if (!f)
        return 0;
    out->exists = 1;
    u8* image = static_cast<u8*>(std::malloc(MEMCARD_IMAGE_BYTES));
    if (image) {
        size_t n = std::fread(image, 1, MEMCARD_IMAGE_BYTES, f);
        out->size = static_cast<s64>(n);
        if (n == MEMCARD_IMAGE_BYTES && image[0] == 'M' && image[1] == 'C') {
            out->valid = 1;
            for (u32 i = 0; i < MEMCARD_DIR_FRAMES; i++) {
                // The high half of a directory entry's first byte tells its state: 0x51 >> 4 is 5
                // and counts as used, while the 0xA0 of a formatted card gives 10 and does not.
                if ((image[(i + 1) * MEMCARD_FRAME_BYTES] >> 4) == 5) {
                    out->in_use[i] = 1;
                    out->used++;
                }
            }
        }
        std::free(image);
    }
    std::fclose(f);
    std::error_code ec;
    // The count read above stops at the image size; the real file size replaces it, so an
    // extension is included. If the query fails the count stands.
    auto size = std::filesystem::file_size(path, ec);
    if (!ec)
        out->size = static_cast<s64>(size);
    auto when = std::filesystem::last_write_time(path, ec);
    if (!ec)
        out->modified =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch())
                .count();
    return 0;
}

// Writes a blank card to the path, replacing what is there. Slots are not touched: one bound to
// the same file keeps its old image until it is reloaded.
int memcard_format_file(const char* path)
{
    if (!path || !path[0])
        return -1;
    u8* image = static_cast<u8*>(std::malloc(MEMCARD_IMAGE_BYTES));
    if (!image)
        return -1;
    memcard_format_image(image);
    psx::AtomicFilePart part{image, MEMCARD_IMAGE_BYTES};
    std::string error;
    bool ok = psx::atomic_write_file_parts(path, &part, 1, kTempSuffix, &error);
    std::free(image);
    if (!ok)
        std::fprintf(stderr, "kivrel: memcard: cannot format %s: %s\n", path, error.c_str());
    return ok ? 0 : -1;
}

int memcard_export_raw(int slot, u8* out)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot) || !out || !cards[slot].present)
        return -1;
    std::memcpy(out, cards[slot].image, MEMCARD_IMAGE_BYTES);
    return 0;
}

// Replaces the card with a raw image and writes it at once. The slot needs a path but not a
// present card. The old extension belongs to the old content and is dropped. Returns the flush
// result, or -1 if the arguments or the slot do not allow it.
int memcard_import_raw(int slot, const u8* image)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot) || !image || !cards[slot].path[0])
        return -1;
    MemcardSlot& c = cards[slot];
    std::memcpy(c.image, image, MEMCARD_IMAGE_BYTES);
    release_extension(c);
    run_load_callback(slot);
    c.present = 1;
    // Without this the flush would return early and the result below would be that of an earlier
    // flush.
    c.dirty = 1;
    memcard_flush(slot);
    return c.last_flush_result;
}

// Moves the slots to default names in another folder. A card file already there wins and is
// loaded; otherwise the card in memory is written to the new place.
int memcard_rebind_dir(const char* folder)
{
    const CardsLock lock(s_cards_lock);
    if (!folder || !folder[0])
        return -1;
    ensure_dir(folder);
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot& c = cards[slot];
        // A slot with neither card nor path was left out at start-up or unbound, and stays that
        // way.
        if (!c.present && !c.path[0])
            continue;
        // Whatever is still unsaved goes to the old place first.
        memcard_flush(slot);
        std::string path = default_path(folder, slot);
        if (!c.present || file_exists(path.c_str())) {
            bind_slot(slot, path);
            continue;
        }
        if (!set_path(slot, path)) {
            c.present = 0;
            continue;
        }
        // Marks even an unchanged card, since the new folder has no copy yet and a flush skips
        // clean cards.
        c.dirty = 1;
        memcard_flush(slot);
    }
    return 0;
}

// Changes the recorded paths and nothing else: images and flags stay until memcard_reload_bound
// reads the new files. A null or empty path leaves that slot as it is.
void memcard_rebind_paths(const char* path1, const char* path2)
{
    const CardsLock lock(s_cards_lock);
    if (path1 && path1[0])
        set_path(0, path1);
    if (path2 && path2[0])
        set_path(1, path2);
}

// Points one slot at a path and creates its folder, without loading the file. An empty path
// unbinds the slot and discards changes not yet flushed.
int memcard_rebind_path(int slot, const char* path)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot))
        return -1;
    MemcardSlot& c = cards[slot];
    if (!path || !path[0]) {
        c.path[0] = '\0';
        c.present = 0;
        c.dirty = 0;
        return 0;
    }
    if (!set_path(slot, path))
        return -1;
    const char* sep = std::strrchr(path, '/');
    // "saves/a.mcd" creates "saves". A separator at the very start means the root folder, which
    // needs no creating.
    if (sep && sep != path)
        ensure_dir(std::string(path, sep));
    return 0;
}

// Takes the contents of both slots from their files again, discarding unsaved changes in memory.
// Unlike binding, it does not create a missing file; that slot just ends up without a card.
void memcard_reload_bound()
{
    const CardsLock lock(s_cards_lock);
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot& c = cards[slot];
        FILE* f = c.path[0] ? platform_open_regular_file(c.path) : nullptr;
        if (f) {
            c.present = load_card_image(slot, f) == 0;
            c.dirty = 0;
            std::fclose(f);
        } else {
            release_extension(c);
            c.present = 0;
            c.dirty = 0;
        }
    }
}

// Each output pointer may be null to skip it; first_bytes needs room for two bytes. The returned
// path points into the slot itself, so its text changes when the slot is bound elsewhere.
int memcard_debug_info(int slot, const char** path, u8* first_bytes, int* present, int* dirty)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot))
        return -1;
    const MemcardSlot& c = cards[slot];
    if (path)
        *path = c.path;
    if (first_bytes) {
        first_bytes[0] = c.image[0];
        first_bytes[1] = c.image[1];
    }
    if (present)
        *present = c.present;
    if (dirty)
        *dirty = c.dirty;
    return 0;
}

u32 memcard_debug_read_buffer(int slot, u32 offset, u32 length, u8* out)
{
    const CardsLock lock(s_cards_lock);
    if (!valid_slot(slot) || !cards[slot].present || offset >= MEMCARD_IMAGE_BYTES || length == 0 || !out)
        return 0;
    // Cuts the length at the end of the image: 64 bytes asked for at 16 before the end give 16.
    // Comparing with the remainder, instead of adding offset and length, keeps a huge length from
    // wrapping round.
    u32 n = length < MEMCARD_IMAGE_BYTES - offset ? length : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(out, cards[slot].image + offset, n);
    return n;
}
