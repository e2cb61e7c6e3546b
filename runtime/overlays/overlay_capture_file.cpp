/*
 * Turns execution bitmaps and a snapshot of RAM into the capture text and commits it to disk.
 * write_and_commit_snapshot drives the work: capture_text builds the records before the commit
 * lock is taken; under the lock, held records are merged in, the digest is taken, and the text
 * goes to the history copy, the capture file and the durable history, in that order. s_file
 * carries state from one commit to the next, so the helpers that touch it run with s_commit_lock
 * held. capture_records finds record borders by exact text, so it and write_record must change
 * together.
 */
#include "overlays/overlay_capture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/code_tracking.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kRecordPageBytes = 4096;
// Log2 of kRecordPageBytes (1 << 12 is 4096), so the two must change together.
constexpr u32 kRecordPageShift = 12;
constexpr u32 kLowWindowPages = 16;  // the first 64 KiB: kernel and exception vectors
constexpr u32 kGuardBytes = 4;       // the word after a run, for a delay slot or a look-ahead at the end
// Bounds the names tried for one digest: the bare name, then "-1" up to "-999".
constexpr u32 kMaxHistoryNames = 1000;
constexpr size_t kCompareBlock = 65536;
// Temporaries named by process id and serial, as the platform's stale-temporary sweep recognises them.
constexpr const char* kTempSuffix = ".tmp.%lu.%u";
// A record's first two lines: its opening brace and its schema.
constexpr char kRecordHead[] = "  {\n    \"schema\": \"kivrel overlay capture v3\",\n";
// Skips the four characters of "  {\n", so it points into kRecordHead at the schema line itself.
constexpr const char* kSchemaLine = kRecordHead + 4;

// Everything a commit reads or changes beyond its own buffers, guarded by the commit lock: the capture
// path, the latest committed sequence and the durable history.
struct CaptureFileState {
    std::string path = "overlay_captures.json";
    // Sequence of the last commit that replaced the capture file. The test against it is >=, so 0
    // lets a commit of any sequence through.
    u64 latest_sequence = 0;
    bool history_enabled = false;
    std::string persist_dir;
    // Advances before anything is written, so an attempt that fails leaves a gap in the numbers of
    // the addendum.
    u32 history_sequence = 0;
    u64 last_signature = 0;
    // False until a digest has been stored in last_signature, so the first commit after a reset is
    // never taken for a repeat.
    bool signature_written = false;
    std::string game_id = "UNKNOWN";
    std::string addendum_path;
    std::string session;
    std::string held;  // the text of the held capture; empty when none is held
};

// Made once and never destroyed: a writer thread may still commit while the process ends.
std::mutex& s_commit_lock = *new std::mutex;
CaptureFileState& s_file = *new CaptureFileState;

// Bits are numbered from the low end of each 32-bit word: index 37 is bit 5 of word 1.
bool bit_set(const u32* bitmap, u32 index) { return (bitmap[index >> 5] >> (index & 31)) & 1; }

void append_hex_address(std::string* out, u32 value)
{
    // The text has a fixed length of 12: two quotes, "0x" and eight digits.
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08X\"", static_cast<unsigned>(value));
    out->append(text, 12);
}

// The words of [first_word, first_word + count) whose bit is set in `bitmap` (and in `also`, when given),
// as a list of addresses `segment` | offset.
void append_word_list(std::string* out, const u32* bitmap, const u32* also, u32 first_word, u32 count, u32 segment)
{
    // Works through the bitmap 32 bits at a time, so long empty stretches cost one test per bitmap
    // word.
    bool first = true;
    const u32 end = first_word + count;
    for (u32 w = first_word; w < end;) {
        u32 bits = bitmap[w >> 5];
        if (also)
            bits &= also[w >> 5];
        // Drops the bits below w, so the range may start in the middle of a bitmap word.
        bits >>= (w & 31);
        if (!bits) {
            // Moves on to the first bit of the next bitmap word: from w = 37, (37 | 31) + 1 is 64.
            w = (w | 31) + 1;
            continue;
        }
        // __builtin_ctz is undefined for 0, so the test for empty bits has to come first.
        const u32 skip = static_cast<u32>(__builtin_ctz(bits));
        w += skip;
        // The last bitmap word may also hold bits beyond the range; a set bit found there ends the
        // list.
        if (w >= end)
            break;
        if (!first)
            out->append(", ");
        first = false;
        // A word index becomes a byte offset by the shift: word 0x4000 with the KSEG0 segment
        // gives 0x80010000.
        append_hex_address(out, segment | (w << 2));
        w++;
    }
}

bool any_bit_in(const u32* bitmap, u32 first_word, u32 count)
{
    for (u32 w = first_word; w < first_word + count; w++)
        if (bit_set(bitmap, w))
            return true;
    return false;
}

void append_base64(std::string* out, const u8* p, size_t n)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t at = out->size();
    // Four characters for every three bytes begun: 4100 bytes give 1367 groups, 5468 characters.
    // The pointer below is taken after the resize because growing the string may move its storage.
    out->resize(at + (n + 2) / 3 * 4);
    char* o = out->data() + at;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const u32 v = (u32{p[i]} << 16) | (u32{p[i + 1]} << 8) | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes are left over: one gives two characters and "==", two give three characters
    // and "=".
    if (i < n) {
        const u32 v = (u32{p[i]} << 16) | (i + 1 < n ? u32{p[i + 1]} << 8 : 0u);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

void write_record(std::string* out, u32 start, u32 pages, const u32* dispatch_entry, const u32* dispatch_segments,
                  const u32* executed_pcs, const u8* ram, u32 ram_bytes)
{
    const u32 run_bytes = pages * kRecordPageBytes;
    // Runs end on page borders, so the guard is dropped only for a run that reaches the end of
    // RAM. With 2 MiB, a run ending at 0x200000 is past 0x1FFFFC and gets none, and the copy below
    // stays inside `ram`.
    const u32 guard = start + run_bytes <= ram_bytes - kGuardBytes ? kGuardBytes : 0;
    const u32 size = run_bytes + guard;
    // The lists cover the run alone: a bit set for the guard word belongs to the next page and is
    // not listed here.
    const u32 first_word = start >> 2, words = run_bytes >> 2;
    char line[64];
    out->append(kRecordHead);
    // Keeps the page-aligned offset within 8 MiB and places it in KSEG0.
    std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n",
                  static_cast<unsigned>((start & g_psx_ram_mask & 0x7FF000u) | 0x80000000u));
    out->append(line);
    std::snprintf(line, sizeof line, "    \"size\": %u,\n", static_cast<unsigned>(size));
    out->append(line);
    std::snprintf(line, sizeof line, "    \"guard_bytes\": %u,\n", static_cast<unsigned>(guard));
    out->append(line);
    out->append("    \"bytes_b64\": \"");
    append_base64(out, ram + start, size);
    out->append("\",\n    \"executed_pcs\": [");
    append_word_list(out, executed_pcs, nullptr, first_word, words, 0x80000000u);
    out->append("],\n    \"dispatch_entry_pcs\": [");
    append_word_list(out, dispatch_entry, nullptr, first_word, words, 0x80000000u);
    out->append("],\n    \"dispatch_entry_segments\": {\"kuseg\": [");
    // Length of one segment plane in u32 units: 65536 of them hold 2097152 bits, one for each word
    // of 8 MiB.
    const u32 plane_words = 2048 * 32;
    // Each segment list keeps the dispatch entries whose bit is also set in that segment's plane,
    // so an address can appear in several lists or in none.
    append_word_list(out, dispatch_entry, dispatch_segments, first_word, words, 0);
    out->append("], \"kseg0\": [");
    append_word_list(out, dispatch_entry, dispatch_segments + plane_words, first_word, words, 0x80000000u);
    out->append("], \"kseg1\": [");
    append_word_list(out, dispatch_entry, dispatch_segments + 2 * plane_words, first_word, words, 0xA0000000u);
    out->append("]},\n    \"function_entry_pcs\": [],\n    \"seeds\": [");
    // The seeds are the same list as dispatch_entry_pcs, written a second time.
    append_word_list(out, dispatch_entry, nullptr, first_word, words, 0x80000000u);
    out->append("]\n  }");
}

std::string capture_text(u32 page_words, const u32* executed_pages, const u32* dispatch_entry,
                         const u32* dispatch_segments, const u32* executed_pcs, const u8* ram)
{
    const u32 pages = page_words * 32;
    const u32 ram_bytes = pages * kRecordPageBytes;
    // The floor is rounded down to its page, raised to the end of the low window and then cut to
    // the size of RAM. That keeps the three windows in order and without overlap. With 512 pages
    // and a floor of 0x98000 they are pages 0 to 15, 16 to 151 and 152 to 511.
    u32 floor_page = g_overlay_region_floor >> kRecordPageShift;
    if (floor_page < kLowWindowPages)
        floor_page = kLowWindowPages;
    if (floor_page > pages)
        floor_page = pages;
    const u32 low_end = kLowWindowPages < pages ? kLowWindowPages : pages;
    std::string text = "[\n";
    bool first = true;
    // One `first` flag runs through the three calls, so separators come out right even when a
    // window has no records. A run that crosses a window border becomes two records.
    write_json_window(&text, 0, low_end, &first, executed_pages, dispatch_entry, dispatch_segments, executed_pcs, ram,
                      ram_bytes);
    write_json_window(&text, low_end, floor_page, &first, executed_pages, dispatch_entry, dispatch_segments,
                      executed_pcs, ram, ram_bytes);
    write_json_window(&text, floor_page, pages, &first, executed_pages, dispatch_entry, dispatch_segments, executed_pcs,
                      ram, ram_bytes);
    text += "\n]\n";
    return text;
}

// The records of a capture text as capture_text writes it, each without its separator.
std::vector<std::string_view> capture_records(const std::string& text)
{
    // The views returned point into `text`, which must stay alive and unchanged while they are
    // used.
    constexpr std::string_view head = kRecordHead;
    std::vector<std::string_view> records;
    const size_t end = text.size() - 3;  // "\n]\n"
    for (size_t at = text.find(head); at != std::string::npos && at < end;) {
        const size_t next = text.find(head, at + head.size());
        // Steps back over the separator, so that equal records compare equal wherever they stand
        // in a file.
        const size_t stop = next == std::string::npos ? end : next - 2;  // ",\n"
        records.emplace_back(text.data() + at, stop - at);
        at = next;
    }
    return records;
}

// A commit's own capture text followed by the records of the held capture that it does not hold itself.
std::string with_held_records(const std::string& own, const std::string& held)
{
    const std::vector<std::string_view> mine = capture_records(own);
    // Takes off the closing "\n]\n" so that records can be added; it is put back at the end.
    std::string text = own.substr(0, own.size() - 3);
    // Without records of its own the text is just "[\n", and the first held record must go in
    // without a separator.
    bool first = mine.empty();
    for (std::string_view record : capture_records(held)) {
        // Records are compared as whole texts: a held record for the same pages with one different
        // byte or address is kept beside the new one.
        if (std::find(mine.begin(), mine.end(), record) != mine.end())
            continue;
        if (!first)
            text += ",\n";
        first = false;
        text += record;
    }
    text += "\n]\n";
    return text;
}

std::string hex16(u64 value)
{
    // The width is fixed at 16 digits with leading zeros, so the names built from digests have
    // equal length.
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// Whether the regular file at `path` holds exactly `text`, compared a block at a time.
bool file_holds(const std::string& path, const std::string& text)
{
    FILE* f = platform_open_regular_file(path.c_str());
    if (!f)
        return false;
    std::vector<char> block(kCompareBlock);
    size_t at = 0;
    bool same = true;
    while (same) {
        const size_t n = std::fread(block.data(), 1, block.size(), f);
        if (n == 0) {
            // A read of nothing means the end or an error. The length test rejects a file that is
            // only the beginning of `text`.
            same = !std::ferror(f) && at == text.size();
            break;
        }
        // The length is tested first, so memcmp never reads past `text` and a longer file is
        // rejected. The subtraction cannot wrap, because `at` never passes the size while the
        // blocks match.
        same = n <= text.size() - at && std::memcmp(block.data(), text.data() + at, n) == 0;
        at += n;
    }
    std::fclose(f);
    return same;
}

bool write_whole(const std::string& path, const std::string& text, std::string* error)
{
    const psx::AtomicFilePart part{text.data(), text.size()};
    return psx::atomic_write_file_parts(path, &part, 1, kTempSuffix, error);
}

// Puts the capture into the history folder: the digest's name, or the first "-<n>" variant that is free
// or already holds these bytes (equal digests of different captures keep both). Returns the copy's path,
// empty on failure; `fresh` tells whether the capture is new to the history.
std::string commit_history_copy(const std::string& capture_path, const std::string& text, u64 digest, bool* fresh)
{
    *fresh = false;
    const std::string folder = capture_path + ".d";
    // After the first commit the folder normally exists, so EEXIST is no failure.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "kivrel: ERROR: additive capture history write failed: %s\n", folder.c_str());
        return {};
    }
    std::string name;
    for (u32 n = 0; n < kMaxHistoryNames; n++) {
        name = folder + "/" + hex16(digest) + (n ? "-" + std::to_string(n) : std::string()) + ".json";
        // A free name ends the search whichever way the write goes: success makes the capture
        // fresh, failure is reported without trying further names.
        if (platform_nothing_at(name.c_str())) {
            std::string error;
            if (write_whole(name, text, &error)) {
                *fresh = true;
                return name;
            }
            std::fprintf(stderr, "kivrel: ERROR: additive capture history write failed: %s\n", name.c_str());
            return {};
        }
        // The same capture committed again ends here: its existing copy is returned and `fresh`
        // stays false. Other bytes under this name lead to the next "-<n>".
        if (file_holds(name, text))
            return name;
    }
    // Every name is taken by other bytes or cannot be read: the folder is not usable.
    std::fprintf(stderr, "kivrel: ERROR: additive capture history write failed: %s\n", name.c_str());
    return {};
}

void say_capture(const std::string& text, const char* reason)
{
    u32 regions = 0;
    // Counts schema lines, one per record, so held records merged into the text are counted too.
    for (size_t at = text.find(kSchemaLine); at != std::string::npos; at = text.find(kSchemaLine, at + 1))
        regions++;
    if (regions == 0)
        return;  // all the code that ran was native: nothing to compile
    std::printf("kivrel: overlay capture: %u region%s of code written to %s (%s)\n", regions, regions == 1 ? "" : "s",
                s_file.path.c_str(), reason);
    std::fflush(stdout);
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string addendum_head(int version, const char* reason, u64 digest)
{
    // Leaves the object open after a comma; the caller adds the last member and the closing brace.
    std::string line = "{\"schema\":\"kivrel overlay capture addendum v" + std::to_string(version) + "\",\"game\":\"" +
                       s_file.game_id + "\",\"session\":\"" + s_file.session +
                       "\",\"sequence\":" + std::to_string(s_file.history_sequence) + ",\"reason\":\"" + reason +
                       "\",\"fnv64\":\"" + hex16(digest) + "\",";
    return line;
}

// The durable history of one commit, under the commit lock so that the history sequence follows the order
// of the lines in the addendum.
void commit_durable_history(const std::string& history_copy, const std::string& text, const char* reason, u64 digest)
{
    // Only the last recorded capture counts as a repeat: captures A, B, A give three lines.
    if (s_file.signature_written && digest == s_file.last_signature)
        return;
    s_file.history_sequence++;
    bool record_signature = true;
    std::string line;
    bool line_ok = true;
    if (!s_file.persist_dir.empty()) {
        char seq[16];
        std::snprintf(seq, sizeof seq, "%04u", static_cast<unsigned>(s_file.history_sequence));
        const std::string snapshot = s_file.persist_dir + "/" + s_file.game_id + "_" + s_file.session + "_" + seq +
                                     "_" + hex16(digest) + ".json";
        std::error_code ec;
        std::filesystem::create_directories(s_file.persist_dir, ec);
        std::string error;
        if (write_whole(snapshot, text, &error)) {
            // A version 2 line names the snapshot file; the version 1 line below carries the
            // capture itself.
            line = addendum_head(2, reason, digest) + "\"snapshot\":" + json_string(snapshot) + "}\n";
        } else {
            std::fprintf(stderr, "kivrel: failed to persist overlay capture snapshot %s\n", snapshot.c_str());
            // The next commit of the same capture tries to persist it again.
            record_signature = false;
        }
    }
    // Reached without a persist folder and also when the snapshot could not be written, so the
    // capture still gets into the addendum.
    if (line.empty()) {
        std::string captures, error;
        // Compacting drops the line breaks between the JSON tokens, which lets the whole capture
        // stand on one line of the addendum.
        line_ok = overlay_capture_read_compact(history_copy, &captures, &error);
        line = addendum_head(1, reason, digest) + "\"captures\":" + captures + "}\n";
    }
    std::string error;
    // When the history copy could not be read, the append is not tried, so no half-built line is
    // added. Returning before the signature is stored lets the next commit of this capture try
    // again.
    if (!line_ok || !psx::append_file_line(s_file.addendum_path, line, &error)) {
        std::fprintf(stderr, "kivrel: failed to append overlay capture history %s\n", s_file.addendum_path.c_str());
        return;
    }
    if (record_signature) {
        s_file.last_signature = digest;
        s_file.signature_written = true;
    }
}

}  // namespace

void overlay_capture_file_set_path(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_commit_lock);
    // Setting the same path again keeps the sequence, so an older commit still cannot replace a
    // newer file.
    if (path != s_file.path)
        s_file.latest_sequence = 0;
    s_file.path = path;
}

std::string overlay_capture_file_path()
{
    std::lock_guard<std::mutex> lock(s_commit_lock);
    return s_file.path;
}

u64 overlay_capture_digest(const void* data, size_t size)
{
    const u8* p = static_cast<const u8*>(data);
    u64 h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < size; i++) {
        // FNV-1a takes the XOR before the multiplication, and the product wraps modulo 2^64. Empty
        // input returns the basis.
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

void write_json_window(std::string* out, u32 first_page, u32 end_page, bool* first_record, const u32* executed_pages,
                       const u32* dispatch_entry, const u32* dispatch_segments, const u32* executed_pcs, const u8* ram,
                       u32 ram_bytes)
{
    u32 page = first_page;
    while (page < end_page) {
        if (!bit_set(executed_pages, page)) {
            page++;
            continue;
        }
        const u32 run_first = page;
        while (page < end_page && bit_set(executed_pages, page))
            page++;
        // `page` now stands one past the run. Pages 17 and 18 give a start of 0x11000 and 2048
        // words.
        const u32 start = run_first * kRecordPageBytes;
        const u32 words = (page - run_first) * (kRecordPageBytes / 4);
        // Tested before the separator is written, so a run that is left out leaves no stray comma.
        if (!any_bit_in(executed_pcs, start >> 2, words) && !any_bit_in(dispatch_entry, start >> 2, words))
            continue;
        if (!*first_record)
            out->append(",\n");
        *first_record = false;
        write_record(out, start, page - run_first, dispatch_entry, dispatch_segments, executed_pcs, ram, ram_bytes);
    }
}

u64 write_and_commit_snapshot(u32 page_words, const u32* executed_pages, const u32* dispatch_entry,
                              const u32* dispatch_segments, const u32* executed_pcs, const u8* ram, const char* reason,
                              u64 sequence, bool hold)
{
    if (!reason || !*reason)
        reason = "snapshot";
    // Built in memory: the same bytes go to the history copy and the capture file, each replaced whole.
    std::string text = capture_text(page_words, executed_pages, dispatch_entry, dispatch_segments, executed_pcs, ram);

    // Taken only after the text is built, so threads build their captures side by side and wait
    // just for the commit itself.
    std::lock_guard<std::mutex> lock(s_commit_lock);
    // The capture file is what the next compile reads: replacing it must not lose a capture no compile
    // was handed yet.
    if (!s_file.held.empty())
        text = with_held_records(text, s_file.held);
    // Taken after the merge with the held records, so the digest describes the bytes that are
    // written.
    const u64 digest = overlay_capture_digest(text.data(), text.size());
    // 0 is the failure value for callers, so a text that hashed to it could not be reported as
    // committed.
    if (digest == 0)
        return 0;
    bool fresh = false;
    const std::string history_copy = commit_history_copy(s_file.path, text, digest, &fresh);
    bool committed = !history_copy.empty();
    // Equal sequences pass, which lets a failed commit be retried under its own number. If 5 has
    // replaced the file, 4 goes to the history alone.
    if (sequence >= s_file.latest_sequence) {
        std::string error;
        if (write_whole(s_file.path, text, &error)) {
            s_file.latest_sequence = sequence;
            // A capture the history has not seen is news: one line (the same capture again says nothing).
            if (fresh && committed)
                say_capture(text, reason);
        } else {
            std::fprintf(stderr, "kivrel: ERROR: latest capture write failed: %s\n", s_file.path.c_str());
            // The compile command would read the old file under the new digest: not committed, so the
            // writer retries.
            committed = false;
        }
    }
    // Leaves before the durable history and the hold, so a failed commit changes neither.
    if (!committed)
        return 0;
    // A failure in here is printed but does not change the digest returned.
    if (s_file.history_enabled)
        commit_durable_history(history_copy, text, reason, digest);
    // Last, because the move empties `text`. Replacing the old held text loses nothing: its
    // records were merged into this one above.
    if (hold)
        s_file.held = std::move(text);
    return digest;
}

void overlay_capture_file_release()
{
    std::lock_guard<std::mutex> lock(s_commit_lock);
    // Swapping with a temporary gives the memory back, while clear() could keep the whole
    // capacity.
    std::string().swap(s_file.held);
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id)
{
    std::lock_guard<std::mutex> lock(s_commit_lock);
    s_file.history_sequence = 0;
    s_file.last_signature = 0;
    s_file.signature_written = false;
    s_file.persist_dir.clear();
    s_file.history_enabled = enabled != 0;
    // A null or empty id ends up as "UNKNOWN" below. The characters are limited because the id
    // becomes part of the snapshot file names and is put into the addendum unescaped.
    std::string id = game_id ? std::string(game_id).substr(0, 63) : std::string();
    for (char& c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            c = '_';
    s_file.game_id = id.empty() ? "UNKNOWN" : id;
    if (persist_dir && *persist_dir)
        s_file.persist_dir = persist_dir;
    // Accepts both kinds of slash: "sub/cap.json" gives "sub", a bare file name gives ".".
    const size_t sep = s_file.path.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? "." : s_file.path.substr(0, sep).substr(0, 511);
    s_file.addendum_path = folder + "/overlay_captures.addendum.jsonl";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The process id tells apart runs that start within the same second.
    s_file.session = std::string(stamp) + "-p" + std::to_string(static_cast<int>(getpid()));
    // The fields above are filled in even when history is off; only this message and the commits
    // look at the flag.
    if (s_file.history_enabled)
        std::printf("kivrel: durable overlay capture history enabled (%s%s%s)\n", s_file.addendum_path.c_str(),
                    s_file.persist_dir.empty() ? "" : "; immutable dir=", s_file.persist_dir.c_str());
}

bool overlay_capture_compact_json(const char* text, size_t size, std::string* out)
{
    out->clear();
    // The output is never longer than the input, so one reservation is enough.
    out->reserve(size);
    bool in_string = false;
    for (size_t i = 0; i < size; i++) {
        const char c = text[i];
        if (in_string) {
            out->push_back(c);
            // The byte after a backslash is copied without a look, so an escaped quote does not
            // end the string. A text that stops right after the backslash fails.
            if (c == '\\') {
                if (++i == size)
                    return false;
                out->push_back(text[i]);
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out->push_back(c);
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out->push_back(c);
        }
    }
    // On failure `out` still holds what was copied so far, so callers must go by the result.
    return !in_string;
}

bool overlay_capture_read_compact(const std::string& path, std::string* out, std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path.c_str(), &bytes, error))
        return false;
    if (!overlay_capture_compact_json(reinterpret_cast<const char*>(bytes.data()), bytes.size(), out)) {
        // `error` may be null as far as this message is concerned.
        if (error)
            *error = path + ": ends inside a string";
        return false;
    }
    return true;
}
