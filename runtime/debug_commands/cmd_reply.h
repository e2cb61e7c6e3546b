// What the command files share to build a reply: formatted text appended to a growing line, the switch
// and range rules of the arguments, and bare file names in the debug folder.
#pragma once

#include <cstddef>
#include <string>

// Appends the formatted text to `out`.
void reply_appendf(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A flag as the JSON literal true or false.
inline const char* reply_bool(bool value) { return value ? "true" : "false"; }
// `value` held to [lo, hi].
long reply_clamp(long value, long lo, long hi);
// The switch argument `key`: 0 or 1, or -1 when it is absent or any other value (so a negative value or
// one above 1 switches nothing).
int reply_switch(const char* request, const char* key);
// Where a text a getter wrote ends in its buffer of `capacity` bytes: at the length it returned, at 0 for
// a negative length, and at the last byte when the length fills the buffer.
size_t reply_text_end(long returned, size_t capacity);

// A dump's arguments: "count" (default 1) and the folder's bare name "path" (required, cut to size - 1
// characters); false after answering "missing path".
bool reply_dump_arguments(int id, const char* request, long* count, char* name, unsigned size);

// `text` as JSON string content through the common escaper, one character at a time so that a cut never
// splits an escape or a UTF-8 sequence, at most `limit` characters. Control bytes become \u00XX, or
// (with `drop_controls`) are dropped, but for the line feed, which stays as \n.
std::string reply_escape_cut(const char* text, size_t limit, bool drop_controls);

// Room for a reply text of `size` bytes reserved up front, so that a ring walk fails before it lists
// anything; false when the memory is not there.
bool reply_reserve(std::string* out, size_t size);
// Two hexadecimal digits per byte (lowercase, or uppercase with `upper`).
void reply_append_hex(std::string* out, const unsigned char* bytes, size_t count, bool upper);
// The oldest sequence a ring of `capacity` records still holds after `total` were written.
inline unsigned long long reply_ring_oldest(unsigned long long total, unsigned long long capacity)
{
    return total > capacity ? total - capacity : 0;
}
// A ring walk's frame bounds: a negative bound is no bound, both inclusive, the frame read as signed.
inline bool reply_frame_in(unsigned frame, long lo, long hi)
{
    const long f = static_cast<int>(frame);
    return (lo < 0 || f >= lo) && (hi < 0 || f <= hi);
}

// Starts a ring walk's reply in `reply`: room for `size` bytes (false, with "oom" answered, when it is not
// there), then the head with the total and the oldest sequence a ring of `capacity` still holds.
bool reply_ring_head(int id, std::string* reply, size_t size, unsigned long long total, unsigned long long capacity);
// The first sequence of a window over the newest `count`, never older than the oldest held.
inline unsigned long long reply_window_start(unsigned long long total, unsigned long long count,
                                             unsigned long long oldest)
{
    return total > count && total - count > oldest ? total - count : oldest;
}
