// The last-run report "psx_last_run_report.json", written into the working folder whenever the process
// ends abnormally or is told to end: the guest CPU, memory around its return address, the runtime's rings
// and counters and, for a host fault, the faulting thread's registers and a scan of its native stack. It
// is built in a static buffer without allocating, so the fatal-signal handler can write it.
#pragma once

#include <cstddef>

struct PlatformFault;

// Installs the process handlers once: fatal signals write the report and the fatal freeze dump, SIGINT
// and SIGTERM end the run with code 0 (exit origin "signal_sigint" / "signal_sigterm"), and a normal exit
// without a fatal reason writes the report with reason "atexit", or the reason of the guest's last jump to 0
// (psx_guest_stop_reason) when it made one.
void psx_crash_trace_install_handlers();
// Names what asked the process to end; the text must live as long as the process.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin();
// Builds the report for `reason` (null = unknown) and a host fault (may be null) and writes it.
void psx_crash_trace_dump(const char* reason, const PlatformFault* fault);
// The report text as psx_crash_trace_dump would write it (native stack included); returns its length.
size_t psx_crash_trace_format(const char* reason, const PlatformFault* fault, char* buffer, size_t size);

// What the PC side adds to the report; every slot may stay empty.
struct CrashReportHost {
    int (*stack_profile_json)(char* buffer, int size);
};
void psx_crash_trace_set_host(const CrashReportHost* host);
