// The decisions and user-facing texts of online play that need no session engine: which BIOS every player
// of a match boots, the text forms of a BIOS CRC-32, why a match ended, why netplay failed to start, what
// a socket bind error means, when a boot mismatch ends a match, a transport decision and the mapping of a
// hub's connected seats onto session slots. Stateless; any thread. Every writer into a buffer writes
// nothing for a null buffer or a size of 0 and never more than the size (the text is cut, terminated).
#pragma once

#include <cstddef>

#include "psx_types.h"

extern "C" {

// One player's BIOS report.
struct NetplayBiosReport {
    u32 present;        // the player sent a report (zero: a build that sends none)
    u32 has_videdozu;   // the player has the VideDOZU image
    u32 has_dump;       // the player has a usable retail dump for this game
    u32 videdozu_vote;  // the player asks for VideDOZU
    u32 dump_crc;       // CRC-32 of the dump; 0 counts as none
    u32 dump_vote;      // the player asks for its dump
};

// The settled choice.
struct NetplayBiosVerdict {
    i32 kind;    // 0 VideDOZU, 1 the retail dump of `crc`, 2 refused
    u32 crc;     // kind 1 only, else 0
    i32 first;   // a refusal: the first player of the conflict; else -1
    i32 second;  // a refusal over two different dumps: the second player; else -1
};

NetplayBiosVerdict netplay_bios_settle(const NetplayBiosReport* reports, int count);
// "videdozu" for 0, "scph1001" for 1, "" otherwise.
const char* netplay_bios_token(int kind);
// Eight lower-case hexadecimal digits, or "" for 0.
void netplay_bios_format_crc(u32 crc, char* buffer, size_t size);
// Exactly eight hexadecimal digits after optional blanks, followed only by white space; 0 otherwise.
u32 netplay_bios_parse_crc(const char* text);
// The retail model that has this CRC ("SCPH-1001"), else "BIOS %08x".
void netplay_bios_describe_crc(u32 crc, char* buffer, size_t size);
// The refusal text of a kind-2 verdict; "" for any other.
void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict, const NetplayBiosReport* reports, int count,
                                   char* buffer, size_t size);

// Why a match ended, for a reason code; null for an unknown code or null.
const char* netplay_exit_reason_text(const char* reason);
// Why netplay failed to start. `stage`: 1 opening the UDP port, 2 reading the listen address, 3 creating
// the socket, 4 the peer address.
void netplay_start_failure_text(int code, int library_present, const char* listen_address, const char* peer_address,
                                int stage, int system_error, const char* system_error_text, char* buffer, size_t size);
// 1 address in use, 2 access denied, 3 address not available, 0 anything else.
int bind_error_kind(int system_error);
// 1 once a mismatch that began at `first_ms` (0: none) has lasted `window_ms`; wrapping clocks count on.
int netplay_boot_mismatch_final(u32 first_ms, u32 now_ms, u32 window_ms);

// A transport decision: -1, 0, 1 or 2. `transport` is 1 for ICE and 2 for LAN, as the netplay
// configuration holds it; nothing in this system calls it.
int psx_transport_decide(int transport, int a, int b, int c, int d, int e, int f);

// Gives every connected seat a session slot in 1..slot_count-1 (slot 0 is the hub's). 0 with the slots
// written, one per seat; -1 with the error code in `error` (1 bad arguments, 2 a seat without a slot, 3
// two connections for one seat, 4 a slot without a connection).
int psx_ice_hub_map_seats(const int* slot_ids, int match_by_id, int slot_count, int offset, const int* seats,
                          unsigned seat_count, int* slots_out, int* error);
const char* psx_ice_hub_map_error_text(unsigned error);

}  // extern "C"
