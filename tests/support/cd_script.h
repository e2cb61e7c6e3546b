// A scripted CD-ROM controller for tests of guest code that drives it: while a script is in force, the
// guest's accesses to the controller's registers 0x1F801800-0x1F801803 reach the script instead of the
// drive (the link wraps the drive's register read and write: kv_script_cdrom in tests/CMakeLists.txt).
// The script answers as the controller does: a write to register 0 selects the bank, register 0 reads
// the bank with bit 5 set while response bytes are left, register 1 takes the next response byte, and
// register 3 in bank 1 reads the interrupt flags (with the three bits above them set) until every flag
// is acknowledged by a write of 7.
//
//   cd_script_start({{3, 3}, {0x02, 0x00}});   type 3 twice, then the flags after acknowledge (0)
//   ... run the guest ...
//   cd_script_accesses();                     every access, in order
//   cd_script_stop();
#pragma once

#include <cstddef>
#include <vector>

#include "psx_types.h"

struct CdScript {
    std::vector<u8> flags;     // successive reads of the flags in bank 1; the last one is read again
    std::vector<u8> response;  // the response bytes, in order
    u8 flags_after_ack = 0;    // what the flags read once all are acknowledged
    u8 status = 0;             // further bits of the status (register 0), such as 0x40 data waiting
};

struct CdAccess {
    u32 address;  // physical
    u8 value;     // written, or the value the read gave
    bool write;
    u8 bank;  // the bank in force at the access
    bool operator==(const CdAccess& o) const
    {
        return address == o.address && value == o.value && write == o.write && bank == o.bank;
    }
};

void cd_script_start(const CdScript& script);
void cd_script_stop();
bool cd_script_active();
const std::vector<CdAccess>& cd_script_accesses();
// The writes alone, and the response bytes no read took.
std::vector<CdAccess> cd_script_writes();
size_t cd_script_response_left();
