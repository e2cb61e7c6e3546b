#include "frontend/present/video_state.h"

namespace {
SessionVideoState s_unset;
// Constant-initialised, so start-up's hand-over during static initialisation is never overwritten.
constinit SessionVideoState* s_state = &s_unset;
}  // namespace

SessionVideoState& video_state() { return *s_state; }

void video_state_set(SessionVideoState* state) { s_state = state ? state : &s_unset; }
