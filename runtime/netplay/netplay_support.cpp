/*
 * Holds the decisions and user texts of netplay that need no running session: which BIOS a match
 * uses, what an end or a failed start is called, which transport applies, and which slot each seat
 * gets. The functions work from their arguments and constant tables and keep no state between
 * calls, so the same input gives the same answer. Texts go into the caller's buffer through
 * write_format, which cuts them to fit. The BIOS functions form a chain: reports are settled into
 * a verdict, and a refusal verdict is then turned into a message from the same reports.
 */
#include "netplay/netplay_support.h"

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "execution/bios_module.h"

namespace {

constexpr size_t kHostMax = 63;
constexpr size_t kSystemTextMax = 80;
constexpr unsigned kMaxSeats = 8;
constexpr int kMaxSlots = 32;

void write_format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Does nothing for a null buffer or a zero size, so callers needn't check. Otherwise the text is
// cut to the buffer and always terminated.
void write_format(char* buffer, size_t size, const char* format, ...)
{
    if (!buffer || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}

// A system error text worth showing: present, printable ASCII only, and short.
bool showable_system_text(const char* text)
{
    if (!text || !text[0])
        return false;
    size_t n = std::strlen(text);
    if (n > kSystemTextMax)
        return false;
    // Bytes above 0x7F are refused whether char is signed or not: they compare as negative in one
    // case and as above 0x7E in the other.
    for (size_t i = 0; i < n; i++)
        if (text[i] < 0x20 || text[i] > 0x7E)
            return false;
    return true;
}

// Returns -1 so that a failing check can store its code and return in one statement. The codes are
// those named by psx_ice_hub_map_error_text.
int fail_map(int* error, int code)
{
    if (error)
        *error = code;
    return -1;
}

}  // namespace

extern "C" {

// Kind 0 picks VideDOZU, kind 1 the shared dump with its CRC, and kind 2 refuses the match. A null
// or empty report list gives kind 0.
NetplayBiosVerdict netplay_bios_settle(const NetplayBiosReport* reports, int count)
{
    NetplayBiosVerdict verdict = {0, 0, -1, -1};
    if (!reports || count <= 0)
        return verdict;
    int reference = -1, first = -1, second = -1;
    bool agree = true, all_have_videdozu = true, some_vote_videdozu = false, some_vote_dump = false;
    for (int i = 0; i < count; i++) {
        const NetplayBiosReport& r = reports[i];
        if (!r.present || !r.has_dump || r.dump_crc == 0) {
            // Only the first obstacle is recorded, because agree is already false for later ones.
            // An unusable report sets first alone and leaves second at -1, which later selects the
            // general refusal text.
            if (agree)
                first = i;
            agree = false;
        } else if (reference < 0) {
            // The first usable dump becomes the one that the others are compared with.
            reference = i;
        } else if (r.dump_crc != reports[reference].dump_crc && agree) {
            // CRCs A, A, B give first 0 and second 2: the reference player and the first one who
            // differs from it.
            first = reference;
            second = i;
            agree = false;
        }
        if (r.present) {
            all_have_videdozu = all_have_videdozu && r.has_videdozu;
            some_vote_videdozu = some_vote_videdozu || r.videdozu_vote;
            // A player who votes for both counts as a VideDOZU vote only, and a dump vote without
            // a dump doesn't count.
            some_vote_dump = some_vote_dump || (r.dump_vote && !r.videdozu_vote && r.has_dump);
        }
    }
    if (agree) {
        // With equal dumps, VideDOZU is chosen only if someone votes for it, nobody votes for the
        // dump alone, and every present player has it. In all other cases the dump wins.
        if (some_vote_dump || !some_vote_videdozu || !all_have_videdozu) {
            verdict.kind = 1;
            // The reference is valid here: agree can stay true only if every report was usable,
            // and there is at least one.
            verdict.crc = reports[reference].dump_crc;
        }
    } else if (!all_have_videdozu) {
        // The dumps can't be shared and VideDOZU isn't available to everyone, so nothing is left
        // to play on. When everyone has it, the verdict stays at kind 0 whatever the votes.
        verdict.kind = 2;
        verdict.first = first;
        verdict.second = second;
    }
    return verdict;
}

const char* netplay_bios_token(int kind) { return kind == 0 ? "videdozu" : kind == 1 ? "scph1001" : ""; }

void netplay_bios_format_crc(u32 crc, char* buffer, size_t size)
{
    // Zero stands for "no dump" and is written as an empty string, which netplay_bios_parse_crc
    // reads back as 0.
    if (crc == 0)
        write_format(buffer, size, "%s", "");
    else
        write_format(buffer, size, "%08x", crc);
}

u32 netplay_bios_parse_crc(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    // Exactly eight digits are required, so 1234567 and 0x123456 both give 0. The loop stops at
    // the terminator, which is no hex digit, and so never reads past a short string.
    for (int i = 0; i < 8; i++)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return 0;
    u32 value = 0;
    std::from_chars(text, text + 8, value, 16);
    // Only blanks and line ends may follow, so a ninth digit makes the whole text invalid instead
    // of being dropped.
    for (text += 8; *text; text++)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return 0;
    return value;
}

// A CRC that isn't in the table of known images is still shown, as its eight digits.
void netplay_bios_describe_crc(u32 crc, char* buffer, size_t size)
{
    for (int i = 0; i < psx_known_bios_image_count; i++)
        if (psx_known_bios_images[i].crc32 == crc) {
            write_format(buffer, size, "%s", psx_known_bios_images[i].label);
            return;
        }
    write_format(buffer, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict, const NetplayBiosReport* reports, int count,
                                   char* buffer, size_t size)
{
    // Clears the buffer first, so a null verdict or one of another kind leaves an empty text, not
    // old contents.
    write_format(buffer, size, "%s", "");
    if (!verdict || verdict->kind != 2)
        return;
    // Both indices come from the verdict and are checked against this list before they are used.
    // The -1 left by an unusable report fails the test and leads to the general message.
    bool two_players =
        reports && verdict->first >= 0 && verdict->first < count && verdict->second >= 0 && verdict->second < count;
    if (!two_players) {
        write_format(buffer, size, "%s",
                     "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
                     "VideDOZU.");
        return;
    }
    char a[32], b[32];
    netplay_bios_describe_crc(reports[verdict->first].dump_crc, a, sizeof a);
    netplay_bios_describe_crc(reports[verdict->second].dump_crc, b, sizeof b);
    write_format(buffer, size,
                 "Players use different BIOS images (%s and %s), and not everyone has VideDOZU. Use the same BIOS "
                 "dump.",
                 a, b);
}

const char* netplay_exit_reason_text(const char* reason)
{
    static const struct {
        const char* code;
        const char* text;
    } kReasons[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    };
    // Returns a constant string that the caller must not free, or null for a code without an
    // entry. Reasons where the player ended the session have none.
    if (!reason)
        return nullptr;
    for (const auto& r : kReasons)
        if (!std::strcmp(reason, r.code))
            return r.text;
    return nullptr;
}

void netplay_start_failure_text(int code, int library_present, const char* listen_address, const char* peer_address,
                                int stage, int system_error, const char* system_error_text, char* buffer, size_t size)
{
    write_format(buffer, size, "%s", "");
    const char* listen = listen_address ? listen_address : "";
    const char* peer = peer_address ? peer_address : "";
    char host[kHostMax + 1] = "", port[64] = "";
    // Splits at the last colon, so colons inside the host part stay with the host. ":7777" gives
    // port 7777 and the host 0.0.0.0. Without a colon, or with a host over 63 characters, both
    // parts stay empty.
    if (const char* colon = std::strrchr(listen, ':')) {
        size_t host_len = static_cast<size_t>(colon - listen);
        if (host_len <= kHostMax) {
            std::memcpy(host, listen, host_len);
            host[host_len] = '\0';
            std::snprintf(port, sizeof port, "%s", colon + 1);
            if (!host[0])
                std::snprintf(host, sizeof host, "%s", "0.0.0.0");
        }
    }
    // Large enough for the longest case: the fixed words, an 11-character number and 80 characters
    // of system text make 108, plus the terminator.
    char detail[112];
    if (showable_system_text(system_error_text))
        std::snprintf(detail, sizeof detail, "(system error %d: %s)", system_error, system_error_text);
    else
        std::snprintf(detail, sizeof detail, "(system error %d)", system_error);

    // Comes before the other cases, so without the library the code, stage and system error don't
    // affect the text.
    if (!library_present) {
        write_format(buffer, size, "%s", "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3 && stage == 1) {
        // These number lists match kinds 2 and 1 of bind_error_kind, while the third case calls
        // that function. A number added in one place has to be added in the other to keep text and
        // kind in step.
        if (system_error == 13 || system_error == 10013)
            write_format(buffer, size,
                         "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system "
                         "does not allow this port. Choose another port and start again.",
                         port, host, system_error);
        else if (system_error == 48 || system_error == 98 || system_error == 10048)
            write_format(buffer, size,
                         "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                         "operating system holds that port. Choose another port and start again.",
                         port, host, system_error);
        else if (bind_error_kind(system_error) == 3)
            write_format(buffer, size,
                         "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                         "computer's addresses. Check the listen address and start again.",
                         host, system_error);
        else
            write_format(buffer, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, detail);
    } else if (code == -3 && stage == 3) {
        write_format(buffer, size, "Netplay could not open a network socket %s.", detail);
    } else if (code == -3 && stage == 2) {
        write_format(buffer, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                     listen);
    } else if (code == -3 && stage == 4) {
        write_format(buffer, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                     peer);
    } else if (code == -3) {
        // Catches code -3 with a stage not handled above, so it has to stay behind the four stage
        // tests.
        write_format(buffer, size, "Netplay could not start its connection on %.60s.", listen);
    } else if (code == -4) {
        write_format(buffer, size, "%s", "Netplay could not start the online connection.");
    } else {
        write_format(buffer, size, "Netplay could not start (code %d).", code);
    }
}

// Kind 1 is a port already held, 2 a port that the system doesn't allow, 3 an address that isn't
// this computer's, and 0 any other error.
int bind_error_kind(int system_error)
{
    switch (system_error) {
    case 48:
    case 98:
    case 10048:
        return 1;
    case 13:
    case 10013:
        return 2;
    case 49:
    case 99:
    case 10049:
        return 3;
    default:
        return 0;
    }
}

int netplay_boot_mismatch_final(u32 first_ms, u32 now_ms, u32 window_ms)
{
    // A first_ms of 0 means that no mismatch is running. The unsigned difference survives a wrap
    // of the clock: from 0xFFFFFF00 to 0x00000B00 it is 3,072 ms, which passes a window of 3,000.
    return first_ms != 0 && static_cast<u32>(now_ms - first_ms) >= window_ms ? 1 : 0;
}

// Returns the transport to use, or -1 when the combination can't be served. The tests run in
// priority order: with transport 1 and only f set the result is 1, but setting a as well gives 2,
// and a with transport 2 gives -1.
int psx_transport_decide(int transport, int a, int b, int c, int d, int e, int f)
{
    if (a && transport != 2 && f)
        return 2;
    if (a)
        return -1;
    if (b || transport == 2)
        return 0;
    // Either c or d needs e to be set. Without it the call is refused here and never reaches the
    // transport 1 test below.
    if ((c || d) && e)
        return 0;
    if (c || d)
        return -1;
    if (transport == 1 && f)
        return 1;
    return 0;
}

// Gives each seat a session slot from 1 upwards. Slot 0 is never handed out, and every other slot
// must be filled, so success takes exactly slot_count - 1 seats. With three slots, offset set and
// seats 1 and 0, slots_out becomes 2 and 1. On a failure slots_out may already be partly written.
int psx_ice_hub_map_seats(const int* slot_ids, int match_by_id, int slot_count, int offset, const int* seats,
                          unsigned seat_count, int* slots_out, int* error)
{
    if (error)
        *error = 0;
    if (slot_count < 2 || slot_count > kMaxSlots || seat_count == 0 || seat_count > kMaxSeats || !seats || !slots_out ||
        (match_by_id && !slot_ids))
        return fail_map(error, 1);
    bool taken[kMaxSlots] = {};
    for (unsigned i = 0; i < seat_count; i++) {
        int seat = seats[i];
        if (seat < 0)
            return fail_map(error, 2);
        // Compares with the earlier seats, so a repeated seat is reported as error 3 before a slot
        // is looked up for it.
        for (unsigned j = 0; j < i; j++)
            if (seats[j] == seat)
                return fail_map(error, 3);
        long long slot = -1;
        if (match_by_id) {
            // The search starts at 1 to pass over slot 0 and stops at the first match, so the
            // lowest slot wins if an id occurs twice.
            for (int j = 1; j < slot_count && slot < 0; j++)
                if (slot_ids[j] == seat)
                    slot = j;
            if (slot < 0)
                return fail_map(error, 2);
        } else {
            // Widened before the addition, so the largest int seat plus the offset can't overflow
            // and is refused by the range test.
            slot = static_cast<long long>(seat) + (offset ? 1 : 0);
            // Without the offset, seat 0 would land on slot 0 and is refused as a seat that holds
            // no slot.
            if (slot == 0 || slot >= slot_count)
                return fail_map(error, 2);
        }
        if (taken[slot])
            return fail_map(error, 3);
        taken[slot] = true;
        slots_out[i] = static_cast<int>(slot);
    }
    // Runs after all seats are placed, since only then is it known which slots stayed empty.
    for (int j = 1; j < slot_count; j++)
        if (!taken[j])
            return fail_map(error, 4);
    return 0;
}

const char* psx_ice_hub_map_error_text(unsigned error)
{
    switch (error) {
    case 0:
        return "ok";
    case 1:
        return "bad arguments";
    case 2:
        return "a connected seat holds no session slot";
    case 3:
        return "two connections for one seat";
    case 4:
        return "a session slot has no connection";
    default:
        return "unknown";
    }
}

}  // extern "C"
