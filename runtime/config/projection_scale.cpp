/*
 * Reads a single number from a TOML file and turns each failure, from a parse error to a value out
 * of range, into 1.0. Absent settings give the default quietly, while wrong ones pass through
 * ignored(), which reports the reason.
 */
#include "config/projection_scale.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "config/toml_read.h"

static double ignored(const std::string& reason)
{
    std::fprintf(stderr, "kivrel: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", reason.c_str());
    return 1.0;
}

double psx_projection_scale_load_config(const char* path)
{
    if (!path || !KivrelV4::config_file_present(path))
        return 1.0;
    try {
        const toml::value root = KivrelV4::config_parse_toml_file(path);
        if (!root.is_table() || !root.contains("video"))
            return 1.0;
        const toml::value& video = toml::find(root, "video");
        if (!video.is_table())
            return ignored("[video] is not a table");
        if (!video.contains("fov_scale"))
            return 1.0;
        const toml::value& v = toml::find(video, "fov_scale");
        double scale;
        if (v.is_integer())
            scale = static_cast<double>(v.as_integer());
        else if (v.is_floating())
            scale = v.as_floating();
        else
            return ignored("must be a number");
        // TOML floats can be inf or nan. A nan makes both comparisons false, so without the
        // isfinite test it would be returned as a valid scale.
        if (!std::isfinite(scale) || scale <= 0.0 || scale > 8.0)
            return ignored("must be > 0 and <= 8");
        return scale;
    } catch (const std::exception& e) {
        return ignored(e.what());
    }
}
