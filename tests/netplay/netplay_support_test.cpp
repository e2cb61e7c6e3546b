/*
 * Checks the decisions and message texts of netplay that depend on nothing but their arguments:
 * agreement on a BIOS, start failures, exit reasons, the boot mismatch timer, the choice of
 * transport and the mapping of seats to slots. Most tests walk a table of inputs and expected
 * results. Small helpers build the reports and turn the functions' output buffers into strings, so
 * no fixture or session is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netplay/netplay_support.h"

namespace {

// A report from a player who has a dump; a default-constructed report stands for one who has none.
// The argument order differs from the field order: the CRC comes first here but is the fifth
// field.
NetplayBiosReport dump(u32 crc, bool videdozu, bool vote_videdozu = false, bool vote_dump = false)
{
    return {1, videdozu ? 1u : 0u, 1, vote_videdozu ? 1u : 0u, crc, vote_dump ? 1u : 0u};
}

std::string refusal(const NetplayBiosVerdict& v, const std::vector<NetplayBiosReport>& reports)
{
    char text[256];
    netplay_bios_describe_refusal(&v, reports.data(), static_cast<int>(reports.size()), text, sizeof text);
    return text;
}

// The peer address is fixed and shows up only in the message for stage 4. The buffer must hold the
// longest message expected below, or the comparison would meet a cut text.
std::string failure(int code, int present, const char* listen, int stage, int error, const char* error_text = "")
{
    char text[192];
    netplay_start_failure_text(code, present, listen, "10.0.0.2:7000", stage, error, error_text, text, sizeof text);
    return text;
}

}  // namespace

TEST(NetplayBiosSettle, VerdictsOfTheReports)
{
    // Kind 1 is agreement on the dump in `crc`, kind 2 a refusal, and kind 0 names no dump and is
    // also the answer to no reports. In a refusal `first` and `second` are indexes into the
    // reports: a dump with VideDOZU beside a different one without it gives 0 and 1, while a
    // missing report at index 0 gives 0 and -1.
    struct Case {
        const char* rule;
        std::vector<NetplayBiosReport> reports;
        i32 kind;
        u32 crc;
        i32 first, second;
    } cases[] = {
        {"one dump, no votes: that dump", {dump(0x37157331, false), dump(0x37157331, false)}, 1, 0x37157331, -1, -1},
        {"one dump, all have VideDOZU, one asks for it",
         {dump(0x37157331, true, true), dump(0x37157331, true)},
         0,
         0,
         -1,
         -1},
        {"a dump vote wins over VideDOZU votes",
         {dump(0x37157331, true, true), dump(0x37157331, true, false, true)},
         1,
         0x37157331,
         -1,
         -1},
        {"two dumps, one lacks VideDOZU", {dump(0x37157331, true), dump(0xFF3EEB8C, false)}, 2, 0, 0, 1},
        {"a missing report first; a later CRC mismatch changes nothing",
         {NetplayBiosReport{}, dump(0x37157331, false), dump(0xFF3EEB8C, true)},
         2,
         0,
         0,
         -1},
        {"the same disagreement when every present report has VideDOZU",
         {NetplayBiosReport{}, dump(0x37157331, true), dump(0xFF3EEB8C, true)},
         0,
         0,
         -1,
         -1},
        {"no reports", {}, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        NetplayBiosVerdict v = netplay_bios_settle(c.reports.data(), static_cast<int>(c.reports.size()));
        EXPECT_EQ(v.kind, c.kind) << c.rule;
        EXPECT_EQ(v.crc, c.crc) << c.rule;
        EXPECT_EQ(v.first, c.first) << c.rule;
        EXPECT_EQ(v.second, c.second) << c.rule;
    }
}

TEST(NetplayBiosSettle, RefusalTextsNameTheImages)
{
    std::vector<NetplayBiosReport> two = {dump(0x37157331, true), dump(0xFF3EEB8C, false)};
    // The verdict holds only indexes, so the same reports must be passed again for the text to
    // name the images.
    NetplayBiosVerdict v = netplay_bios_settle(two.data(), 2);
    EXPECT_EQ(refusal(v, two), "Players use different BIOS images (SCPH-1001 and SCPH-5500), and not everyone has "
                               "VideDOZU. Use the same BIOS dump.");
    std::vector<NetplayBiosReport> missing = {NetplayBiosReport{}, dump(0x37157331, false)};
    EXPECT_EQ(refusal(netplay_bios_settle(missing.data(), 2), missing),
              "A player has no usable BIOS dump for this game (or an older build), and not everyone has VideDOZU.");
    // An accepted verdict yields an empty text, even with reports that disagree.
    NetplayBiosVerdict accepted = {1, 0x37157331, -1, -1};
    EXPECT_EQ(refusal(accepted, two), "");
    // Filled beforehand, so the terminator after the seven characters that fit must come from the
    // call.
    char small[8] = "xxxxxxx";
    netplay_bios_describe_refusal(&v, two.data(), 2, small, sizeof small);
    EXPECT_STREQ(small, "Players") << "a text is cut to the buffer with its terminator";
}

TEST(NetplayBiosCrc, ParseFormatDescribeAndTokens)
{
    // Blanks around the number are ignored and either letter case is taken, but there must be
    // exactly eight digits without a prefix. 0 means failure, so eight zeros cannot be told from
    // malformed text.
    EXPECT_EQ(netplay_bios_parse_crc(" 8d8cb7e4\r\n"), 0x8D8CB7E4u);
    EXPECT_EQ(netplay_bios_parse_crc("\t8D8CB7E4"), 0x8D8CB7E4u);
    for (const char* bad : {"8d8cb7e", "8d8cb7e41", "0x8d8cb7e4", "8d8cb7e4 x", "", "00000000"})
        EXPECT_EQ(netplay_bios_parse_crc(bad), 0u) << bad;
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);
    char text[32];
    netplay_bios_format_crc(0xD786F0B9, text, sizeof text);
    EXPECT_STREQ(text, "d786f0b9");
    // 0 is written as an empty text, which matches the parser's use of 0 for no CRC.
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // An unknown CRC is shown as eight digits with leading zeros, a known one by its model name.
    netplay_bios_describe_crc(0x00001000, text, sizeof text);
    EXPECT_STREQ(text, "BIOS 00001000");
    netplay_bios_describe_crc(0x8D8CB7E4, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-5501");
    netplay_bios_describe_crc(0x8D8CB7E4, nullptr, 0);  // writes nothing
    EXPECT_STREQ(netplay_bios_token(0), "videdozu");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
}

TEST(NetplayTexts, StartFailuresAndBindErrors)
{
    // The code selects the message first, and here -1 wins although the stage is not valid. For
    // code -3 the stage decides, and for stage 1 the kind of system error then picks the advice.
    EXPECT_EQ(failure(-1, 0, "0.0.0.0:7777", -1, 0),
              "This build has no netplay: it was built without the netplay library.");
    // An empty host in the listen address is shown as 0.0.0.0.
    EXPECT_EQ(failure(-3, 1, ":7000", 1, 10048),
              "Netplay could not open UDP port 7000 on 0.0.0.0 (system error 10048). Another program or the operating "
              "system holds that port. Choose another port and start again.");
    EXPECT_EQ(failure(-3, 1, "127.0.0.1:80", 1, 98),
              "Netplay could not open UDP port 80 on 127.0.0.1 (system error 98). Another program or the operating "
              "system holds that port. Choose another port and start again.");
    EXPECT_EQ(failure(-3, 1, "127.0.0.1:80", 1, 13),
              "Netplay could not open UDP port 80 on 127.0.0.1 (system error 13). The operating system does not "
              "allow this port. Choose another port and start again.");
    EXPECT_EQ(failure(-3, 1, "10.9.9.9:7000", 1, 99),
              "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this computer's "
              "addresses. Check the listen address and start again.");
    // Without a colon neither a host nor a port is found, so both places in the sentence stay
    // empty. Error 5 belongs to no known kind, so the system's own text is added in place of
    // advice.
    EXPECT_EQ(failure(-3, 1, "nocolon", 1, 5, "Input/output error"),
              "Netplay could not open UDP port  on  (system error 5: Input/output error).");
    // An error text of 81 characters is dropped whole and not shortened; the one with a tab below
    // is dropped as well.
    EXPECT_EQ(failure(-3, 1, "h:1", 3, 5, std::string(81, 'x').c_str()),
              "Netplay could not open a network socket (system error 5).");
    EXPECT_EQ(failure(-3, 1, "h:1", 3, 5, "tab\there"), "Netplay could not open a network socket (system error 5).");
    EXPECT_EQ(failure(-3, 1, "bad", 2, 0),
              "Netplay could not start: \"bad\" is not an address and a port to listen on.");
    EXPECT_EQ(failure(-3, 1, "h:1", 4, 0),
              "Netplay could not start: the other player's address \"10.0.0.2:7000\" could not be used.");
    // A stage without a message of its own falls back to a general sentence with the listen
    // address.
    EXPECT_EQ(failure(-3, 1, "h:1", 9, 0), "Netplay could not start its connection on h:1.");
    EXPECT_EQ(failure(-4, 1, "h:1", 0, 0), "Netplay could not start the online connection.");
    EXPECT_EQ(failure(-7, 1, "h:1", 0, 0), "Netplay could not start (code -7).");

    // Kind 1 is an address in use, 2 a lack of permission and 3 an address that is not local; 0 is
    // everything else. The numbers differ by system: address in use is 48 on macOS, 98 on Linux
    // and 10048 on Windows.
    struct {
        int error, kind;
    } kinds[] = {{48, 1}, {98, 1}, {10048, 1}, {13, 2}, {10013, 2}, {49, 3}, {99, 3}, {10049, 3}, {0, 0}, {111, 0}};
    for (auto k : kinds)
        EXPECT_EQ(bind_error_kind(k.error), k.kind) << k.error;
}

TEST(NetplayTexts, ExitReasons)
{
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // A reason without a sentence gives a null pointer and not an empty string, so a caller must
    // test before printing.
    EXPECT_EQ(netplay_exit_reason_text("sdl_window_close"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayDecisions, BootMismatchCountsAcrossAWrappedClock)
{
    // The elapsed time is an unsigned difference, so it stays right when the millisecond clock
    // wraps: 0xB00 - 0xFFFFFF00 is 0xC00, or 3072, which passes the limit of 3000. The last check
    // shows that exactly 3000 is enough.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 0x00000B00u, 3000), 1) << "2816 + 256 = 3072 ms";
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 0x00000A00u, 3000), 0) << "2816 ms";
    EXPECT_EQ(netplay_boot_mismatch_final(0, 100000, 3000), 0) << "0 is no mismatch";
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 4000, 3000), 1);
}

TEST(NetplayDecisions, TransportTable)
{
    // Several rows differ in one argument to show its weight. {1, 0, 0, 0, 0, 0, 1} gives 1, and
    // with a last argument of 0 it gives 0; {2, 0, 0, 1, 0, 0, 1} gives 0, and with a first
    // argument of 1 it gives -1.
    struct {
        int args[7];
        int result;
    } cases[] = {
        {{1, 1, 0, 0, 0, 0, 1}, 2},  {{2, 1, 0, 0, 0, 0, 1}, -1}, {{0, 1, 0, 0, 0, 0, 0}, -1},
        {{0, 0, 1, 0, 0, 0, 0}, 0},  {{2, 0, 0, 1, 0, 0, 1}, 0},  {{1, 0, 0, 0, 1, 1, 1}, 0},
        {{1, 0, 0, 1, 0, 0, 1}, -1}, {{1, 0, 0, 0, 0, 0, 1}, 1},  {{1, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const int* a = c.args;
        // On failure the seven arguments are printed without separators, so the first row would
        // read 1100001.
        EXPECT_EQ(psx_transport_decide(a[0], a[1], a[2], a[3], a[4], a[5], a[6]), c.result)
            << a[0] << a[1] << a[2] << a[3] << a[4] << a[5] << a[6];
    }
}

TEST(NetplayDecisions, HubSeatMapping)
{
    struct Case {
        std::vector<int> seats;
        int slot_count, offset;
        const int* ids;
        int result, error;
        std::vector<int> slots;
    };
    const int ids[] = {99, 7, 5};
    // Without ids a slot is the seat plus the offset: seats 0 and 1 with offset 1 give slots 1 and
    // 2. With ids it is the position of the seat's id, so 5 gives slot 2 and 7 gives slot 1. Slot
    // 0 is the hub's. Error 2 is a seat outside the usable slots, 3 a slot taken twice, 4 a slot
    // left without a seat, and 1 covers a single slot or nine seats.
    const Case cases[] = {
        {{0, 1}, 3, 1, nullptr, 0, 0, {1, 2}},
        {{0, 2}, 3, 1, nullptr, -1, 2, {}},
        {{0}, 3, 1, nullptr, -1, 4, {}},
        {{1, 1}, 3, 0, nullptr, -1, 3, {}},
        {{-1}, 2, 1, nullptr, -1, 2, {}},
        {{0}, 2, 0, nullptr, -1, 2, {}},
        {{5, 7}, 3, 0, ids, 0, 0, {2, 1}},
        {{99}, 3, 0, ids, -1, 2, {}},  // entry 0 of the ids is the hub's and never matches
        {{0}, 1, 1, nullptr, -1, 1, {}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 32, 1, nullptr, -1, 1, {}},
    };
    for (const Case& c : cases) {
        // The error starts at a value that no case expects, so a successful mapping must write its
        // 0.
        int slots[16] = {}, error = -9;
        int r = psx_ice_hub_map_seats(c.ids, c.ids != nullptr, c.slot_count, c.offset, c.seats.data(),
                                      static_cast<unsigned>(c.seats.size()), slots, &error);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(error, c.error);
        for (size_t i = 0; i < c.slots.size(); i++)
            EXPECT_EQ(slots[i], c.slots[i]);
    }
    // Announcing ids but passing none is refused, and the null outputs must not be written.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 3, 0, ids, 1, nullptr, nullptr), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(0), "ok");
    EXPECT_STREQ(psx_ice_hub_map_error_text(4), "a session slot has no connection");
    EXPECT_STREQ(psx_ice_hub_map_error_text(5), "unknown");
}
