// The field-of-view scale of a game's configuration: [video] fov_scale.
#pragma once

// 1.0 when the file, its [video] table or the key is absent; the value when it is a number above 0
// and at most 8; otherwise 1.0 with a line on stderr that says why.
double psx_projection_scale_load_config(const char* path);
