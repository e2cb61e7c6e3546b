// The device step: what the clock (cycles.cpp) advances at every step, in the fixed order every step uses
// (serial port, CD-ROM, DMA, timers, the interrupt controller, then the SPU sample service), and the
// interrupt controller's scheduled events that a service serves around the steps. Each device installs its
// part as the program loads, so the clock names no device; a part nobody installed does nothing.
#pragma once

#include "psx_types.h"

enum DeviceStep : u32 {
    DEVICE_STEP_SIO,
    DEVICE_STEP_CDROM,
    DEVICE_STEP_DMA,
    DEVICE_STEP_TIMERS,
    DEVICE_STEP_INTERRUPTS,
    DEVICE_STEPS,
};

struct DeviceSteps {
    // What a step calls, in step order; never null: the installed part, or one that does nothing while its
    // device is idle (device_steps_set_idle) or nobody installed the part.
    void (*advance[DEVICE_STEPS])(u32 cycles);
    void (*installed[DEVICE_STEPS])(u32 cycles);
    const char* owner[DEVICE_STEPS];
    // The interrupt controller's: serve the events it scheduled (VBlank among them), the SPU sample
    // service, the note that the serial port made progress, and whether there is some to note.
    void (*serve_scheduled)();
    void (*sample_service)();
    void (*note_sio_progress)();
    bool (*sio_progress_unseen)();  // the serial port moved on since the scheduled events last looked
};
extern DeviceSteps g_device_steps;

// Nonzero while the SPU sample boundaries can be events at all (the setting allows them and a mid-frame
// pump is set), so that the device step and the deadline skip both calls otherwise. The interrupt
// controller sets it.
extern u8 g_spu_sample_events_armed;

// Installs a device's advance. The same device installing the same function again (a second start)
// changes nothing; another owner or another function in an occupied part is refused with a message
// naming both owners, and the part stays as it was.
bool device_steps_install(DeviceStep step, const char* owner, void (*advance)(u32 cycles));
// Empties a part again (tests that install parts of their own).
void device_steps_remove(DeviceStep step);

// The part a step calls while its device is idle: it does nothing.
void device_steps_no_advance(u32 cycles);
// A device whose step does nothing while it is idle (no command, no transfer in flight) says whether it is,
// wherever its state changes (where it posts its next event), so that a step calls nothing for it then: a
// device service finds most devices idle. Installing the part makes it busy again.
inline void device_steps_set_idle(DeviceStep step, bool idle)
{
    DeviceSteps& s = g_device_steps;
    s.advance[step] = idle ? device_steps_no_advance : s.installed[step];
}

inline void device_steps_serve_scheduled()
{
    if (g_device_steps.serve_scheduled)
        g_device_steps.serve_scheduled();
}
