// The session's video and presentation values: start-up's one record of them (core/session_video_state.h),
// which the front end reads through video_state() (frontend/present/video_state.h), with the front end's
// headers of the values it owns itself.
#pragma once

#include "core/session_video_state.h"
#include "frontend/present/host_video.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"

extern SessionVideoState g_session_video;
