// Every interrupt check of a test program linked with kv_record_interrupt_checks (tests/CMakeLists.txt)
// passes through a recorder first (the link wraps the symbols), so that a test can see where guest code
// checks for interrupts and what the guest clock and registers were there.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "psx_cpu.h"

struct CheckRecord {
    u32 pc;             // where execution goes on
    u64 cycle;          // committed guest cycles at the check
    bool in_exception;  // made by an exception handler
    u32 gpr[32];
    u32 hi, lo;
    u32 function;  // the entry of the generated function last entered (g_psx_last_fn_entry)
};

// Whether a check is kept, given the checks kept so far; it sees every check, in order.
using CheckFilter = std::function<bool(const std::vector<CheckRecord>& kept, const CheckRecord& check)>;

// Starts a fresh record (and keeps recording until the next stop), of every check or of those `keep`
// keeps: a long run then holds only what it compares.
void check_recorder_start(CheckFilter keep = {});
std::vector<CheckRecord> check_recorder_stop();
// The checks recorded (kept) so far.
size_t check_recorder_count();
// While on (and recording), every check made outside an exception handler first raises the vertical
// blank's request, so that guest code with that request let through takes an interrupt at its checks as
// often as the runtime takes one, and every check inside a handler acknowledges it, as a handler of the
// vertical blank would.
void check_recorder_raise_at_checks(bool on);
// The resume addresses alone.
std::vector<u32> check_pcs(const std::vector<CheckRecord>& records);
