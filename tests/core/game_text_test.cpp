// The game text's glue: the code-generation descriptor handed to the host and the calls forwarded to it.
#include <gtest/gtest.h>

#include <string>

#include "core/game_text.h"
#include "overlays/codegen_host.h"
#include "support/child_run.h"

namespace {

TEST(CodegenGlue, DescriptorHoldsTheGamesFourteenTextsInOrder)
{
    const CodegenHostConfig& c = kCodegenConfig;
    const char* const got[] = {c.display_name,   c.project_root_env, c.build_dir_env,   c.force_setup_env,
                               c.generator_tool, c.root_marker,      c.config_file,     c.dispatch_marker,
                               c.build_dir_name, c.cmake_target,     c.exe_basename,    c.build_hint,
                               c.rebuild_hint,   c.generate_only_hint};
    const char* const want[] = {
        "Kelvane",
        "KELVARION_PROJECT_ROOT",
        "KELVARION_BUILD_DIR",
        "KELVARION_FORCE_SETUP",
        "kivrel/kivrel_cli.py",
        "game.toml",
        "game.toml",
        "generated/SCES_904.18_dispatch.c",
        "build-release",
        "psx-runtime",
        "Kelvarion",
        "Uses your legal disc with the local kivrel SDK to generate BIOS + game C, then cmake --build. The product "
        "lives under build-release/; reopening this setup exe forwards there.",
        "Uses your legal disc with the local kivrel SDK to generate BIOS + game C, then quits and rebuilds via a "
        "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
        "Uses your legal disc with the local kivrel SDK to generate BIOS + game C. Rebuild into build-release/, "
        "then relaunch this setup exe (it forwards to the product build).",
    };
    static_assert(sizeof got == sizeof want);
    static_assert(sizeof(CodegenHostConfig) == sizeof want, "the descriptor is the fourteen texts and no more");
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
        ASSERT_NE(got[i], nullptr) << "text " << i + 1;
        EXPECT_STREQ(got[i], want[i]) << "text " << i + 1;
    }
}

// Until the host is built there is no build to start: a relaunch must end the run as failed, not return
// into a launcher that has already closed.
TEST(CodegenGlue, RelaunchWithoutAHostEndsTheRunAsFailed)
{
    const ChildResult r = run_in_child([] {
        psx_game_codegen_relaunch_or_exit("/games/disc.cue");
        return 0;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kivrel-codegen: relaunch requested but no path\n");
}

}  // namespace
