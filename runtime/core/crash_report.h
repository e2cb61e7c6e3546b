// The last-run report "psx_last_run_report.json", written when the process ends abnormally.
#pragma once

// Builds the report for `reason` (null = unknown) and writes it into the working folder.
void psx_crash_trace_dump(const char* reason, const void* exception_record);
// Names what asked the process to end; the text must live as long as the process.
void psx_crash_trace_set_exit_origin(const char* origin);
