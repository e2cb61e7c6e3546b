// Every call of psx_check_interrupts_at in the kivrel test program passes through a recorder first (the
// link wraps the symbol), so that a test can see where generated code checks for interrupts and what the
// guest clock and registers were there.
#pragma once

#include <vector>

#include "psx_cpu.h"

struct CheckRecord {
    u32 pc;     // where execution goes on
    u64 cycle;  // committed guest cycles at the check
    bool in_exception;  // made by an exception handler
    u32 gpr[32];
};

// Starts a fresh record (and keeps recording until the next stop).
void check_recorder_start();
std::vector<CheckRecord> check_recorder_stop();
// The resume addresses alone.
std::vector<u32> check_pcs(const std::vector<CheckRecord>& records);
