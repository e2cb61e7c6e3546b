// The inspection, renderer, render-pass, stereo and OpenXR commands through the real program: main's
// path runs headless with the debug server, and the test talks to it as a tool would. The replies are
// compared with fixtures/debug/renderer.jsonl (one line a request and its reply, the numbers that move
// from run to run masked by key); every family refuses a request without the token, and a dump folder
// is made only inside the debug folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "debug_commands/session_child.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The values of these keys move from run to run (frames, cycles, ticks, ring totals, sequences), and so
// does the span of frames the GPU timeline holds.
std::string masked(const std::string& reply)
{
    static const std::regex volatile_member("\"(total|now_ms|frame|native_hits|verifies|entries|clean|sequence|"
                                            "invalidations|patch_ranges|patch_skips|mismatch|addr_words)\":(-?[0-9]"
                                            "[0-9.]*|\"[^\"]*\")");
    static const std::regex frame_span("\"frames\":\\[[0-9]+,[0-9]+\\]");
    return std::regex_replace(std::regex_replace(reply, volatile_member, "\"$1\":\"*\""), frame_span,
                              "\"frames\":\"*\"");
}

class RendererSession : public DebugSessionChild {};

TEST_F(RendererSession, EveryFamilyAnswersAsItsGoldenRepliesSay)
{
    const std::vector<DebugGoldenLine> lines = debug_golden_lines("debug/renderer.jsonl");
    ASSERT_GE(lines.size(), 20u);
    std::vector<std::string> replies;
    ChildResult r = run([&](int p) {
        for (const DebugGoldenLine& g : lines) {
            replies.push_back(masked(debug_client_request(p, golden_request(g))));
        }
    });
    ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(replies[i], lines[i].reply + "\n") << lines[i].request;
}

TEST_F(RendererSession, CommandsOfEveryFamilyNeedTheToken)
{
    const char* commands[] = {"mem_words",
                              "vram_peek",
                              "gl_fbo_peek",
                              "gl_vram_diff",
                              "func_override",
                              "kernel_bless",
                              "gl_coh_ring",
                              "gl_present_ring",
                              "present_ring",
                              "gpu_timeline",
                              "frame_trace",
                              "frame_perf",
                              "batch_sites",
                              "gl_interp",
                              "post_aa",
                              "post_shader",
                              "bloom",
                              "dithering",
                              "texture_lod",
                              "render_pass_stats",
                              "render_pass_dump",
                              "render_pass_refuse",
                              "synth_recurse",
                              "openxr_stats",
                              "openxr_control",
                              "openxr_hands",
                              "stereo_stats",
                              "stereo_dump"};
    std::vector<std::string> replies;
    ChildResult r = run([&](int p) {
        for (const char* cmd : commands)
            replies.push_back(debug_client_request(p, std::string(R"({"cmd":")") + cmd + R"(","id":4,"addr":"0"})"));
    });
    ASSERT_EQ(replies.size(), std::size(commands)) << r.out << r.err;
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n") << commands[i];
}

TEST_F(RendererSession, DumpsStayInTheDebugFolderAndDeviceWordsAreReadLive)
{
    std::string pass_dump, stereo_dump, refused, interrupt, ring, synth;
    ChildResult r = run([&](int p) {
        pass_dump = ask("render_pass_dump", R"(,"count":2,"path":"passes")");
        stereo_dump = ask("stereo_dump", R"(,"count":1,"path":"pairs")");
        refused = ask("stereo_dump", R"(,"path":"../pairs")");
        interrupt = ask("mem_words", R"(,"addr":"1F801070","count":2)");
        ring = ask("present_ring", R"(,"n":2)");
        synth = debug_client_request(p, with_token("synth_recurse"));
    });
    EXPECT_EQ(pass_dump, "{\"id\":0,\"ok\":true,\"count\":2}\n") << r.out << r.err;
    EXPECT_EQ(stereo_dump, "{\"id\":0,\"ok\":true,\"count\":1}\n");
    EXPECT_EQ(refused, "{\"id\":0,\"ok\":false,\"error\":\"bad path\"}\n");
    EXPECT_TRUE(fs::is_directory(cards.file("debug/passes")));
    EXPECT_TRUE(fs::is_directory(cards.file("debug/pairs")));
    EXPECT_FALSE(fs::exists(cards.file("pairs")) || fs::exists(cwd.file("pairs")));
    EXPECT_NE(interrupt.find("\"words\":[\"0x"), std::string::npos) << "the interrupt status and mask: " << interrupt;
    EXPECT_EQ(ring.rfind("{\"id\":0,\"ok\":true,\"total\":", 0), 0u) << ring;
    EXPECT_EQ(synth, "{\"id\":0,\"ok\":false,\"error\":\"synth_recurse does nothing in this build\"}\n")
        << "answered, not a connection closed without a line";
}

}  // namespace KV_TEST_FILE
