// The inspection commands of guest memory, VRAM and code, the renderer's rings, reports and switches,
// the render passes, stereo and OpenXR, each request run as the server runs it once the token is checked:
// their clamps and refusals, and (on the OpenGL back end over Mesa) what the card copy holds and what the
// switches change in the renderer and in the window's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_tables.h"
#include "debug_commands/command_run.h"
#include "framegen/transaction.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_look.h"
#include "gpu/renderer_present.h"
#include "gpu/vram.h"
#include "mods/func_override.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The raw JSON text of member `key` of a reply: a number, a string with its quotes, an array or object.
std::string value_of(const std::string& reply, const std::string& key)
{
    const std::string tag = "\"" + key + "\":";
    const size_t at = reply.find(tag);
    if (at == std::string::npos)
        return "(absent)";
    size_t end = at + tag.size();
    int depth = 0;
    bool quoted = false;
    for (; end < reply.size(); ++end) {
        const char c = reply[end];
        if (quoted) {
            if (c == '\\')
                ++end;
            else if (c == '"')
                quoted = false;
            if (!quoted && depth == 0) {
                ++end;
                break;
            }
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}') {
            if (depth == 0)
                break;
            if (--depth == 0) {
                ++end;
                break;
            }
        } else if (c == ',' && depth == 0)
            break;
    }
    return reply.substr(at + tag.size(), end - at - tag.size());
}

int count_of(const std::string& text, const std::string& word)
{
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

class GlCommands : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_test_window())
            GTEST_SKIP() << "no OpenGL window here";
        ASSERT_TRUE(gl_scene_start(1));
    }
    void TearDown() override
    {
        gl_test_stop();
        gpu_scene_reset();
    }
};

// ---- guest memory, VRAM and code ----

TEST(MemoryCommands, WordCountsClampAndDeviceRegistersAreReadThroughTheBus)
{
    const struct {
        const char* args;
        int words;
    } cases[] = {
        {R"(,"addr":"80010000","count":0)", 1},
        {R"(,"addr":"80010000","count":-5)", 1},
        {R"(,"addr":"80010000","count":1000)", 256},
        {R"(,"addr":"80010000")", 16},
    };
    for (const auto& c : cases) {
        const std::string reply = command_run("mem_words", c.args);
        EXPECT_EQ(count_of(value_of(reply, "words"), "\"0x"), c.words) << c.args << ": " << reply;
    }
    EXPECT_EQ(command_run("mem_words"), "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n");
    // An odd address and a run past the top of the address space are read, not refused.
    EXPECT_EQ(count_of(value_of(command_run("mem_words", R"(,"addr":"80010002","count":2)"), "words"), "\"0x"), 2);
    EXPECT_EQ(count_of(value_of(command_run("mem_words", R"(,"addr":"FFFFFFF8","count":4)"), "words"), "\"0x"), 4);

    ram[0x10000] = 0x78, ram[0x10001] = 0x56, ram[0x10002] = 0x34, ram[0x10003] = 0x12;
    EXPECT_EQ(command_run("mem_words", R"(,"addr":"0x80010000","count":1)"),
              "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"words\":[\"0x12345678\"]}\n");
    // The interrupt status is a device register: read_ram leaves it out, this reads it as the guest does.
    i_stat = 0x5;
    EXPECT_EQ(value_of(command_run("mem_words", R"(,"addr":"1F801070","count":1)"), "words"), "[\"0x00000005\"]");
    i_stat = 0;
}

TEST(MemoryCommands, VramPeekFillsOutsideWithZerosAndTheCardRefusesWithoutGl)
{
    gpu_scene_reset();
    for (int x = 1016; x < 1024; ++x)
        vram[3 * 1024 + x] = static_cast<u16>(0xA000 + x);
    EXPECT_EQ(value_of(command_run("vram_peek", R"(,"x":1020,"y":3,"w":8)"), "hex"),
              "\"a3fca3fda3fea3ff0000000000000000\"");
    const std::string clamped = command_run("vram_peek", R"(,"x":-2,"w":0,"h":500)");
    EXPECT_EQ(value_of(clamped, "w"), "1");
    EXPECT_EQ(value_of(clamped, "h"), "128");
    EXPECT_EQ(value_of(clamped, "x"), "-2") << "the position is echoed as requested";
    EXPECT_EQ(value_of(clamped, "hex").size(), 2u + 4 * 128);

    EXPECT_EQ(command_run("gl_fbo_peek"),
              "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(command_run("gl_vram_diff"), "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
}

TEST(MemoryCommands, NoOverridesAnswerCountZeroAndTheBlessCountersAreAllListed)
{
    func_override_clear_for_tests();
    EXPECT_EQ(command_run("func_override"), "{\"id\":7,\"ok\":true,\"count\":0,\"overrides\":[]}\n");
    const std::string bless = command_run("kernel_bless");
    for (const char* key :
         {"entries", "clean", "mismatch", "native_hits", "verifies", "invalidations", "patch_ranges", "patch_skips"})
        EXPECT_NE(value_of(bless, key), "(absent)") << key << ": " << bless;
}

// ---- rings and reports ----

TEST(RendererRings, CoherenceWalksClampToTheNewestAndFramesFilter)
{
    for (int i = 0; i < 9000; ++i)
        g_renderer_coherence->coh_push(GL_COH_FILL, i % 1024, 0, i % 1024, 0);
    const u64 total = g_renderer_coherence->coh_total();
    const struct {
        const char* args;
        int events;
    } cases[] = {
        {R"(,"n":0)", 1},
        {R"(,"n":1)", 1},
        {R"(,"n":100000)", 8192},
        {"", 200},
    };
    for (const auto& c : cases) {
        const std::string reply = command_run("gl_coh_ring", c.args);
        EXPECT_EQ(count_of(reply, "\"fill\""), c.events) << c.args;
        EXPECT_EQ(value_of(reply, "total"), std::to_string(total)) << c.args;
    }
    const std::string newest = command_run("gl_coh_ring", R"(,"n":1)");
    EXPECT_NE(newest.find("[" + std::to_string(total - 1) + ","), std::string::npos) << newest;
    const std::string later = command_run("gl_coh_ring", R"(,"frame_min":4000000000)");
    EXPECT_EQ(later, "{\"id\":7,\"ok\":true,\"total\":" + std::to_string(total) + ",\"events\":[]}\n");
}

// The rings and the sites count from the program's start: a fresh process shows them empty.
TEST(RendererRings, TheEmptyTimelineAndItsFrameWindow)
{
    if (!test_in_fresh_process())
        return;
    EXPECT_EQ(command_run("gpu_timeline"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"frames\":[0,0],\"events\":[],\"truncated\":false}\n");
    EXPECT_EQ(command_run("gpu_timeline", R"(,"from":10,"to":5)"), "{\"id\":7,\"ok\":false,\"error\":\"to < from\"}\n");
    EXPECT_EQ(value_of(command_run("gpu_timeline", R"(,"from":-3,"to":2)"), "ok"), "true");
    EXPECT_EQ(value_of(command_run("present_ring"), "events").substr(0, 1), "[");
    EXPECT_EQ(value_of(command_run("gl_present_ring", R"(,"n":-4)"), "ok"), "true");
}

TEST(RendererRings, TheFrameTraceEmbedsTheExportAndEchoesTheFormat)
{
    const std::string csv = command_run("frame_trace", R"(,"format":"csv","max":-2)");
    EXPECT_EQ(value_of(csv, "format"), "\"csv\"") << csv;
    EXPECT_EQ(value_of(csv, "max"), "0") << csv;
    EXPECT_NE(value_of(csv, "trace").find("\"records\":["), std::string::npos) << "the JSON export: " << csv;
    const std::string chrome = command_run("frame_trace", R"(,"format":"chrome")");
    EXPECT_NE(value_of(chrome, "trace").find("\"traceEvents\""), std::string::npos) << chrome;
    EXPECT_EQ(value_of(chrome, "max"), "240");
    bool is_object = false;
    EXPECT_TRUE(debug_request_parse_ok(chrome.c_str(), &is_object)) << chrome;
}

TEST(RendererReports, TheEmptyAggregateAnswersItsErrorAndNoFlushLeavesEmptySites)
{
    if (!test_in_fresh_process())
        return;
    EXPECT_EQ(command_run("frame_perf"), "{\"id\":7,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries "
                                         "unavailable, or no GL frames yet)\"}\n");
    EXPECT_EQ(command_run("batch_sites"), "{\"id\":7,\"ok\":true,\"tex\":[],\"flat\":[]}\n");
    const std::string interp = command_run("gl_interp");
    EXPECT_EQ(value_of(interp, "enabled"), "0") << interp;
    EXPECT_EQ(value_of(interp, "source"), "\"vblank\"") << interp;
}

// ---- on the OpenGL back end ----

TEST_F(GlCommands, TheCardCopyRefusesOutsideVramAndTheDiffFindsAMirrorOnlyWrite)
{
    gr_fill_rect(1016, 0, 8, 1, 0x1234);
    EXPECT_EQ(command_run("gl_fbo_peek", R"(,"x":1020,"w":8)"),
              "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    const std::string peek = command_run("gl_fbo_peek", R"(,"x":1020,"w":4)");
    EXPECT_EQ(value_of(peek, "hex"), "\"1234123412341234\"") << peek;
    EXPECT_EQ(value_of(peek, "pending"), "[0,0,0,0,0]") << peek;

    // Reading makes the mirror agree with the card; then only the mirror changes.
    for (int x = 0; x < 1024; ++x)
        gr_vram_read(x, 0);
    const std::string equal = command_run("gl_vram_diff");
    EXPECT_EQ(value_of(equal, "mismatches"), "0") << equal;
    EXPECT_EQ(value_of(equal, "bbox"), "[1024,512,-1,-1]") << equal;
    EXPECT_EQ(value_of(equal, "samples_xy_fbo_cpu"), "[]") << equal;
    for (int y = 20; y < 22; ++y)
        for (int x = 100; x < 104; ++x)
            vram[y * 1024 + x] = 0x7FFF;
    const std::string diff = command_run("gl_vram_diff");
    EXPECT_EQ(value_of(diff, "mismatches"), "8") << diff;
    EXPECT_EQ(value_of(diff, "bbox"), "[100,20,103,21]") << diff;
    EXPECT_EQ(value_of(diff, "samples_xy_fbo_cpu"), "[[100,20,\"0x0000\",\"0x7FFF\"]]") << diff;
}

// ---- switches ----

TEST_F(GlCommands, SwitchesNormaliseTheirValuesAndReportWithoutAnArgument)
{
    struct Case {
        const char* cmd;
        const char* args;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"post_aa", R"(,"mode":5)", "mode", "0"},
        {"post_aa", R"(,"mode":2)", "mode", "2"},
        {"post_aa", "", "mode", "2"},
        {"post_aa", R"(,"mode":-1)", "gpu_us", "0.0"},
        {"dithering", R"(,"mode":2)", "mode", "2"},
        {"dithering", R"(,"mode":3)", "mode", "0"},
        {"gl_ws_ablate", R"(,"mode":2)", "mode", "2"},
        {"gl_ws_ablate", R"(,"mode":4)", "mode", "0"},
        {"texture_lod", R"(,"mode":1,"aniso":4)", "aniso", "4"},
        {"texture_lod", R"(,"aniso":64)", "aniso", "16"},
        {"texture_lod", "", "mode", "1"},
        {"texture_lod", R"(,"aniso":0)", "aniso", "1"},
        {"texture_lod", R"(,"mode":0)", "aniso", "1"},
        {"accurate_blending", R"(,"on":7)", "on", "1"},
        {"accurate_blending", "", "on", "1"},
        {"accurate_blending", R"(,"on":0)", "on", "0"},
        {"fmv_chroma", R"(,"on":1)", "on", "1"},
        {"fmv_chroma", R"(,"on":0)", "on", "0"},
        {"gl_wide_fast", R"(,"on":0)", "on", "0"},
        {"gl_wide_fast", R"(,"on":3)", "on", "1"},
        {"gl_texwin_batch", R"(,"on":1)", "on", "1"},
        {"gl_texwin_batch", R"(,"on":0)", "on", "0"},
        {"texture_filter", R"(,"mode":1)", "mode", "1"},
        {"texture_filter", "", "mode", "1"},
        {"texture_filter", R"(,"mode":0)", "mode", "0"},
        {"bloom", R"(,"strength":1.5,"threshold":0.25)", "strength", "1.500"},
        {"bloom", R"(,"strength":2.5)", "strength", "1.500"},
        {"bloom", R"(,"threshold":0)", "threshold", "0.250"},
        {"bloom", "", "strength", "1.500"},
        {"bloom", R"(,"strength":0)", "strength", "0.000"},
    };
    for (const Case& c : cases) {
        const std::string reply = command_run(c.cmd, c.args);
        EXPECT_EQ(value_of(reply, c.key), c.want) << c.cmd << c.args << ": " << reply;
    }
    // The replies read the renderer's own state.
    EXPECT_EQ(g_renderer_look->post_aa(), 2);
    EXPECT_EQ(g_renderer_look->dithering(), 0);
    EXPECT_EQ(g_renderer_look->anisotropy(), 1);
    EXPECT_EQ(g_renderer_look->texture_lod(), 0);
    EXPECT_EQ(g_renderer_look->get_bloom(), 0.0f);
    g_renderer_look->set_post_aa(0);
    g_renderer_look->set_texture_lod(0, 1);
}

TEST_F(GlCommands, PostShaderPathsOutsideTheAllowedPlacesAreRefusedAndTheChainStays)
{
    const std::string loaded = command_run("post_shader", R"(,"path":"fxaa")");
    EXPECT_EQ(value_of(loaded, "loaded"), "1") << loaded;
    for (const char* path : {"/etc/passwd", "../settings.toml", "sub/chain.pfx"}) {
        const std::string args = std::string(",\"path\":\"") + path + "\"";
        EXPECT_EQ(command_run("post_shader", args), "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n") << path;
    }
    const std::string after = command_run("post_shader");
    EXPECT_EQ(value_of(after, "loaded"), "1") << after;
    EXPECT_EQ(value_of(after, "path"), "\"fxaa\"") << after;
    g_renderer_look->set_post_shader(nullptr);
}

// Bloom switched through the server changes the window's picture, and switched off again restores it.
TEST_F(GlCommands, BloomThroughTheServerIsSeenInTheWindow)
{
    constexpr int kW = 320, kH = 240;
    GpuPorts gpu;
    gpu.boot();
    ASSERT_TRUE(gl_scene_start(1));
    gpu_reset_state(0);
    ASSERT_NE(gl_test_present_window(kW, kH), nullptr);
    g_renderer_present->set_display_aspect(4, 3);
    show_test_display(gpu, false);
    gpu.gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u});
    auto draw_and_present = [&] {
        gpu.gp0({0x02000000u, gp0_xy(0, 0), gp0_xy(320, 240)});
        gpu.gp0({0xE1000020u, 0x62A0A0A0u, gp0_xy(120, 80), gp0_xy(80, 80)});
        gpu.gp0(0xE1000000u);
        g_renderer_present->invalidate_present();
        g_renderer_present->present_vram(0, 0, kW, kH, 0, 0);
        return gl_test_window_rgb(kW, kH);
    };
    EXPECT_EQ(value_of(command_run("bloom", R"(,"strength":0)"), "strength"), "0.000");
    const std::vector<u8> plain = draw_and_present();
    EXPECT_EQ(value_of(command_run("bloom", R"(,"strength":2)"), "strength"), "2.000");
    const std::vector<u8> bloomed = draw_and_present();
    EXPECT_NE(plain, bloomed) << "bloom drew nothing";
    EXPECT_EQ(value_of(command_run("bloom", R"(,"strength":0)"), "strength"), "0.000");
    EXPECT_EQ(draw_and_present(), plain);
    gl_test_present_window_done();
}

// ---- render passes ----

TEST(RenderPassCommands, NoPassYetReportsZerosAndTheSwitchesTakeEffect)
{
    const std::string stats = command_run("render_pass_stats");
    bool is_object = false;
    EXPECT_TRUE(debug_request_parse_ok(stats.c_str(), &is_object)) << stats;
    EXPECT_EQ(value_of(stats, "last_failure"), "null") << stats;
    EXPECT_EQ(value_of(stats, "last_abort_detail"), "\"\"") << stats;
    EXPECT_EQ(value_of(stats, "span_fail"),
              "{\"reason\":0,\"pc\":\"0x00000000\",\"start\":\"0x00000000\",\"stop\":\"0x00000000\",\"ra\":"
              "\"0x00000000\",\"after\":\"0x00000000\",\"insns\":0}");
    for (const char* key : {"plans", "passes", "aborted", "promotions", "image_textures", "journaled"})
        EXPECT_EQ(value_of(stats, key), "0") << key;
    EXPECT_EQ(value_of(stats, "status"), "1") << "no GL context: the renderer cannot draw passes";
    EXPECT_EQ(value_of(stats, "local_status"), "4") << "local views run only in netplay";
    EXPECT_EQ(value_of(value_of(stats, "admission"), "budget_ms"), "0.000");

    // Without a context the renderer's own unavailability comes first; the refusal is seen on the card
    // (GlCommands.TheRefusalSwitchStopsStereoPairs).
    EXPECT_EQ(command_run("render_pass_refuse"), "{\"id\":7,\"ok\":true,\"on\":1,\"status\":1}\n")
        << "without \"on\" the refusal is switched on";
    EXPECT_EQ(command_run("render_pass_refuse", R"(,"on":0)"), "{\"id\":7,\"ok\":true,\"on\":0,\"status\":1}\n");
    EXPECT_EQ(command_run("synth_recurse"),
              "{\"id\":7,\"ok\":false,\"error\":\"synth_recurse does nothing in this build\"}\n")
        << "a command with nothing to run says so";
}

TEST_F(GlCommands, TheRefusalSwitchStopsStereoPairs)
{
    const std::string ready = value_of(command_run("stereo_stats"), "status");
    ASSERT_EQ(ready, "0") << "the card can draw eye pairs";
    EXPECT_EQ(command_run("render_pass_refuse"), "{\"id\":7,\"ok\":true,\"on\":1,\"status\":1}\n")
        << "plain passes also need interpolation, which is off";
    EXPECT_EQ(value_of(command_run("stereo_stats"), "status"), "2") << "the renderer refuses them while it is on";
    command_run("render_pass_refuse", R"(,"on":0)");
    EXPECT_EQ(value_of(command_run("stereo_stats"), "status"), "0");
}

TEST(RenderPassCommands, ARefusedAttemptIsTheLastFailureWithItsTextsEscaped)
{
    transaction_refuse_outside("bad \"rect\"\\", RP_KIND_PLAIN);
    const std::string stats = command_run("render_pass_stats");
    bool is_object = false;
    EXPECT_TRUE(debug_request_parse_ok(stats.c_str(), &is_object)) << stats;
    EXPECT_EQ(value_of(stats, "argument_refused"), "1");
    const std::string failure = value_of(stats, "last_failure");
    EXPECT_EQ(value_of(failure, "reason"), "\"bad \\\"rect\\\"\\\\\"") << failure;
    EXPECT_EQ(value_of(failure, "status"), "1") << "the status the refusal found: no GL context";
    EXPECT_EQ(value_of(value_of(failure, "gl"), "reason"), "\"\"") << "no GL begin was tried";
    render_pass_reset_session();
    EXPECT_EQ(value_of(command_run("render_pass_stats"), "last_failure"), "null") << "a new session forgets it";
}

TEST(RenderPassCommands, AbortDetailsAreEscapedAndNeverCutInsideAnEscape)
{
    EXPECT_EQ(render_pass_escape_detail("a\"b\\c\td"), "a\\\"b\\\\c\\u0009d");
    EXPECT_EQ(render_pass_escape_detail(""), "");
    const std::string tabs(400, '\t');
    const std::string cut = render_pass_escape_detail(tabs.c_str());
    EXPECT_EQ(cut.size(), 1146u) << "191 whole escapes of six characters fit within 1,151";
    EXPECT_EQ(cut.substr(cut.size() - 6), "\\u0009");
}

TEST(RenderPassCommands, DumpFoldersAreBareNamesMadeInTheDebugFolder)
{
    TempDir writable;
    debug_output_set_folder(writable.path().c_str());
    const std::string outside = writable.file("elsewhere");
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory_symlink(outside, writable.file("debug_link"));
    std::filesystem::create_directories(writable.file("debug"));
    std::filesystem::create_directory_symlink(outside, writable.file("debug/linked"));
    struct Case {
        const char* cmd;
        const char* args;
        const char* want;
    };
    const Case cases[] = {
        {"render_pass_dump", R"(,"count":3)", "{\"id\":7,\"ok\":false,\"error\":\"missing path\"}\n"},
        {"render_pass_dump", R"(,"count":0,"path":"passes")", "{\"id\":7,\"ok\":true,\"count\":0}\n"},
        {"render_pass_dump", R"(,"count":2,"path":"passes")", "{\"id\":7,\"ok\":true,\"count\":2}\n"},
        {"render_pass_dump", R"(,"path":"/tmp")", "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n"},
        {"render_pass_dump", R"(,"path":"..")", "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n"},
        {"render_pass_dump", R"(,"path":"linked")", "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n"},
        {"stereo_dump", R"(,"count":0)", "{\"id\":7,\"ok\":false,\"error\":\"missing path\"}\n"},
        {"stereo_dump", R"(,"count":0,"path":"pairs")", "{\"id\":7,\"ok\":false,\"error\":\"count must be 1..100\"}\n"},
        {"stereo_dump", R"(,"count":101,"path":"pairs")",
         "{\"id\":7,\"ok\":false,\"error\":\"count must be 1..100\"}\n"},
        {"stereo_dump", R"(,"count":100,"path":"pairs")", "{\"id\":7,\"ok\":true,\"count\":100}\n"},
        {"stereo_dump", R"(,"path":"../pairs")", "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n"},
        {"stereo_dump", R"(,"path":"linked")", "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command_run(c.cmd, c.args), c.want) << c.cmd << c.args;
    EXPECT_TRUE(std::filesystem::is_directory(writable.file("debug/passes")));
    EXPECT_TRUE(std::filesystem::is_directory(writable.file("debug/pairs")));
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing was made through a link";
    command_run("render_pass_dump", R"(,"count":0,"path":"passes")");
    debug_output_set_folder(nullptr);
}

// ---- stereo and OpenXR ----

TEST(OpenxrCommands, TheEmptyBackEndReportsOffThenNotCompiledAndRefusesAnEnable)
{
    EXPECT_EQ(value_of(command_run("openxr_stats"), "stage"), "\"off\"") << "before any enable call";
    EXPECT_EQ(command_run("openxr_control", R"(,"enable":1)"),
              "{\"id\":7,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n");
    const std::string disabled = command_run("openxr_control", R"(,"enable":0)");
    EXPECT_EQ(value_of(disabled, "stage"), "\"not_compiled\"") << disabled;
    EXPECT_EQ(value_of(disabled, "compiled"), "0");
    EXPECT_EQ(value_of(disabled, "runtime"), "\"\"");
    EXPECT_EQ(value_of(disabled, "last_failure"), "\"\"");
    EXPECT_EQ(value_of(command_run("openxr_stats"), "stage"), "\"not_compiled\"");

    const std::string before = command_run("openxr_hands");
    EXPECT_EQ(value_of(before, "age_ms"), "4294967295") << before;
    EXPECT_EQ(value_of(command_run("openxr_control", R"(,"recenter":1)"), "ok"), "true");
    const std::string after = command_run("openxr_hands");
    EXPECT_EQ(std::stoull(value_of(after, "sequence")), std::stoull(value_of(before, "sequence")) + 1)
        << "a recenter advances the hands sequence";
    EXPECT_EQ(count_of(value_of(after, "pose"), "\"active\":0"), 4);

    const std::string views = command_run("openxr_views");
    EXPECT_EQ(count_of(views, "\n"), 4) << views;
    std::string joined = views;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    bool is_object = false;
    EXPECT_TRUE(debug_request_parse_ok(joined.c_str(), &is_object)) << views;
    EXPECT_EQ(count_of(joined, "\"eye\":"), 2);

    const std::string input = command_run("openxr_input");
    EXPECT_EQ(value_of(input, "p1_source"), "0") << input;
    EXPECT_EQ(value_of(input, "stick"), "[[0.000000,0.000000],[0.000000,0.000000]]");
}

TEST(OpenxrCommands, StereoStatsWithoutCapturesListNone)
{
    const std::string stats = command_run("stereo_stats");
    EXPECT_EQ(value_of(stats, "captures"), "[]") << stats;
    EXPECT_EQ(value_of(stats, "eye_hashes"), "[\"0000000000000000\",\"0000000000000000\"]");
    bool is_object = false;
    EXPECT_TRUE(debug_request_parse_ok(stats.c_str(), &is_object)) << stats;
}

}  // namespace KV_TEST_FILE
