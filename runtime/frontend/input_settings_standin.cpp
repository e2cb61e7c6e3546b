// Stand-in until fast forward and the offline pad set-up land: see input_settings_standin.h.
#include "frontend/input_settings_standin.h"

float g_fast_forward_preference = 4.0f;
int g_offline_pad_count = 0;
