// The mixer's own reset, for spu_init: clock unset, output and CD rings empty, statistics zero.
#pragma once

void spu_mixer_reset();
