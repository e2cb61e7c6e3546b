// The session's video record as the front end reads it. Start-up owns the record and hands it over as the
// program starts; until then (and in a program without start-up) the front end reads a record of the
// starting values of its own, so a read never finds nothing.
#pragma once

#include "core/session_video_state.h"

// The record in force.
SessionVideoState& video_state();

// Makes the front end read and write `state` (null returns it to its own record of starting values).
void video_state_set(SessionVideoState* state);
