// The code-generation configuration hash over records the tests fill: the values the generator computes
// for the same members, and which changes of game.toml move it and which do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"

namespace {

using KivrelV4::GameConfig;
using KivrelV4::overlay_codegen_config_hash;

// Each call starts from a default GameConfig, so a lambda sets only the members its row is about.
// The defaults themselves feed the hash, which is why an empty fill still has a definite value.
u32 hash_of(const std::function<void(GameConfig&)>& fill)
{
    GameConfig c;
    fill(c);
    return overlay_codegen_config_hash(c);
}

TEST(OverlayConfigHash, KnownRecordsGiveTheGeneratorsValues)
{
    // Pinned numbers catch what the pairs in the next test cannot: a change that moves both hashes
    // of a pair alike would leave those comparisons intact.
    struct Case {
        const char* name;
        std::function<void(GameConfig&)> fill;
        u32 expected;
    };
    // The last two rows expect one value because the address of a packed_x site is hashed without
    // its segment: 0x80010000 and 0x00010000 are both physical 0x10000.
    const Case cases[] = {
        {"nothing but the default screen sizes and forward offsets", [](GameConfig&) {}, 0xC15C8ED0},
        {"one sprite tag function", [](GameConfig& c) { c.sprite_tag_funcs = {0x80010000}; }, 0x144E2A38},
        {"one packed_x site in KSEG0",
         [](GameConfig& c) {
             c.packed_x = {{0x80010000, 0x0085102B}};
         },
         0x63A799F0},
        {"the same site in KUSEG",
         [](GameConfig& c) {
             c.packed_x = {{0x00010000, 0x0085102B}};
         },
         0x63A799F0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hash_of(c.fill), c.expected) << c.name;
}

// Pairs of records that must hash alike, and pairs that must not.
TEST(OverlayConfigHash, OrderAndRepeatsOfPlainListsDoNotCountTheirSegmentDoes)
{
    struct Case {
        const char* name;
        // a and b fill separate records, so neither sees what the other set.
        std::function<void(GameConfig&)> a, b;
        bool equal;
    };
    // How a list counts depends on the member. range_sites may be reordered and depth_sites may
    // repeat an entry without effect, whereas load_charge_batch_funcs counts its repeats. The
    // segment matters in bias_sites and keep but not in patches. A change to how one member is
    // hashed should leave the rules of the others standing.
    const Case cases[] = {
        {"a cull list reordered",
         [](GameConfig& c) {
             c.range_sites = {0x80020000, 0x80010000};
         },
         [](GameConfig& c) {
             c.range_sites = {0x80010000, 0x80020000};
         },
         true},
        {"a cull list with a repeat",
         [](GameConfig& c) {
             c.depth_sites = {0x80010000, 0x80010000};
         },
         [](GameConfig& c) { c.depth_sites = {0x80010000}; }, true},
        {"KSEG0 for KUSEG in a plain list", [](GameConfig& c) { c.bias_sites = {0x80010000}; },
         [](GameConfig& c) { c.bias_sites = {0x00010000}; }, false},
        {"KSEG0 for KUSEG in a patch",
         [](GameConfig& c) {
             c.patches = {{"a", 0x80010000, 1, 2, ""}};
         },
         [](GameConfig& c) {
             // The name and the note differ as well as the segment, so neither text takes part in
             // the hash.
             c.patches = {{"b", 0x00010000, 1, 2, "note"}};
         },
         true},
        {"KSEG0 for KUSEG in a keep site",
         [](GameConfig& c) {
             c.keep = {{0x80010000, 1, 2}};
         },
         [](GameConfig& c) {
             c.keep = {{0x00010000, 1, 2}};
         },
         false},
        {"forward offsets written as the default",
         [](GameConfig& c) {
             // 0, 2, 4 are the values a default record already holds, so writing them out cannot
             // be told from leaving them alone.
             std::ranges::copy(std::array{0u, 2u, 4u}, c.forward_offsets);
         },
         [](GameConfig&) {}, true},
        {"forward offsets in another order",
         [](GameConfig& c) {
             // The same three offsets in another order do move the hash; this array is not treated
             // as a set.
             std::ranges::copy(std::array{4u, 0u, 2u}, c.forward_offsets);
         },
         [](GameConfig&) {}, false},
        {"a repeated load_charge_batch function",
         [](GameConfig& c) {
             c.load_charge_batch_funcs = {0x80010000, 0x80010000};
         },
         [](GameConfig& c) { c.load_charge_batch_funcs = {0x80010000}; }, false},
        {"an empty lower bias list adds nothing", [](GameConfig& c) { c.bias_lower_sites = {}; }, [](GameConfig&) {},
         true},
        {"the clip width follows the screen width",
         [](GameConfig& c) {
             // Both records list the same clip site, so the screen width of 0x180 is what
             // separates them.
             c.clip_edge_x_load_sites = {0x80010000};
             c.screen_w_imms = {0x180};
         },
         [](GameConfig& c) { c.clip_edge_x_load_sites = {0x80010000}; }, false},
        {"members outside the hash",
         [](GameConfig& c) {
             // These three can be edited without the hash moving.
             c.full_2d = true;
             c.dome_call_sites = {0x80010000};
             c.gameplay_state_addr = 0x80020000;
         },
         [](GameConfig&) {}, true},
    };
    // Comparing the outcome of == with equal lets one check serve the pairs that must match and
    // those that must not.
    for (const Case& c : cases)
        EXPECT_EQ(hash_of(c.a) == hash_of(c.b), c.equal) << c.name;
    GameConfig untouched;
    // Out of order on purpose: sorting the list in place while hashing would leave {1, 2, 3} here.
    untouched.range_sites = {3, 1, 2};
    overlay_codegen_config_hash(untouched);
    EXPECT_EQ(untouched.range_sites, (std::vector<u32>{3, 1, 2})) << "the record is not changed";
}

}  // namespace
