#include "debug/debug_request.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_server.h"
#include "devices/memcard_protocol.h"
#include "platform/json_escape.h"
#include "psx_hex.h"

namespace {

// Deeper nesting than any tool sends is refused rather than followed, so the reader's recursion is bounded.
constexpr int kMaxDepth = 32;
constexpr int kMaxTables = 48;

const DebugCommand* s_tables[kMaxTables];
int s_table_count = 0;

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

// `p` at the opening quote; on success `p` is behind the closing one.
bool scan_string(const char*& p)
{
    ++p;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            ++p;
            return true;
        }
        if (c < 0x20)  // the end of the text or a raw control byte
            return false;
        if (c == '\\') {
            ++p;
            if (*p == 'u') {
                for (int i = 1; i <= 4; ++i)
                    if (psx_hex_digit(p[i]) < 0)
                        return false;
                p += 5;
                continue;
            }
            if (!std::strchr("\"\\/bfnrt", *p) || !*p)
                return false;
        }
        ++p;
    }
}

bool scan_digits(const char*& p)
{
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    return true;
}

bool scan_number(const char*& p)
{
    if (*p == '-')
        ++p;
    if (*p == '0')
        ++p;
    else if (!scan_digits(p))
        return false;
    if (*p == '.' && (++p, !scan_digits(p)))
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!scan_digits(p))
            return false;
    }
    return true;
}

bool scan_value(const char*& p, int depth);

// `p` at the opening brace or bracket.
bool scan_container(const char*& p, int depth)
{
    const char close = *p == '{' ? '}' : ']';
    const bool object = close == '}';
    if (depth >= kMaxDepth)
        return false;
    p = skip_blanks(p + 1);
    if (*p == close) {
        ++p;
        return true;
    }
    for (;;) {
        if (object) {
            if (*p != '"' || !scan_string(p))
                return false;
            p = skip_blanks(p);
            if (*p != ':')
                return false;
            p = skip_blanks(p + 1);
        }
        if (!scan_value(p, depth + 1))
            return false;
        p = skip_blanks(p);
        if (*p == close) {
            ++p;
            return true;
        }
        if (*p != ',')
            return false;
        p = skip_blanks(p + 1);
    }
}

bool scan_value(const char*& p, int depth)
{
    switch (*p) {
    case '"':
        return scan_string(p);
    case '{':
    case '[':
        return scan_container(p, depth);
    case 't':
        return std::strncmp(p, "true", 4) == 0 && (p += 4, true);
    case 'f':
        return std::strncmp(p, "false", 5) == 0 && (p += 5, true);
    case 'n':
        return std::strncmp(p, "null", 4) == 0 && (p += 4, true);
    default:
        return scan_number(p);
    }
}

void append_utf8(std::string* out, unsigned cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

unsigned read_hex4(const char* p)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 4 | static_cast<unsigned>(psx_hex_digit(p[i]));
    return v;
}

// The content of a string already checked by scan_string: `p` behind the opening quote.
std::string decode_string(const char* p)
{
    std::string out;
    while (*p != '"') {
        if (*p != '\\') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        const char c = *p++;
        switch (c) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            unsigned cp = read_hex4(p);
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && p[0] == '\\' && p[1] == 'u') {
                const unsigned low = read_hex4(p + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
            }
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xFFFD;  // a lone half of a pair stands for no character
            append_utf8(&out, cp);
            break;
        }
        default:
            out.push_back(c);
            break;  // the quote, the backslash and the slash stand for themselves
        }
    }
    return out;
}

struct Member {
    const char* value = nullptr;  // its first character
    const char* end = nullptr;    // behind its last
};

// Walks a request that opens an object: true when the whole line is one well formed object. With a key,
// the first top-level member of that name is returned in `found` (its value is null when there is none).
bool walk_request(const char* request, const char* key, Member* found)
{
    const char* p = skip_blanks(request);
    if (*p != '{')
        return false;
    if (found)
        *found = Member{};
    p = skip_blanks(p + 1);
    bool ok = true;
    if (*p == '}') {
        ++p;
    } else {
        for (;;) {
            const char* key_at = p;
            if (*p != '"' || !scan_string(p)) {
                ok = false;
                break;
            }
            p = skip_blanks(p);
            if (*p != ':') {
                ok = false;
                break;
            }
            p = skip_blanks(p + 1);
            const char* value_at = p;
            if (!scan_value(p, 1)) {
                ok = false;
                break;
            }
            if (found && key && !found->value && decode_string(key_at + 1) == key)
                *found = Member{value_at, p};
            p = skip_blanks(p);
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',') {
                ok = false;
                break;
            }
            p = skip_blanks(p + 1);
        }
    }
    return ok && *skip_blanks(p) == '\0';
}

// The member `key` of a well formed request object; false when it is absent or the request is no object.
bool find_member(const char* request, const char* key, Member* out)
{
    return request && key && walk_request(request, key, out) && out->value;
}

void copy_cut(char* buf, unsigned size, const char* text, size_t length)
{
    if (size == 0)
        return;
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
}

// Reads "lo,hi" with blanks around the separator: false on a syntax error (and *error set).
bool read_range_bound(const char*& p, u32* out)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '-' || !std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFul)
        return false;
    *out = static_cast<u32>(v) & 0x1FFFFFFF;
    p = end;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return true;
}

}  // namespace

bool debug_server_add_commands(const DebugCommand* table)
{
    if (!table || s_table_count >= kMaxTables)
        return false;
    s_tables[s_table_count++] = table;
    return true;
}

const DebugCommand* debug_command_find(const char* name)
{
    for (int t = 0; t < s_table_count; ++t)
        for (const DebugCommand* row = s_tables[t]; row->name; ++row)
            if (std::strcmp(row->name, name) == 0)
                return row;
    return nullptr;
}

bool debug_request_parse_ok(const char* request, bool* is_object)
{
    const bool object = request && *skip_blanks(request) == '{';
    if (is_object)
        *is_object = object;
    return object && walk_request(request, nullptr, nullptr);
}

void debug_request_command(const char* request, char* out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (!request)
        return;
    if (json_get_str(request, "cmd", out, static_cast<unsigned>(size < 64 ? size : 64)))
        return;
    size_t n = std::strlen(request);
    if (n > 63)
        n = 63;
    if (n > size - 1)
        n = size - 1;
    while (n > 0 && (request[n - 1] == ' ' || request[n - 1] == '\t' || request[n - 1] == '\r'))
        --n;
    std::memcpy(out, request, n);
    out[n] = '\0';
}

int debug_request_id(const char* request) { return static_cast<int>(json_get_int(request, "id", 0)); }

char* json_get_str(const char* request, const char* key, char* buf, unsigned size)
{
    Member m;
    if (!buf || size == 0 || !find_member(request, key, &m))
        return nullptr;
    if (*m.value == '"') {
        const std::string text = decode_string(m.value + 1);
        copy_cut(buf, size, text.data(), text.size());
        return buf;
    }
    const size_t length = static_cast<size_t>(m.end - m.value);
    bool digits = length > 0;
    for (const char* c = m.value; c < m.end; ++c)
        digits = digits && *c >= '0' && *c <= '9';
    if (digits) {
        // A bare decimal reaches the handlers as hexadecimal text of the same value.
        char text[24];
        errno = 0;
        const unsigned long long v = std::strtoull(std::string(m.value, length).c_str(), nullptr, 10);
        std::snprintf(text, sizeof text, "0x%llX", errno == ERANGE ? ~0ull : v);
        copy_cut(buf, size, text, std::strlen(text));
        return buf;
    }
    copy_cut(buf, size, m.value, length);
    return buf;
}

long json_get_int(const char* request, const char* key, long fallback)
{
    Member m;
    if (!find_member(request, key, &m))
        return fallback;
    std::string text = *m.value == '"' ? decode_string(m.value + 1) : std::string(m.value, m.end);
    if (text.empty() || (text[0] != '-' && !std::isdigit(static_cast<unsigned char>(text[0]))))
        return fallback;
    return std::strtol(text.c_str(), nullptr, 0);
}

bool json_get_addr(const char* request, const char* key, u32* out)
{
    char text[32];
    if (!json_get_str(request, key, text, sizeof text))
        return false;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (out)
        *out = static_cast<u32>(std::strtoul(p, nullptr, 16));
    return true;
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void send_error(int id, const char* message)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":%s}", id, json_quoted(message ? message : "").c_str());
}

void append_word_array(char* buf, size_t size, u64* pos, const u32* words, u32 count)
{
    auto put = [&](const char* piece) {
        if (*pos >= size)
            return;
        const int n = std::snprintf(buf + *pos, static_cast<size_t>(size - *pos), "%s", piece);
        if (n > 0)
            *pos = *pos + static_cast<u64>(n) < size ? *pos + static_cast<u64>(n) : size - 1;
    };
    put("[");
    for (u32 i = 0; i < count && size >= 16 && *pos < size - 16; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "%s\"0x%08X\"", i ? "," : "", words[i]);
        put(word);
    }
    put("]");
}

void emit_card_txn_json(const CardTxnRecord& txn, bool live)
{
    static const char* const kReasons[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                           "abort_slot", "abort_bad_cmd", "abort_other"};
    const char* reason = txn.end_reason < 7 ? kReasons[txn.end_reason] : "unknown";
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
        txn.txn_seq, txn.slot, txn.cmd, static_cast<unsigned>(static_cast<u16>(txn.sector)), txn.bytes, txn.acks,
        txn.start_byte_seq, txn.end_byte_seq, txn.start_func, txn.end_func, reason, txn.terminal_state,
        live ? "true" : "false");
    const unsigned n = txn.bytes < 256 ? txn.bytes : 256;
    for (int side = 0; side < 2; ++side) {
        const u8* bytes = side ? txn.rx : txn.tx;
        for (unsigned i = 0; i < n; ++i) {
            if (i)
                debug_server_send_line(",");
            debug_server_send_fmt("\"0x%02X\"", bytes[i]);
        }
        debug_server_send_line(side ? "]}" : "],\"rx\":[");
    }
}

void fn_dump_parse(const char* request, u64* seq_lo, u64* seq_hi, u32* addr_lo, u32* addr_hi, int* count)
{
    *seq_lo = 0;
    *seq_hi = 0;
    *addr_lo = 0;
    *addr_hi = 0xFFFFFFFF;
    char text[32];
    if (json_get_str(request, "seq_lo", text, sizeof text))
        *seq_lo = std::strtoull(text, nullptr, 0);
    if (json_get_str(request, "seq_hi", text, sizeof text))
        *seq_hi = std::strtoull(text, nullptr, 0);
    json_get_addr(request, "addr_lo", addr_lo);
    json_get_addr(request, "addr_hi", addr_hi);
    const long n = json_get_int(request, "count", 256);
    *count = static_cast<int>(n < 1 ? 1 : n > 2048 ? 2048 : n);
}

int psx_debug_parse_trace_ranges(const char* text, u32 (*out)[2], int capacity)
{
    if (!text || !out || capacity < 0)
        return -1;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!*p)
        return 0;
    int count = 0;
    for (;;) {
        u32 lo = 0, hi = 0;
        if (!read_range_bound(p, &lo) || *p++ != ',' || !read_range_bound(p, &hi) || hi <= lo)
            return -1;
        if (count >= capacity)
            return -2;
        out[count][0] = lo;
        out[count][1] = hi;
        ++count;
        if (!*p)
            return count;
        if (*p++ != ';')
            return -1;
    }
}
