#include "cdrom_spu/spu_shadow.h"

#include <strings.h>

#include "core/env.h"

// Stand-in until the shadow mix lands: the switch is decided as it will be, but no enhanced mix is
// computed, so the console-exact output always stands.
static bool s_cfg = false;
static int s_enabled = -1;

namespace {

// The variable's verdict: 1 on, 0 off. Whole words are recognised in either case; any other text keeps
// the older first-letter reading (o, t, y or 1 is on), so "off" no longer counts as on.
int shadow_env_verdict(const char* v)
{
    static const char* const on_words[] = {"on", "true", "yes", "1"};
    static const char* const off_words[] = {"off", "false", "no", "0"};
    for (const char* w : on_words)
        if (strcasecmp(v, w) == 0)
            return 1;
    for (const char* w : off_words)
        if (strcasecmp(v, w) == 0)
            return 0;
    switch (v[0]) {
    case 'O': case 'T': case 'Y': case 'o': case 't': case 'y': case '1':
        return 1;
    default:
        return 0;
    }
}

}  // namespace

void spu_shadow_set_enabled(bool on)
{
    s_cfg = on;
    s_enabled = -1;
}

bool spu_shadow_enabled()
{
    if (s_enabled < 0) {
        const char* v = psx_env_value("PSX_AUDIO_SHADOW");
        s_enabled = v ? shadow_env_verdict(v) : (s_cfg ? 1 : 0);
    }
    return s_enabled != 0;
}

void spu_shadow_reset() {}
void spu_shadow_process(s16*, u32) {}
