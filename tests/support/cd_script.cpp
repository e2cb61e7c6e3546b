/*
 * Answers the guest's CD-ROM register accesses from a script while one is active, and passes them
 * to the real drive otherwise. The two wrappers are the way in: each checks the address, logs the
 * access and hands it to the scripted read or write, which work on one global state. Starting a
 * script resets that state.
 */
#include "support/cd_script.h"

// The mangled names of u32 cdrom_read(u32) and void cdrom_write(u32, u32), wrapped by the linker.
extern "C" u32 __real__Z10cdrom_readj(u32 address);
// The final j's encode the unsigned int parameters, so a changed signature needs new names here,
// in the wrappers and in the link options.
extern "C" void __real__Z11cdrom_writejj(u32 address, u32 value);

namespace {

constexpr u32 kIndex = 0x1F801800, kCommand = 0x1F801801, kInterrupt = 0x1F801803;

struct State {
    bool active = false;
    CdScript script;
    size_t flag_read = 0, response_read = 0;
    bool acknowledged = false;
    u8 bank = 0;
    std::vector<CdAccess> accesses;
};
State s;

u8 flags_now()
{
    // Acknowledgement wins over the list and lasts until the next start. Flags {3, 5} read as 3,
    // 5, 5 and so on before it.
    if (s.acknowledged || s.script.flags.empty())
        return s.acknowledged ? s.script.flags_after_ack : 0;
    const size_t i = s.flag_read < s.script.flags.size() ? s.flag_read : s.script.flags.size() - 1;
    s.flag_read++;
    return s.script.flags[i];
}

u8 scripted_read(u32 address)
{
    // 0x18 reports the parameter FIFO as empty and not full, so a guest that waits for room goes
    // ahead.
    if (address == kIndex)
        return static_cast<u8>(s.bank | 0x18 | s.script.status |
                               (s.response_read < s.script.response.size() ? 0x20 : 0));
    if (address == kCommand)
        return s.response_read < s.script.response.size() ? s.script.response[s.response_read++] : 0;
    if (address == kInterrupt)
        return static_cast<u8>(0xE0 | (s.bank & 1 ? flags_now() : 0x1F));
    return 0;
}

void scripted_write(u32 address, u8 value)
{
    // The flags count as acknowledged only when the low three bits are all set in bank 1: 0x07 and
    // 0x1F do it, 0x03 does not.
    if (address == kIndex)
        s.bank = value & 3;
    else if (address == kInterrupt && s.bank == 1 && (value & 7) == 7)
        s.acknowledged = true;
}

bool scripted(u32 address) { return s.active && address >= kIndex && address <= kInterrupt; }

}  // namespace

extern "C" u32 __wrap__Z10cdrom_readj(u32 address)
{
    if (!scripted(address))
        return __real__Z10cdrom_readj(address);
    const u8 bank = s.bank;
    const u8 value = scripted_read(address);
    s.accesses.push_back({address, value, false, bank});
    return value;
}

extern "C" void __wrap__Z11cdrom_writejj(u32 address, u32 value)
{
    if (!scripted(address)) {
        __real__Z11cdrom_writejj(address, value);
        return;
    }
    // Logged before the write takes effect, so a bank select carries the bank it replaces.
    s.accesses.push_back({address, static_cast<u8>(value), true, s.bank});
    scripted_write(address, static_cast<u8>(value));
}

void cd_script_start(const CdScript& script)
{
    s = State();
    s.active = true;
    s.script = script;
}

// The log and the read positions stay, so they can still be examined after the stop.
void cd_script_stop() { s.active = false; }

bool cd_script_active() { return s.active; }

const std::vector<CdAccess>& cd_script_accesses() { return s.accesses; }

std::vector<CdAccess> cd_script_writes()
{
    std::vector<CdAccess> out;
    for (const CdAccess& a : s.accesses)
        if (a.write)
            out.push_back(a);
    return out;
}

size_t cd_script_response_left() { return s.script.response.size() - s.response_read; }
