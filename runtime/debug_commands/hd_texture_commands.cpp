#include "debug_commands/hd_texture_commands.h"

#include <climits>
#include <string>

#include "debug/debug_server.h"
#include "gpu/gr_backend.h"
#include "hd_textures/hd_textures.h"
#include "platform/json_escape.h"

namespace {

constexpr size_t kRootChars = 8191;
constexpr size_t kDiagnosticChars = 4095;

// `text` as JSON string content, cut at `limit` characters but never inside an escape or a UTF-8
// sequence.
std::string json_text_cut(const char* text, size_t limit)
{
    std::string all;
    json_escape_append(&all, text ? text : "");
    size_t at = 0;
    while (at < all.size()) {
        const unsigned char c = static_cast<unsigned char>(all[at]);
        size_t n = 1;
        if (c == '\\')
            n = at + 1 < all.size() && all[at + 1] == 'u' ? 6 : 2;
        else if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        if (at + n > limit)
            break;
        at += n;
    }
    all.resize(at);
    return all;
}

const char* json_flag(u64 value) { return value ? "true" : "false"; }

const char* renderer_backend_name()
{
    const int kind = gr_backend();
    return kind == GR_OPENGL ? "opengl" : kind == GR_VULKAN ? "vulkan" : "software";
}

// Present in the request, whatever its value.
bool argument_given(const char* request, const char* key)
{
    char text[32];
    return json_get_str(request, key, text, sizeof text) != nullptr;
}

// A switch argument: -1 when absent, 2 (refused below) when it is no number.
long switch_argument(const char* request, const char* key)
{
    if (!argument_given(request, key))
        return -1;
    const long value = json_get_int(request, key, LONG_MIN);
    return value == LONG_MIN ? 2 : value;
}

// Switches what the arguments ask for; null on success, else the message for the reply. Every path here
// is the session's own folder: a client cannot name another.
const char* steer_session(const char* request, char* message, size_t size)
{
    const long replacements = switch_argument(request, "replacements");
    const long dump = switch_argument(request, "dump");
    if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
        return "replacements and dump must be 0 or 1";
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    if (!d.root || !*d.root)
        return "no texture pack is configured; enable the mod and click Play";
    if (replacements != -1) {
        const std::string root = d.root;  // the session that holds the text is replaced
        const int dumping = dump != -1 ? static_cast<int>(dump) : gpu_hd_textures_dump_enabled();
        if (!gpu_hd_textures_configure(root.c_str(), static_cast<int>(replacements), dumping, message, size))
            return message;
        return nullptr;
    }
    if (dump != -1)
        gpu_hd_textures_set_dump_enabled(static_cast<int>(dump));
    if (json_get_int(request, "reload", 0) != 0 && !gpu_hd_textures_reload(message, size))
        return message;
    return nullptr;
}

void handle_hd_textures(int id, const char* request)
{
    if (argument_given(request, "replacements") || argument_given(request, "dump") ||
        argument_given(request, "reload")) {
        char message[512] = {};
        if (const char* error = steer_session(request, message, sizeof message)) {
            send_error(id, error);
            return;
        }
    }
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
        "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
        "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
        "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
        "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
        "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, json_text_cut(d.root, kRootChars).c_str(), json_flag(d.active), json_flag(d.replacements),
        json_flag(d.dump), static_cast<int>(d.format), renderer_backend_name(), json_flag(gr_backend() == GR_OPENGL),
        ull{d.replacement_count}, ull{d.draw_queries}, ull{d.matched_draws}, ull{d.ready_draws}, ull{d.applied_draws},
        ull{d.dumped_textures}, ull{d.pending_dump_sources}, ull{d.composition_hits}, ull{d.composition_builds},
        ull{d.composition_pixels}, ull{d.gl_uploads}, ull{d.gl_evictions}, ull{d.decoded_images},
        ull{d.decode_evictions}, ull{d.decoded_bytes}, json_text_cut(d.diagnostic, kDiagnosticChars).c_str());
}

// The recorded uploads under one VRAM position, newest first: which texture a draw there would be
// matched against, and whether the pack holds its replacement. Never fails: without replacement, or
// with no upload there, the list is empty.
void handle_hd_uploads(int id, const char* request)
{
    static char s_uploads[16384];  // the reply is sent before the next request runs
    const long x = json_get_int(request, "x", 0);
    const long y = json_get_int(request, "y", 0);
    const int count =
        gpu_hd_textures_debug_uploads_at(static_cast<int>(x), static_cast<int>(y), s_uploads, sizeof s_uploads);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count, s_uploads);
}

const DebugCommand s_hd_texture_commands[] = {
    {"hd_textures", handle_hd_textures},
    {"hd_uploads", handle_hd_uploads},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* hd_texture_commands() { return s_hd_texture_commands; }
