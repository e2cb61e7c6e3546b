// The title netplay profile as the rest of the runtime asks of it; the record and the calls plug-ins make
// are the contract's (psx_mod_netplay_profile.h).
#pragma once

#include "psx_mod_netplay_profile.h"

// Whether a netplay session is running; a plug-in's disc requests are refused during one. This build's
// netplay back end never starts one: 0.
int psx_mod_netplay_session_active();

// Tests only: forgets the registered profile, which a running program never does, so that each case can
// register its own.
void mod_netplay_profile_forget_for_tests();
