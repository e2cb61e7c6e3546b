// What the host pump calls of overlay capture and the code providers once per frame.
#pragma once

void overlay_autocapture_tick();
struct PsxCodeProvider {
    void (*poll)();
};
// The active provider, or null.
const PsxCodeProvider* code_provider_active();
