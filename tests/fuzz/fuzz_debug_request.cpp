// A debug request line from the fuzzer: the strict reader of the request object, the argument readers, the
// command name and id, the trace-range parser and the JSON escaper of reply texts; and the same bytes as a
// connection file another program left in the folder, whose port is read back before publishing.
#include <cstring>
#include <string>

#include "debug/debug_access.h"
#include "debug/debug_request.h"
#include "platform/json_escape.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // The server hands a handler at most 8,191 bytes, NUL-terminated; the fuzzer's bytes may hold a NUL.
    const std::string line(reinterpret_cast<const char*>(data), size < 8191 ? size : 8191);
    const char* request = line.c_str();
    bool object = false;
    (void)debug_request_parse_ok(request, &object);
    char name[64];
    debug_request_command(request, name, sizeof name);
    (void)debug_request_id(request);
    char value[256];
    for (const char* key : {"cmd", "token", "addr", "id", "n", ""}) {
        (void)json_get_str(request, key, value, sizeof value);
        (void)json_get_str(request, key, value, 1);
        (void)json_get_int(request, key, -1);
        u32 addr = 0;
        (void)json_get_addr(request, key, &addr);
    }
    u64 seq_lo, seq_hi;
    u32 addr_lo, addr_hi;
    int count;
    fn_dump_parse(request, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    u32 ranges[4][2];
    (void)psx_debug_parse_trace_ranges(request, ranges, 4);
    char words[48];
    u64 pos = 0;
    const u32 some[3] = {1, 2, 3};
    append_word_array(words, sizeof words, &pos, some, 3);
    std::string escaped;
    json_escape_append(&escaped, line);
    const std::string file(reinterpret_cast<const char*>(data), size);
    if (debug_access_file_port(file) > 65535)
        __builtin_trap();
    return 0;
}

}  // namespace KV_TEST_FILE
