// A console with the CD-ROM drive, driven as guest code drives it: byte accesses to 0x1F801800-0x1F801803
// through the CPU context's bus callbacks, interrupts seen in I_STAT, guest time advanced by the cycle
// helpers. The drive's audio is recorded instead of reaching the SPU.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "psx_cpu.h"
#include "psx_types.h"
#include "support/temp_dir.h"

struct CdReply {
    u8 type = 0;  // interrupt type 1..5, 0 when none came
    std::vector<u8> bytes;
    u64 cycles = 0;  // guest cycles from the wait's start until the interrupt reached I_STAT
};

// Everything the drive handed to its audio sink since the last clear.
struct CdAudioLog {
    std::vector<s16> frames;  // L, R interleaved
    std::vector<u32> pushes;  // frames per push
    u32 resets = 0;
    void clear()
    {
        frames.clear();
        pushes.clear();
        resets = 0;
    }
};
extern CdAudioLog g_cd_audio_log;

class CdromMachine : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Mounts an image (empty path: no disc) with a fresh drive.
    void mount(const std::string& path);
    std::string mount_fixture_cue();  // the 3-track CUE/BIN disc of the disc fixture

    u8 reg(u32 offset);
    void set_reg(u32 offset, u8 value);
    void bank(u8 index) { set_reg(0, index); }
    void send(u8 command, const std::vector<u8>& params = {});
    // Advances guest time until I_STAT bit 2 is set or `limit` cycles have passed; answers the cycles
    // waited (limit + 1 when no interrupt came).
    u64 wait_irq(u64 limit);
    // Advances guest time and brings the devices up to the new cycle.
    void advance(u64 cycles);
    // I_STAT bit 2 as the guest reads it (the read brings the devices up to the current cycle).
    bool irq_seen();
    u8 irq_type();
    std::vector<u8> drain_response();
    void ack(u8 bits = 0x1F);
    // Waits for the next interrupt, reads its type and response, and acknowledges it.
    CdReply next_reply(u64 limit = 40000000);
    // Sends a command and takes its first reply.
    CdReply command(u8 command, const std::vector<u8>& params = {});
    // Sends a command, takes its first reply (expected INT3) and its second reply.
    CdReply command_complete(u8 command, const std::vector<u8>& params = {});
    u64 now() const;
    void set_mode(u8 mode);
    void setloc(i32 lba);

    TempDir dir;
    CPUState cpu;
};

// The BCD bytes of an LBA's absolute time.
std::vector<u8> msf_of(i32 lba);
