// Head-mounted display output as a tool reads it: the OpenXR interface's statistics, views, input and
// hands, its enable and recenter, and the stereo eye pairs that render passes produce, with their dump.
#include <cstring>
#include <string>

#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "framegen/openxr_stats.h"
#include "gpu/renderer_stereo.h"
#include "mods/mod_input.h"
#include "psx_mod_render.h"

namespace {

using ull = unsigned long long;

// A text of the back end as reply text: empty when null, escaped otherwise.
std::string text_of(const char* text, const char* none = "")
{
    // The fallback is escaped and cut like any other text. The result is a temporary string:
    // callers use its c_str() inside the same call expression, and keeping that pointer longer
    // would leave it dangling.
    return reply_escape_cut(text ? text : none, 384, false);
}

// Also serves as the answer of openxr_control, so a change to these fields shows in both commands.
void handle_openxr_stats(int id, const char*)
{
    // The zero initialiser means that a field the interface does not fill reads as 0, or as null
    // for the text pointers, which text_of accepts.
    PsxOpenxrStats s{};
    psx_openxr_stats(&s);
    // The runtime's name is an inline text: read it only up to the end of its array.
    const std::string runtime(s.runtime, strnlen(s.runtime, sizeof s.runtime));
    std::string reply;
    // This half of the object ends in a comma and the next append carries on from it, so neither
    // is valid JSON alone. A null stage reads "off", while a null failure text reads as empty.
    reply_appendf(
        &reply,
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\","
        "\"last_failure\":\"%s\",\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,"
        "\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu,\"session_generation\":%llu,"
        "\"submitted_session_generation\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
        text_of(s.stage, "off").c_str(), text_of(runtime.c_str()).c_str(), text_of(s.last_failure).c_str(),
        s.last_failure_result, ull{s.view_flags}, ull{s.waits}, ull{s.submitted}, ull{s.empty}, ull{s.failures},
        ull{s.session_generation}, ull{s.submitted_session_generation}, ull{s.predicted_time},
        static_cast<double>(s.ipd_m), static_cast<double>(s.origin_up_dot));
    // The arguments follow the keys strictly by position. The 64-bit counters are widened to match
    // %llu, and swapchain_format is signed, so it is printed with %lld.
    reply_appendf(&reply,
                  "\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,\"units_per_meter\":%.6f,\"gl_version\":%llu,"
                  "\"min_gl_version\":%llu,\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,"
                  "\"quad_submitted\":%llu,\"submitted_source\":%u,\"native_submitted\":%llu,"
                  "\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
                  "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
                  "\"surface_failures\":%llu}",
                  s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter, ull{s.gl_version},
                  ull{s.min_gl_version}, ull{s.max_gl_version}, static_cast<long long>(s.swapchain_format),
                  s.submitted_layer, ull{s.quad_submitted}, s.submitted_source, ull{s.native_submitted},
                  ull{s.submitted_native_frame}, s.quad_distance_m, s.quad_width_m, s.quad_height_m, ull{s.losses},
                  s.submitted_surfaces, ull{s.surface_uploads}, ull{s.surface_failures});
    debug_server_send_line(reply.c_str());
}

// Applies the requested changes and then answers with the statistics, so the client sees the state
// after them in the same reply. With neither argument it behaves as openxr_stats.
void handle_openxr_control(int id, const char* request)
{
    // The recenter comes first and is not undone: it has taken effect even when the enable below
    // is refused and the client gets an error.
    if (json_get_int(request, "recenter", 0) != 0)
        psx_mod_openxr_recenter();
    // The default of -1 means "leave as it is". Zero asks for off and any positive number for on,
    // and a refusal of either is answered with the error in place of the statistics.
    const long enable = json_get_int(request, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0)) {
        send_error(id, "OpenXR enable refused (not compiled or rendering)");
        return;
    }
    handle_openxr_stats(id, request);
}

void handle_openxr_views(int id, const char*)
{
    // Both eyes are printed from this one snapshot, so their poses and the submitted pair belong
    // to the same read.
    PsxOpenxrStats s{};
    psx_openxr_stats(&s);
    // The reply goes out in pieces: this one opens the "eyes" array, the loop adds two objects,
    // and the last piece closes both levels. Nothing in between may return early.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                          "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                          id, ull{s.predicted_time}, ull{s.submitted_pair_id}, ull{s.submitted_guest_cycle},
                          ull{s.submitted_predicted_time});
    for (int eye = 0; eye < 2; ++eye) {
        const PsxOpenxrEyePose& p = s.eye[eye];
        const PsxOpenxrEyeTransform& t = s.eye_transform[eye];
        // Position, orientation and field of view are printed as floating-point numbers. Rotation,
        // translation and projection are raw integers without conversion; by their key names, 4096
        // stands for 1.0 in the rotation and 65536 in the projection.
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],"
            "\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}",
            eye ? "," : "", eye, double{p.position[0]}, double{p.position[1]}, double{p.position[2]},
            double{p.orientation[0]}, double{p.orientation[1]}, double{p.orientation[2]}, double{p.orientation[3]},
            double{p.fov[0]}, double{p.fov[1]}, double{p.fov[2]}, double{p.fov[3]}, t.rotation[0], t.rotation[1],
            t.rotation[2], t.rotation[3], t.rotation[4], t.rotation[5], t.rotation[6], t.rotation[7], t.rotation[8],
            t.translation[0], t.translation[1], t.translation[2], t.projection[0], t.projection[1], t.projection[2],
            t.projection[3]);
    }
    debug_server_send_fmt("]}");
}

// Shows one snapshot of the controllers, with two-element arrays indexed by hand.
void handle_openxr_input(int id, const char*)
{
    PsxOpenxrInput in{};
    psx_openxr_input_snapshot(&in);
    // The four stick values lie flat in the snapshot and are grouped in pairs here, stick[0] and
    // stick[1] first. p1_source is not part of the snapshot: it is asked separately for controller
    // 0 and reduced to 0 or 1.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
        "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
        "\"p1_source\":%d}",
        id, ull{in.sequence}, in.synthetic, in.focused, in.active[0], in.active[1], double{in.stick[0]},
        double{in.stick[1]}, double{in.stick[2]}, double{in.stick[3]}, double{in.trigger[0]}, double{in.trigger[1]},
        double{in.squeeze[0]}, double{in.squeeze[1]}, in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0],
        in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0], in.buttons_active[1],
        mod_controller_source_present(0) ? 1 : 0);
}

void handle_openxr_hands(int id, const char*)
{
    PsxOpenxrHands h{};
    // The structure states its own size before it is handed over. The zero initialiser would
    // otherwise leave that field at 0.
    h.size = sizeof h;
    // Here a failed read is reported as an error, unlike the statistics and input commands, whose
    // calls give no result to test.
    if (!psx_openxr_hands(&h)) {
        send_error(id, "hand snapshot unavailable");
        return;
    }
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                  "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
                  "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
                  id, ull{h.sequence}, h.synthetic, h.focused, h.origin_valid, ull{h.predicted_time}, h.age_ms,
                  h.origin_position[0], h.origin_position[1], h.origin_position[2], h.origin_orientation[0],
                  h.origin_orientation[1], h.origin_orientation[2], h.origin_orientation[3]);
    // The four poses lie flat, two for each hand, and the reply nests them as [[0,1],[2,3]]. Hand
    // 1 with k 0 reads pose[2].
    for (int hand = 0; hand < 2; ++hand) {
        reply += hand ? ",[" : "[";
        for (int k = 0; k < 2; ++k) {
            const PsxOpenxrHandPose& p = h.pose[hand * 2 + k];
            reply_appendf(&reply,
                          "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                          "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                          k ? "," : "", p.active, p.flags, double{p.position[0]}, double{p.position[1]},
                          double{p.position[2]}, double{p.orientation[0]}, double{p.orientation[1]},
                          double{p.orientation[2]}, double{p.orientation[3]});
        }
        reply += "]";
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// Joins three sources: the capture records and the published pair from the renderer, and the pass
// statistics from render_stereo_get_stats. They are read one after another, so their counters need
// not describe exactly the same moment. The capture list is built first, because it is the part
// that can fail.
void handle_stereo_stats(int id, const char*)
{
    constexpr size_t kCapturesText = 32768;
    GlStereoCaptureRecord captures[kGlStereoDumpMax] = {};
    const unsigned n = g_renderer_stereo->stereo_capture_records(captures, kGlStereoDumpMax);
    std::string list = "[";
    // The index is held below the array size as well as below n, so a returned count larger than
    // the array cannot lead to a read past its end.
    for (unsigned i = 0; i < n && i < static_cast<unsigned>(kGlStereoDumpMax); ++i) {
        const GlStereoCaptureRecord& c = captures[i];
        std::string entry;
        // The eye numbers are constants, 0 for left and 1 for right, and view_offset lists the
        // left view first to match them.
        reply_appendf(&entry,
                      "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
                      "\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                      i ? "," : "", ull{c.pair_id}, ull{c.guest_cycle}, c.width, c.height, c.left_view[0],
                      c.left_view[1], c.left_view[2], c.right_view[0], c.right_view[1], c.right_view[2]);
        // The limit covers the list with two bytes to spare, one of which the closing bracket
        // takes. A list of 32,700 bytes and an entry of 67 come to 32,769 and are refused. The
        // client then gets an error and not a shortened list that could pass for a complete one.
        if (list.size() + entry.size() + 2 > kCapturesText) {
            send_error(id, "capture metadata response overflow");
            return;
        }
        list += entry;
    }
    list += "]";
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    GlStereoDiag pub{};
    g_renderer_stereo->stereo_diag(&pub);
    std::string reply;
    // This format stops right after the key "shed_streak", and the next append starts with its
    // value. The two calls must stay adjacent and in this order. The eye hashes are sent as
    // 16-digit hex strings, since many JSON readers keep only 53 bits of a number exactly.
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,"
                  "\"shed\":%llu,\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,"
                  "\"eye_cycles\":[%llu,%llu],\"eye_hashes\":[\"%016llx\",\"%016llx\"],"
                  "\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,\"last_failure\":\"%s\","
                  "\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
                  "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":",
                  id, ull{s.attempts}, ull{s.pairs}, ull{s.refused}, ull{s.failed}, ull{s.shed},
                  static_cast<unsigned>(psx_mod_render_stereo_status()), ull{s.last_pair_id}, ull{s.last_guest_cycle},
                  ull{s.eye_cycles[0]}, ull{s.eye_cycles[1]}, ull{s.eye_hashes[0]}, ull{s.eye_hashes[1]},
                  s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1],
                  s.eye_view[1][2], s.last_eye, text_of(s.last_failure).c_str(), ull{s.last_failed_attempt},
                  s.last_failed_eye, text_of(s.last_failed_reason).c_str(), ull{s.retained_pair_id}, s.shedding);
    // The capture list goes in unescaped because it is already JSON. Passing it through text_of
    // would escape its quotes and cut it at 384 characters.
    reply_appendf(
        &reply,
        "%llu,\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,"
        "\"budget_ms\":%.3f,\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,"
        "\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,"
        "\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
        "\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":%s}",
        ull{s.shed_streak}, s.shed_streak_ms, ull{s.shed_streak_max}, ull{s.stale_frames}, ull{s.budget_resets},
        s.budget_ms, s.budget_source, ull{s.checkpoint_saves}, ull{s.checkpoint_reuses}, ull{s.checkpoint_ram_bytes},
        ull{s.last_pair_age_ms}, s.last_pair_ms, s.avg_pair_ms, static_cast<unsigned>(pub.valid), ull{pub.pair_id},
        ull{pub.guest_cycle}, static_cast<unsigned>(pub.width), static_cast<unsigned>(pub.height),
        static_cast<unsigned>(pub.staged_mask), static_cast<unsigned>(pub.mode), ull{pub.presents}, list.c_str());
    debug_server_send_line(reply.c_str());
}

// Checks run from the cheapest to the one with an effect: arguments, then count, then the folder.
// Nothing is armed until all three have passed.
void handle_stereo_dump(int id, const char* request)
{
    long count = 0;
    char name[400];
    // A failure is not answered at this point; the helper receives the id along with the request.
    if (!reply_dump_arguments(id, request, &count, name, sizeof name))
        return;
    // The upper bound comes from kGlStereoDumpMax, but the message spells out 100, so a change to
    // the constant needs the text changed as well. The check also makes the later casts to int
    // lossless.
    if (count < 1 || count > kGlStereoDumpMax) {
        send_error(id, "count must be 1..100");
        return;
    }
    // The folder is a bare name that the dump makes inside the debug folder, never a path of the client's.
    std::string folder, error;
    // The folder's full path comes back in `folder`, and only that is handed to the renderer. On
    // failure the reason in `error` becomes the reply.
    if (!debug_output_folder(name, &folder, &error)) {
        send_error(id, error.c_str());
        return;
    }
    // The reply confirms the number of pairs that was armed. It carries no word on whether an
    // image has been written.
    g_renderer_stereo->stereo_dump_arm(folder.c_str(), static_cast<int>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, static_cast<int>(count));
}

// The null row ends the table, as the accessor below returns no length. Rows added after it would
// not be seen by a reader that stops there.
const DebugCommand s_stereo_commands[] = {
    {"openxr_stats", handle_openxr_stats}, {"openxr_control", handle_openxr_control},
    {"openxr_views", handle_openxr_views}, {"openxr_input", handle_openxr_input},
    {"openxr_hands", handle_openxr_hands}, {"stereo_stats", handle_stereo_stats},
    {"stereo_dump", handle_stereo_dump},   {nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const DebugCommand* cmd_stereo_commands() { return s_stereo_commands; }
