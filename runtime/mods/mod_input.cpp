/*
 * Builds the pad state for a frame from local input and two plug-in hooks: a controller source
 * that supplies input, and a transform that edits the result. Each hook has one shared slot,
 * serving player 0 only. pad_ext_resolve takes the source or the local capture, then the
 * transform, then the mouse, reaching all of them through a callback table. The source's answer is
 * cached until mod_controller_source_begin_frame drops it. Removing an installed hook owes one
 * neutral frame, so that nothing it held down stays pressed, and invalid plug-in answers become
 * neutral too.
 */
#include "mods/mod_input.h"

#include <cstdio>
#include <cstring>

#include "devices/pads.h"

namespace {

// These sizes go into the records handed out; the state, output and transform sizes are also
// compared with what plug-ins give back, so a plug-in built with another layout is refused.
constexpr u32 kStateSize = sizeof(DADUziControllerState);
constexpr u32 kFrameSize = sizeof(DADUziPadFrame);
constexpr u32 kOutputSize = sizeof(DADUziPadOutput);
constexpr u32 kTransformSize = sizeof(DADUziPadTransform);
// Bad answers number 1, 601, 1201 and so on are printed, which keeps a plug-in that fails each
// frame from flooding stderr.
constexpr u32 kBadReportEvery = 600;

// A null source with release set is a valid state: the source is gone but its neutral frame has
// not been delivered.
struct ControllerSourceHook {
    DADUziControllerSourceFn source = nullptr;
    bool connected = false;
    bool release = false;  // one release frame is owed
    DADUziControllerState cache{};
    bool cache_released = false;
    bool cache_valid = false;
    u32 bad_count = 0;
};

struct PadTransformHook {
    bool active = false;
    bool release = false;
    DADUziPadTransform xf{};
    u32 bad_count = 0;
};

ControllerSourceHook s_source;
PadTransformHook s_transform;

// Buttons are active low, so 0xFFFF means none pressed; 128 centres an axis.
DADUziControllerState neutral_state() { return DADUziControllerState{kStateSize, 0xFFFF, 128, 128, 128, 128, 1}; }

DADUziPadOutput neutral_output(u32 type)
{
    return DADUziPadOutput{kOutputSize, 0xFFFF, type, {128, 128, 128, 128}, 0, 0, 0};
}

// The fields are wider than the values they carry. Without these limits a later cast would wrap,
// turning an axis of 256 into 0.
bool state_valid(const DADUziControllerState& s)
{
    return s.struct_size == kStateSize && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 && s.rx <= 255 &&
           s.ry <= 255 && s.analog <= 1;
}

bool output_valid(const DADUziPadOutput& o, u32 allowed_types)
{
    // The type is limited to 3 before it is used as a shift. A mask of 5 (binary 101) permits
    // types 0 and 2.
    if (o.struct_size != kOutputSize || o.buttons > 0xFFFF || o.type > 3 || !((allowed_types >> o.type) & 1u))
        return false;
    for (u32 axis : o.axes)
        if (axis > 255)
            return false;
    return o.negcon_i <= 255 && o.negcon_ii <= 255 && o.negcon_l <= 255;
}

}  // namespace

int psx_mod_set_controller_source(u32 player, DADUziControllerSourceFn source)
{
    if (player != 0)
        return 0;
    const bool installed = s_source.source != nullptr;
    // Clearing an already empty slot changes nothing here, so a release still owed from an earlier
    // removal survives a second one.
    if (installed || source) {
        // Installing clears an owed release; removing an installed source owes one.
        s_source.release = installed && !source;
    }
    s_source.connected = source != nullptr;
    s_source.source = source;
    // Without this, a sample later in the same frame would still repeat the old source's answer.
    s_source.cache_valid = false;
    s_source.bad_count = 0;
    return 1;
}

int psx_mod_set_controller_source_connected(u32 player, u32 connected)
{
    if (connected > 1 || player != 0 || !s_source.source)
        return 0;
    // Changes only what mod_controller_source_connected reports; mod_controller_source_sample does
    // not look at this flag.
    s_source.connected = connected != 0;
    return 1;
}

int psx_mod_set_pad_transform(u32 player, const DADUziPadTransform* transform)
{
    if (player != 0)
        return 0;
    if (!transform) {
        // Tested before active is cleared: removing a transform that was never installed owes no
        // release.
        if (s_transform.active)
            s_transform.release = true;
        s_transform.active = false;
        s_transform.xf = DADUziPadTransform{};
        return 1;
    }
    // The initial type must be among the allowed ones: mask 6 accepts initial type 1 or 2 and
    // refuses 0 or 3.
    const bool ok = transform->struct_size == kTransformSize && transform->callback && transform->allowed_types >= 1 &&
                    transform->allowed_types <= 15 && transform->initial_type <= 3 &&
                    ((transform->allowed_types >> transform->initial_type) & 1u);
    // A rejected transform leaves the one already installed in place.
    if (!ok) {
        std::fprintf(stderr,
                     "kivrel: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     0u, transform->struct_size, kTransformSize, transform->callback ? "set" : "NULL",
                     transform->allowed_types, transform->initial_type);
        return 0;
    }
    // The record is copied, so the caller's may go away. Installing also cancels an owed release.
    s_transform.xf = *transform;
    s_transform.active = true;
    s_transform.release = false;
    s_transform.bad_count = 0;
    return 1;
}

bool mod_controller_source_connected(int player) { return player == 0 && s_source.source && s_source.connected; }

bool mod_controller_source_present(int player) { return player == 0 && s_source.source; }

// Unlike removing the source, this also drops an owed release and the cache, so no neutral frame
// follows.
void mod_controller_source_reset() { s_source = ControllerSourceHook{}; }

// Needed once per frame; otherwise samples keep repeating the cached answer.
void mod_controller_source_begin_frame() { s_source.cache_valid = false; }

int mod_controller_source_sample(int player, DADUziControllerState* state, int* released)
{
    if (released)
        *released = 0;
    if (player != 0 || !state)
        return 0;
    // Past this test and the cache test, either a release is owed or a source is set, so the
    // source call below never goes through a null pointer.
    if (!s_source.source && !s_source.cache_valid && !s_source.release)
        return 0;
    if (s_source.cache_valid) {
        // Every sample after the first in one frame repeats the first answer.
        *state = s_source.cache;
        if (released)
            *released = s_source.cache_released ? 1 : 0;
        return 1;
    }
    *state = neutral_state();
    bool was_released = false;
    // An owed release is used up by one sample and is taken before the source is called. The state
    // is already neutral, so a source need only change the fields it wants. A source returning 0
    // still counts as a sample, a neutral one.
    if (s_source.release) {
        s_source.release = false;
        was_released = true;
    } else if (s_source.source(state) == 0) {
        *state = neutral_state();
    } else if (!state_valid(*state)) {
        const u32 before = s_source.bad_count++;
        if (before % kBadReportEvery == 0)
            std::fprintf(stderr,
                         "kivrel: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                         "far)\n",
                         0u, state->struct_size, kStateSize, state->buttons, state->lx, state->ly, state->rx, state->ry,
                         state->analog, s_source.bad_count);
        *state = neutral_state();
    } else if (state->analog == 0) {
        // A digital pad has no sticks, so axis values the source left in the state are centred.
        state->lx = state->ly = state->rx = state->ry = 128;
    }
    // Cached after the corrections, so repeats get the checked state and the same released flag,
    // not the raw answer.
    s_source.cache = *state;
    s_source.cache_released = was_released;
    s_source.cache_valid = true;
    if (released)
        *released = was_released ? 1 : 0;
    return 1;
}

// Tells the caller whether a transform was active; unlike removal, it owes no release frame.
bool mod_pad_transform_reset()
{
    const bool was = s_transform.active;
    s_transform = PadTransformHook{};
    return was;
}

int mod_pad_transform_initial_type(int player)
{
    return player == 0 && s_transform.active ? static_cast<int>(s_transform.xf.initial_type) : -1;
}

int mod_pad_transform_run(int player, const DADUziPadFrame* frame, const DADUziPadOutput* previous,
                          DADUziPadOutput* out)
{
    if (player != 0 || !frame || !out)
        return 0;
    // The one neutral frame after removal keeps the pad's current type.
    if (s_transform.release && !s_transform.active) {
        s_transform.release = false;
        *out = neutral_output(frame->type);
        return 1;
    }
    if (!s_transform.active)
        return 0;
    DADUziPadOutput work;
    // With a previous output the callback starts from that; without one it starts from the frame's
    // own buttons, type and axes.
    if (previous) {
        work = *previous;
    } else {
        work = DADUziPadOutput{kOutputSize, frame->buttons, frame->type, {}, 0, 0, 0};
        std::memcpy(work.axes, frame->axes, sizeof work.axes);
    }
    // The callback writes straight into work, so the starting value is kept aside for when it
    // declines by returning 0.
    const DADUziPadOutput prefill = work;
    if (s_transform.xf.callback(frame, &work) == 0) {
        *out = prefill;  // whatever the callback wrote is discarded
        return 1;
    }
    if (output_valid(work, s_transform.xf.allowed_types)) {
        *out = work;
        return 1;
    }
    const u32 before = s_transform.bad_count++;
    if (before % kBadReportEvery == 0)
        std::fprintf(stderr,
                     "kivrel: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, work.struct_size, work.type, work.buttons, s_transform.bad_count);
    *out = neutral_output(frame->type);
    return 1;
}

// True only when all eleven conditions are zero; a null array gives false.
bool pad_ext_live(const u32 conditions[11])
{
    if (!conditions)
        return false;
    for (int i = 0; i < 11; ++i)
        if (conditions[i] != 0)
            return false;
    return true;
}

// Returns 1 with the pad filled in, or 0 on a null argument or when neither the source nor the
// local capture delivers.
int pad_ext_resolve(const PadExtCallbacks* cb, int player, PsxNetPad* pad)
{
    if (!cb || !pad)
        return 0;
    const int guard = cb->guard_active ? cb->guard_active(cb->user) : 0;
    bool from_source = false;
    DADUziControllerState state{};
    int released = 0;
    if (cb->source_sample && cb->source_sample(cb->user, player, &state, &released)) {
        if (released) {
            // On a release frame source_release alone fills the pad; local input is not captured.
            cb->source_release(cb->user, player, pad);
            if (player == 0)
                cb->mouse_reset(cb->user);
            return 1;  // no transform runs on a release frame
        }
        PsxNetPad local{};
        const int captured = cb->capture_local(cb->user, player, &local, guard);
        // Active low: a button pressed on either side counts as pressed.
        pad->buttons = static_cast<u16>(state.buttons & 0xFFFF);
        // The AND merges active-low buttons: 0xFFFE and 0xBFFF give 0xBFFE, both pressed. If the
        // capture fails, the source's buttons stand alone.
        if (captured)
            pad->buttons &= local.buttons;
        // Called after the merge, so it receives a pad that already holds the combined buttons.
        cb->source_resolve(cb->user, player, &state, guard, pad);
        from_source = true;
    } else if (!cb->capture_local(cb->user, player, pad, guard)) {
        if (player == 0)
            cb->mouse_reset(cb->user);
        return 0;
    }

    if (cb->pad_transform) {
        // Both records start from the resolved pad. Host values read below go into frame only, so
        // previous keeps what the emulated pad would report.
        DADUziPadOutput previous{kOutputSize, pad->buttons, pad->type, {}, 0, 0, 0};
        DADUziPadFrame frame{kFrameSize, static_cast<u32>(player), pad->buttons, {}, pad->type, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            previous.axes[i] = frame.axes[i] = pad->analog[i];
        if (!from_source && !guard && pad->type == 0 && cb->host_pad) {
            // The transform sees the host sticks even while the emulated pad is digital.
            u16 buttons = 0xFFFF;
            u8 axes[4] = {128, 128, 128, 128};
            if (cb->host_pad(cb->user, player, &buttons, axes)) {
                frame.buttons = buttons;
                for (int i = 0; i < 4; ++i)
                    frame.axes[i] = axes[i];
            }
        }
        if (cb->host_extras)
            cb->host_extras(cb->user, player, &frame.host_flags, &frame.left_trigger, &frame.right_trigger);
        // Set after host_extras, which gets a pointer to the flags and could otherwise overwrite
        // this bit.
        if (from_source)
            frame.host_flags |= 8;
        if (guard)
            frame.left_trigger = frame.right_trigger = 0;
        DADUziPadOutput out{};
        if (cb->pad_transform(cb->user, player, &frame, &previous, &out)) {
            // The transform still runs under the guard and its pad type is kept, but its buttons
            // and axes are replaced with neutral ones.
            if (guard) {
                out.buttons = 0xFFFF;
                for (u32& axis : out.axes)
                    axis = 128;
                out.negcon_i = out.negcon_ii = out.negcon_l = 0;
            }
            // Reached only when the transform reports a result; otherwise the pad stays as
            // resolved above.
            pad->buttons = static_cast<u16>(out.buttons);
            pad->type = static_cast<u8>(out.type);
            if (out.type == 0) {
                for (u8& axis : pad->analog)
                    axis = 0x80;
            } else if (out.type == 3) {
                pad->analog[0] = static_cast<u8>(out.axes[0]);
                pad->analog[1] = static_cast<u8>(out.negcon_l);
                pad->analog[2] = static_cast<u8>(out.negcon_i);
                pad->analog[3] = static_cast<u8>(out.negcon_ii);
            } else {
                for (int i = 0; i < 4; ++i)
                    pad->analog[i] = static_cast<u8>(out.axes[i]);
            }
        }
    }

    if (player == 0) {
        // Uses the type the transform may just have changed, so a switch to type 3 resets the
        // mouse in the same frame. Otherwise the mouse may alter the last two analog bytes, after
        // the transform and unseen by it.
        if (guard || pad->type == 3)
            cb->mouse_reset(cb->user);
        else
            cb->mouse_fold(cb->user, pad->normalized, pad->type, pad->buttons, &pad->analog[2], &pad->analog[3]);
    }
    return 1;
}
