// Stand-in until save states and rewind land: see savestate_session_standin.h.
#include "frontend/savestate_session_standin.h"

namespace {
std::string s_folder;
std::string s_scope;
int s_disc_scope = 0;
bool s_title_blocked = false;
bool s_rewind_on = false, s_rewind_blocked = false;
}  // namespace

i32 g_rewind_depth = 0;
i32 g_rewind_interval = 0;

// Only the folder is kept; the checksums, entry PC and label are dropped.
void savestate_configure(const std::string& folder, u32, u32, const char*, u32) { s_folder = folder; }
void savestate_set_disc_scope(int disc) { s_disc_scope = disc; }

// Accepts every scope, the empty one included, so the caller always gets non-zero.
int savestate_set_content_scope(const std::string& scope)
{
    s_scope = scope;
    return 1;
}

void savestate_set_title_blocked(bool blocked) { s_title_blocked = blocked; }
int savestate_request_load(int) { return 0; }
// Returns a reference to the stored string, so a later savestate_set_content_scope shows through
// it.
const std::string& savestate_content_scope() { return s_scope; }

void psx_rewind_set_enabled(bool on) { s_rewind_on = on; }
void psx_rewind_set_depth(i32) {}
void psx_rewind_set_interval(i32) {}
void psx_rewind_configure(u32, u32) {}
void psx_rewind_set_title_blocked(bool blocked) { s_rewind_blocked = blocked; }
// Clears only the enabled flag; the title block stays as it was set.
void psx_rewind_shutdown() { s_rewind_on = false; }
