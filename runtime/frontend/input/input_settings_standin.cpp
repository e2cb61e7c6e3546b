// Stand-in until the offline pad set-up lands: see input_settings_standin.h.
#include "frontend/input/input_settings_standin.h"

int g_offline_pad_count = 0;
