#include "debug/debug_service_calls.h"

namespace {
u32 no_native_inprogress() { return 0; }
void no_timeline_note(u8, u32, u32) {}
void no_freeze(int) {}
}  // namespace

DebugServiceCalls g_debug_service_calls = {no_native_inprogress, no_timeline_note, no_freeze, no_freeze};
