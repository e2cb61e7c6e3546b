/*
 * Keeps one table of host entry points and calls through it, testing each slot first so that an
 * unregistered service counts as closed or inactive.
 */
#include "frontend/input/host_actions.h"

static PsxHostActions s_actions{};

// The table is copied, so the caller's need not outlive the call.
void psx_host_actions_set(const PsxHostActions* actions) { s_actions = actions ? *actions : PsxHostActions{}; }

const PsxHostActions& psx_host_actions() { return s_actions; }

void host_action_toast(const char* text, int duration_ms)
{
    // Empty text is dropped too.
    if (s_actions.toast && text && *text)
        s_actions.toast(text, duration_ms);
}

int host_action_rewind_is_open() { return s_actions.rewind_is_open ? s_actions.rewind_is_open() : 0; }

int host_action_savestate_menu_is_open()
{
    return s_actions.savestate_menu_is_open ? s_actions.savestate_menu_is_open() : 0;
}

bool host_action_input_guard_active()
{
    return s_actions.savestate_input_guard_active && s_actions.savestate_input_guard_active() != 0;
}
