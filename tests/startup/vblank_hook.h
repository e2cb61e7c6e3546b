// A look of a test's own at each vertical blank of a run of the whole program in this process, made in
// front of the front end's per-frame function (whose present follows it): the link wraps the GPU's
// callback setter in this program (CMakeLists.txt).
#pragma once

// From the next time the front end sets its per-frame function on, `hook` runs before it at every
// vertical blank; null leaves the setter as it is.
void startup_test_vblank_hook(void (*hook)());
