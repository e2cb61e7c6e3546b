/*
 * Drives the CD-ROM through the guest's registers and turns each interrupt into a CdReply. A
 * command goes out with send(); next_reply() then advances time until I_STAT shows the interrupt,
 * reads type and response, and acknowledges. The helpers that switch to bank 1 go back to bank 0.
 * The drive and the audio log are global, so SetUp() and TearDown() put them in a known state
 * around each test.
 */
#include "support/cdrom_machine.h"

#include "core/cycles.h"
#include "disc/disc_time.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/disc_fixture.h"
#include "support/machine.h"

CdAudioLog g_cd_audio_log;

namespace {

void record_push(const s16* frames, u32 count)
{
    g_cd_audio_log.frames.insert(g_cd_audio_log.frames.end(), frames, frames + 2 * count);
    g_cd_audio_log.pushes.push_back(count);
}

void record_reset() { g_cd_audio_log.resets++; }

const CdromAudioOut kRecorder = {record_push, record_reset};

}  // namespace

std::vector<u8> msf_of(i32 lba)
{
    // LBA 16 becomes frame 166, which is 00:02:16.
    u8 m[3];
    disc_put_msf(m, static_cast<u32>(lba + 150));
    return {m[0], m[1], m[2]};
}

void CdromMachine::SetUp()
{
    test_machine_boot(&cpu, dir);
    i_mask = 1u << 2;
    cdrom_set_audio_out(&kRecorder);
    mount("");
    // Cleared last, so that nothing the drive sent to the recorder while mounting counts in the
    // test.
    g_cd_audio_log.clear();
}

void CdromMachine::TearDown()
{
    cdrom_init(dir.file("no disc").c_str());
    cdrom_set_audio_out(nullptr);
    // SetUp() does not set the speed or the instant rate, so a value changed by one test would
    // carry over to the next.
    cdrom_set_speed(1);
    cdrom_set_instant_rate(32);
}

void CdromMachine::mount(const std::string& path)
{
    // A path that does not open leaves the drive without a disc.
    cdrom_init(path.empty() ? dir.file("no disc").c_str() : path.c_str());
}

std::string CdromMachine::mount_fixture_cue()
{
    const std::string cue = disc_fixture::write_cue_bin(dir);
    mount(cue);
    return cue;
}

u8 CdromMachine::reg(u32 offset) { return cpu.read8(0x1F801800 + offset); }

void CdromMachine::set_reg(u32 offset, u8 value) { cpu.write8(0x1F801800 + offset, value); }

void CdromMachine::send(u8 command, const std::vector<u8>& params)
{
    // Registers 1 and 2 take the command and its parameters in bank 0 only, and the parameters
    // must be in place before the command byte starts it.
    bank(0);
    for (u8 p : params)
        set_reg(2, p);
    set_reg(1, command);
}

u64 CdromMachine::now() const { return psx_get_cycle_count(); }

void CdromMachine::advance(u64 cycles)
{
    while (cycles > 0) {
        // Splits a 64-bit count into 32-bit steps: 0x280000 runs as 0x100000, 0x100000 and
        // 0x80000.
        const u32 step = cycles > 0x100000 ? 0x100000u : static_cast<u32>(cycles);
        psx_advance_cycles(step);
        cycles -= step;
    }
    // Bring the devices up to the current cycle, as any guest access to a device register would.
    psx_devices_mmio_sync();
}

u64 CdromMachine::wait_irq(u64 limit)
{
    u64 waited = 0;
    // The interrupt is tested before the limit, so one that arrives on the last cycle still
    // counts, and one already pending gives 0.
    while (!irq_seen()) {
        if (waited >= limit)
            return limit + 1;
        // Steps end on the drive's own deadlines, so the interrupt is seen on the cycle it arrives.
        u64 step = cdrom_cycles_to_irq(0xFFFFFFFF);
        // A step of 0 would never end the loop. The caps below keep the total within the limit:
        // 10000 cycles without an interrupt run as 4096, 4096 and 1808, and the answer is 10001.
        if (step == 0)
            step = 1;
        if (step > 4096)
            step = 4096;
        if (step > limit - waited)
            step = limit - waited;
        psx_advance_cycles(static_cast<u32>(step));
        waited += step;
    }
    return waited;
}

bool CdromMachine::irq_seen() { return (cpu.read32(0x1F801070) & (1u << 2)) != 0; }

u8 CdromMachine::irq_type()
{
    bank(1);
    const u8 t = reg(3) & 7;
    bank(0);
    return t;
}

std::vector<u8> CdromMachine::drain_response()
{
    std::vector<u8> r;
    // The bound of 16, the size of the response FIFO, ends the loop even if bit 5 stays set.
    while ((reg(0) & 0x20) && r.size() < 16)
        r.push_back(reg(1));
    return r;
}

void CdromMachine::ack(u8 bits)
{
    bank(1);
    set_reg(3, bits);
    bank(0);
    // I_STAT latches the interrupt, so without this write the next wait would return at once.
    cpu.write32(0x1F801070, ~(1u << 2));
}

CdReply CdromMachine::next_reply(u64 limit)
{
    CdReply r;
    r.cycles = wait_irq(limit);
    // On a timeout the type stays 0 and no drive register is touched.
    if (r.cycles > limit)
        return r;
    r.type = irq_type();
    r.bytes = drain_response();
    ack();
    return r;
}

CdReply CdromMachine::command(u8 c, const std::vector<u8>& params)
{
    send(c, params);
    return next_reply(10000);
}

CdReply CdromMachine::command_complete(u8 c, const std::vector<u8>& params)
{
    const CdReply first = command(c, params);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(first.type, 3) << "first reply of command " << int(c);
    return next_reply();
}

void CdromMachine::set_mode(u8 mode)
{
    const CdReply r = command(0x0E, {mode});
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(r.type, 3);
}

void CdromMachine::setloc(i32 lba)
{
    const CdReply r = command(0x02, msf_of(lba));
    ASSERT_EQ(r.type, 3) << "Setloc " << lba;
}
