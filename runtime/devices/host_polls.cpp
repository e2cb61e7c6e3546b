/*
 * Keeps the host's callbacks in a private copy, so the caller's table may go away once it is set.
 * Each slot is tested for null right before its call, and replacing the table takes effect at the
 * next poll.
 */
#include "devices/host_polls.h"

static PsxHostPolls s_polls{};

void psx_host_polls_set(const PsxHostPolls* polls) { s_polls = polls ? *polls : PsxHostPolls{}; }

const PsxHostPolls& psx_host_polls() { return s_polls; }

void host_poll_savestate(CPUState* cpu, u32 resume_pc)
{
    if (s_polls.savestate)
        s_polls.savestate(cpu, resume_pc);
}

void host_poll_safe_point(CPUState* cpu, u32 resume_pc)
{
    host_poll_savestate(cpu, resume_pc);
    if (s_polls.netplay_snapshot)
        s_polls.netplay_snapshot(cpu, resume_pc);
    if (s_polls.selfcheck)
        s_polls.selfcheck(cpu, resume_pc);
    if (s_polls.rewind)
        s_polls.rewind(cpu, resume_pc);
}

i32 host_poll_selfcheck_enabled() { return s_polls.selfcheck_enabled ? s_polls.selfcheck_enabled() : 0; }
