// Start-up's record of the session's video values (video_globals.h), with the record's own starting values.
#include "startup/video_globals.h"

SessionVideoState g_session_video;

namespace {
// Handed over during static initialisation, before anything runs: every program that links this record (the
// game and the test programs alike) then has one record, which start-up's phases write and the front end
// reads. Defined after the record, so the record is built first.
const bool s_handed_to_front_end = (video_state_set(&g_session_video), true);
}  // namespace
