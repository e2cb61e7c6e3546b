// A look of a test's own at each vertical blank of a run of the whole program in this process, made in
// front of the front end's per-frame function (whose present follows it): the link wraps the GPU's
// callback setter in this program (CMakeLists.txt).
#pragma once

// From the next time the front end sets its per-frame function on, `hook` runs before it at every
// vertical blank; null leaves the setter as it is.
void startup_test_vblank_hook(void (*hook)());

// `hook` also runs at each round of the loops that hold the guest (the menus and the pause: they feed the
// starvation heartbeat once a round, which the link wraps too), on the thread that called this one, which
// runs the session; null removes it.
void startup_test_held_hook(void (*hook)());
