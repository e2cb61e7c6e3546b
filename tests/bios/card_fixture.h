// The card services' tests' shared pieces: the services' tables, a card the test keeps behind the
// frame requests (B0 0x4E, 0x4F and, when asked, the status request 0x4D), rows for the routines of
// other issues that the services call, directory entries as the cache and the card hold them, and both
// card slots bound to real card files behind the kernel's driver and the serial port.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "devices/memcard_files.h"
#include "kernel_layout.h"
#include "support/bios_machine.h"
#include "support/guest_registers.h"

namespace card_fixture {

// The formatted print the services' halts call.
constexpr u32 kPrint = 0xBFC091EC;

// The card services' tables of port p.
inline u32 list(u32 p) { return kernel::CARD_BAD_LIST + 80 * p; }
inline u32 buffer(u32 p) { return kernel::CARD_FRAME_BUFFER + 128 * p; }
inline u32 entry(u32 p, u32 e) { return kernel::CARD_DIRECTORY + 480 * p + 32 * e; }
inline u32 state_word(u32 p) { return kernel::CARD_PORT_STATE + 4 * p; }

// B0 services through the table, rows of the test's own.
inline u32 b0_row(u32 n) { return 0x80061000 + 0x10 * n; }
constexpr u32 kB0Deliver = 0x07, kB0Acknowledge = 0x20, kB0Status = 0x4D, kB0Write = 0x4E, kB0Read = 0x4F;
constexpr u32 kB0Allow = 0x50, kB0LastPort = 0x58;

using Frame = std::array<u8, 128>;

inline void checksum(Frame& f)
{
    u8 x = 0;
    for (int i = 0; i < 127; i++)
        x ^= f[i];
    f[127] = x;
}

// How a request ends: taken and ended well, refused by the driver, or taken and ended with the card
// error, time-out, new-card or fourth word set.
enum class Outcome { Done, Refused, Error, Timeout, NewCard, Fourth };

inline u32 outcome_word(Outcome o)
{
    switch (o) {
    case Outcome::Error:
        return kernel::CARD_ERROR;
    case Outcome::Timeout:
        return kernel::CARD_TIMEOUT;
    case Outcome::NewCard:
        return kernel::CARD_NEW_CARD;
    case Outcome::Fourth:
        return kernel::CARD_FOURTH;
    default:
        return kernel::CARD_DONE;
    }
}

// A card the test keeps, behind B0 0x4E and 0x4F: every request is recorded as (write?, channel,
// frame) and ends as its script says (Done by default), setting the word the card waits poll. The
// byte copy and the zero fill, which another issue writes, are recording rows that do their work.
struct TestCard {
    BiosMachine& m;
    std::vector<Frame> frames = std::vector<Frame>(1024);
    struct Request {
        bool write;
        u32 channel, frame;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;
    std::vector<Outcome> script;  // the outcome of request n; Done beyond
    std::vector<u32> statuses;    // the channels of the status requests, when served
    std::vector<Outcome> status_script;

    explicit TestCard(BiosMachine& machine) : m(machine)
    {
        KernelLayout::place(m);
        for (u32 n : {kB0Deliver, kB0Acknowledge, kB0Allow, kB0Status})
            m.cpu.write32(kernel::B0_TABLE + 4 * n, b0_row(n));
        m.stand_in(b0_row(kB0Deliver));
        m.stand_in(b0_row(kB0Acknowledge));
        m.stand_in(b0_row(kB0Allow));
        for (u32 n : {kB0Write, kB0Read}) {
            m.cpu.write32(kernel::B0_TABLE + 4 * n, b0_row(n));
            m.serve(b0_row(n), [this, n](CPUState& cpu) { return request(cpu, n == kB0Write); });
        }
    }
    // Status requests end as their script says, at once: a request ended well leaves the port idle,
    // as the completion handler would.
    void serve_status()
    {
        m.serve(b0_row(kB0Status), [this](CPUState& cpu) {
            const u32 channel = cpu.gpr[kA0];
            const Outcome o = statuses.size() < status_script.size() ? status_script[statuses.size()] : Outcome::Done;
            statuses.push_back(channel);
            if (o == Outcome::Refused)
                return 0u;
            cpu.write32(outcome_word(o), 1);
            if (o == Outcome::Done)
                cpu.write32(state_word(channel / 16), 0);
            return 1u;
        });
    }
    u32 request(CPUState& cpu, bool write)
    {
        const u32 frame = cpu.gpr[kA1], at = cpu.gpr[kA2];
        const Outcome o = requests.size() < script.size() ? script[requests.size()] : Outcome::Done;
        requests.push_back({write, cpu.gpr[kA0], frame});
        if (o == Outcome::Refused)
            return 0;
        EXPECT_LT(frame, 1024u) << "a request for a frame the card does not have";
        if (frame >= 1024)
            return 0;
        for (u32 i = 0; i < 128; i++) {
            if (write)
                frames[frame][i] = cpu.read8(at + i);
            else
                cpu.write8(at + i, frames[frame][i]);
        }
        cpu.write32(outcome_word(o), 1);
        return 1;
    }
    void format() { memcard_format_image(frames[0].data()); }
    std::vector<u32> written() const
    {
        std::vector<u32> out;
        for (const Request& r : requests)
            if (r.write)
                out.push_back(r.frame);
        return out;
    }
    std::vector<u32> read() const
    {
        std::vector<u32> out;
        for (const Request& r : requests)
            if (!r.write)
                out.push_back(r.frame);
        return out;
    }
    Frame guest_frame(u32 address)
    {
        Frame f;
        for (u32 i = 0; i < 128; i++)
            f[i] = m.read8(address + i);
        return f;
    }
    void put_frame(u32 address, const Frame& f)
    {
        for (u32 i = 0; i < 128; i++)
            m.cpu.write8(address + i, f[i]);
    }
};
static_assert(sizeof(Frame) == 128);

// A directory entry as the cache holds it.
struct Entry {
    u32 state, size;
    u16 next;
    u8 name0;
};

inline void put_entry(BiosMachine& m, u32 p, u32 e, const Entry& v)
{
    m.cpu.write32(entry(p, e), v.state);
    m.cpu.write32(entry(p, e) + 4, v.size);
    m.cpu.write16(entry(p, e) + 8, v.next);
    m.cpu.write8(entry(p, e) + 10, v.name0);
}

inline Entry get_entry(BiosMachine& m, u32 p, u32 e)
{
    return {m.read32(entry(p, e)), m.read32(entry(p, e) + 4), m.cpu.read16(entry(p, e) + 8), m.read8(entry(p, e) + 10)};
}

inline bool operator==(const Entry& a, const Entry& b)
{
    return a.state == b.state && a.size == b.size && a.next == b.next && a.name0 == b.name0;
}

inline std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << std::hex << "{" << e.state << ", " << e.size << ", " << e.next << ", " << +e.name0 << "}";
}

constexpr Entry kFree = {0xA0, 0, 0xFFFF, 0};

// Fills every byte of both ports' tables with a pattern, so that what a routine leaves alone shows.
inline void fill_tables(BiosMachine& m)
{
    for (u32 a = kernel::CARD_BAD_LIST; a < kernel::CARD_DIRECTORY + 2 * 480; a++)
        m.cpu.write8(a, static_cast<u8>(a * 7 + 1));
}

// Directory frame e + 1 of a card image the test writes.
inline void put_dir(TestCard& card, u32 e, const Entry& v, const char* name = "")
{
    Frame& f = card.frames[e + 1];
    f.fill(0);
    std::memcpy(f.data(), &v.state, 4);
    std::memcpy(f.data() + 4, &v.size, 4);
    std::memcpy(f.data() + 8, &v.next, 2);
    std::memcpy(f.data() + 10, name, std::strlen(name));
    checksum(f);
}

// Both cards bound to files of the test's own, the kernel's driver set up and started on the real
// serial port with the card services' completion side in the A0 table, the card services' words as
// the reset leaves them.
struct RealCards {
    BiosMachine m;
    std::string folder;
    std::vector<u8> pattern = std::vector<u8>(MEMCARD_IMAGE_BYTES);  // the first card's file as written

    // `first`: the first card's file, a pattern without a file system when not given; `rows`: rows of the
    // test's own, set before anything runs.
    explicit RealCards(const std::vector<u8>* first = nullptr, const std::function<void(BiosMachine&)>& rows = {})
    {
        folder = m.dir.path();
        for (u32 i = 0; i < MEMCARD_IMAGE_BYTES; i++)
            pattern[i] = static_cast<u8>(i * 13 + i / 128);
        if (first)
            pattern = *first;
        std::ofstream(folder + "/card1.mcd", std::ios::binary)
            .write(reinterpret_cast<const char*>(pattern.data()), pattern.size());
        MemcardConfig config = {{{nullptr, 1}, {nullptr, 1}}};
        memcard_init_slots(folder.c_str(), &config);
        KernelLayout::place_for_interrupts(m);
        for (u32 n = 0xA7; n <= 0xAA; n++)  // the driver's calls when a request ends
            m.cpu.write32(kernel::A0_TABLE + 4 * n, m.read32(kernel::A0_TEMPLATE + 4 * n));
        m.replace(kernel::EVENT_DELIVER);
        m.cpu.write32(kernel::B0_TABLE + 4 * kB0Acknowledge, b0_row(kB0Acknowledge));  // the events' withdrawal
        m.stand_in(b0_row(kB0Acknowledge));
        if (rows)
            rows(m);
        m.call(kernel::CARD_SETUP, {0});
        m.call(kernel::CARD_START);
        m.cpu.cop0[PSX_COP0_SR] = 0x40000401;
    }
    std::vector<u8> file(int slot)
    {
        memcard_flush(slot);
        std::ifstream in(folder + (slot ? "/card2.mcd" : "/card1.mcd"), std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

constexpr u64 kCardBudget = 400000000;  // every frame request waits for the driver's next turn

}  // namespace card_fixture
