// How a debug request is read and a reply written. A request is one line: either one JSON object, whose
// top-level members are the arguments ({"cmd":"read_ram","id":7,"token":"...","addr":"0x80010000"}), or
// a bare command name. The object is parsed strictly, so a key written inside another value (a label, a
// path) is never taken for an argument. The handlers run on the emulation thread and write their whole
// reply through debug_server_send_fmt and debug_server_send_line before they return.
#pragma once

#include <cstddef>

#include "psx_types.h"

struct CardTxnRecord;

// One row of a command table: the command's name and its handler, called with the request id and the
// whole request line. A table ends with a row whose name is null.
struct DebugCommand {
    const char* name;
    void (*handler)(int id, const char* request);
};

// Adds a table to the commands the server looks up, after those added before (the first row of a name
// wins). The table must outlive the server; at most 48 tables are held, and false answers one more.
bool debug_server_add_commands(const DebugCommand* table);
// The row named `name`, searched in the order the tables were added; null when none is.
const DebugCommand* debug_command_find(const char* name);

// True when `request` is a line that opens an object and the object is well formed JSON with nothing but
// blanks behind it; a bare name (a line without "{") is no object and gives false with *is_object false.
bool debug_request_parse_ok(const char* request, bool* is_object);
// The command name of a request: the "cmd" member of an object, else a bare line's first 63 characters
// without trailing blanks and carriage returns. `out` holds at least 64 bytes.
void debug_request_command(const char* request, char* out, size_t size);
// The request id: the "id" member by the integer rule below, 0 without one (and for a bare line).
int debug_request_id(const char* request);

// The value of the top-level member `key` as text in `buf` (cut at size - 1 bytes): a string's content
// with its escapes decoded; any other value as written (an object or array as its raw JSON text), with a
// bare run of decimal digits rewritten as "0x%llX" of its value, so that a handler that reads the text as
// hexadecimal gets the decimal number that was written. Null when the member is absent or the request is
// no object.
char* json_get_str(const char* request, const char* key, char* buf, unsigned size);
// The member as an integer: a number, or a string holding one, read with strtol base 0 (0x hexadecimal,
// leading 0 octal) when it starts with a digit or a minus sign; otherwise, or when absent, `fallback`.
long json_get_int(const char* request, const char* key, long fallback);
// The member as a guest address: json_get_str's text read as hexadecimal (a "0x" prefix allowed). So a bare
// 4096, the string "1000" and the string "0x1000" all give 0x1000. False when the member is absent.
bool json_get_addr(const char* request, const char* key, u32* out);

// The line {"id":N,"ok":true}.
void send_ok(int id);
// The line {"id":N,"ok":false,"error":"<message>"}, the message escaped.
void send_error(int id, const char* message);
// Writes a JSON array of the words as "0x%08X" texts at `*pos` in `buf`, advancing `*pos`; words that no
// longer fit (16 bytes before the end) are left out.
void append_word_array(char* buf, size_t size, u64* pos, const u32* words, u32 count);
// Appends one memory-card transaction as a JSON object (in several lines); at most 256 bytes each way are
// listed, "bytes" gives the full count. `live` marks the transaction still being recorded.
void emit_card_txn_json(const CardTxnRecord& txn, bool live);
// The common arguments of the function-entry and function-exit dumps: "seq_lo", "seq_hi" (0 and 0 by
// default), "addr_lo", "addr_hi" (0 and 0xFFFFFFFF), "count" (256, clamped to 1..2,048).
void fn_dump_parse(const char* request, u64* seq_lo, u64* seq_hi, u32* addr_lo, u32* addr_hi, int* count);
// "lo,hi;lo,hi;..." (numbers base 0, blanks around separators) into `out`, each bound masked to its
// physical address: the count stored, 0 for an empty text, -1 for a syntax error (a high bound not above
// the low one included), -2 when more ranges follow than `capacity` holds.
int psx_debug_parse_trace_ranges(const char* text, u32 (*out)[2], int capacity);
