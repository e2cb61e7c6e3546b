// The one file of the launcher that opens gamepads.
#include "pads.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Keeps a fixed table of opened SDL controllers, keyed by joystick instance id, and brings it in
// line with SDL's device list at each poll. Only launcher_input_poll opens controllers; the
// at-rest and button queries just look a pad up in the table, so a pad reads as idle until a poll
// has given it a slot. A slot is in use exactly while its pad pointer is set. Shutdown closes the
// slots still in use and has to run before SDL itself is shut down.
struct PadSlot {
    u32 device_id;
    SDL_GameController* pad;
    i32 gyro_enabled;
};

PadSlot s_open[LAUNCHER_PAD_SLOTS];

// Buttons the launcher numbers but SDL2 does not have (misc 2 to misc 6) read as released.
constexpr int k_button_count = 26;
constexpr int k_axis_count = 6;
// Inclusive on both sides: an axis at 7999 still counts as at rest, one at 8000 does not.
constexpr int k_rest_limit = 7999;

// The gyroscope is switched off while the handle is still valid. Resetting the slot frees it for
// the next pad and makes a second call do nothing.
void close_slot(PadSlot* slot)
{
    if (slot->pad) {
        if (slot->gyro_enabled)
            SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_FALSE);
        SDL_GameControllerClose(slot->pad);
    }
    *slot = PadSlot{};
}

// SDL2's instance ids start at 0, which is also the id an empty slot holds, so the pad pointer has
// to be tested as well.
PadSlot* slot_of(u32 device_id)
{
    for (PadSlot& slot : s_open)
        if (slot.pad && slot.device_id == device_id)
            return &slot;
    return nullptr;
}

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// gyro_enabled remembers the sensor's state, so SDL is asked to switch it only on a change.
// Without a reading, `info` keeps the zeros the poll put there.
void read_gyro(PadSlot* slot, LauncherPadInfo* info, bool sensors)
{
    if (!sensors) {
        if (slot->gyro_enabled) {
            SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_FALSE);
            slot->gyro_enabled = 0;
        }
        return;
    }
    if (!slot->gyro_enabled && SDL_GameControllerHasSensor(slot->pad, SDL_SENSOR_GYRO) &&
        SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        slot->gyro_enabled = 1;
    float data[3] = {0, 0, 0};
    if (slot->gyro_enabled && SDL_GameControllerGetSensorData(slot->pad, SDL_SENSOR_GYRO, data, 3) == 0) {
        info->gyro_valid = 1;
        info->gyro_z = data[2];
    }
}

}  // namespace

i32 launcher_input_poll(LauncherPadInfo* pads, i32 capacity, int sensors)
{
    if (!pads || capacity < 1)
        return 0;
    if (capacity > LAUNCHER_PAD_SLOTS)
        capacity = LAUNCHER_PAD_SLOTS;
    std::memset(pads, 0, sizeof(LauncherPadInfo) * static_cast<size_t>(capacity));
    const int joysticks = SDL_NumJoysticks();
    i32 filled = 0;
    for (int index = 0; index < joysticks && filled < capacity; ++index) {
        if (!SDL_IsGameController(index))
            continue;
        LauncherPadInfo* info = &pads[filled++];
        info->device_id = static_cast<u32>(SDL_JoystickGetDeviceInstanceID(index));
        const char* name = SDL_GameControllerNameForIndex(index);
        copy_text(info->name, sizeof(info->name), name && *name ? name : "Gamepad");
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
        SDL_JoystickGetGUIDString(guid, info->guid, sizeof(info->guid));
        // An all-zero GUID is SDL's "unknown".
        bool known = false;
        for (Uint8 byte : guid.data)
            known = known || byte != 0;
        if (!known)
            info->guid[0] = '\0';

        PadSlot* slot = slot_of(info->device_id);
        if (!slot) {
            // One attempt in the first free slot. If opening fails the slot stays free and the
            // next poll tries again; the pad is still reported, only without a gyroscope reading.
            for (PadSlot& free_slot : s_open) {
                if (free_slot.pad)
                    continue;
                free_slot.pad = SDL_GameControllerOpen(index);
                if (free_slot.pad) {
                    free_slot.device_id = info->device_id;
                    slot = &free_slot;
                    char* mapping = SDL_GameControllerMapping(free_slot.pad);
                    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                 info->device_id, info->name, info->guid[0] ? info->guid : "unknown",
                                 mapping ? mapping : "");
                    // SDL hands the mapping string over to the caller, who has to free it.
                    SDL_free(mapping);
                }
                break;
            }
        }
        if (slot)
            read_gyro(slot, info, sensors != 0);
    }
    // Listed means present in this call's output: a poll with capacity 1 that fills one entry
    // closes the slots of all other pads.
    for (PadSlot& slot : s_open) {
        if (!slot.pad)
            continue;
        bool listed = false;
        for (i32 i = 0; i < filled; ++i)
            listed = listed || pads[i].device_id == slot.device_id;
        if (!listed)
            close_slot(&slot);
    }
    return filled;
}

int launcher_input_gamepad_at_rest(u32 device_id)
{
    PadSlot* slot = slot_of(device_id);
    if (!slot)
        return 1;
    if (launcher_input_gamepad_button_mask(device_id) != 0)
        return 0;
    for (int axis = 0; axis < k_axis_count; ++axis) {
        const int value = SDL_GameControllerGetAxis(slot->pad, static_cast<SDL_GameControllerAxis>(axis));
        if (value < -k_rest_limit || value > k_rest_limit)
            return 0;
    }
    return 1;
}

u32 launcher_input_gamepad_button_mask(u32 device_id)
{
    PadSlot* slot = slot_of(device_id);
    if (!slot)
        return 0;
    u32 mask = 0;
    // Bit positions are SDL's button numbers: buttons 0 and 1 held together give 3. With at most
    // 26 buttons the shift stays inside 32 bits.
    for (int button = 0; button < k_button_count && button < SDL_CONTROLLER_BUTTON_MAX; ++button)
        if (SDL_GameControllerGetButton(slot->pad, static_cast<SDL_GameControllerButton>(button)))
            mask |= u32{1} << button;
    return mask;
}

void launcher_input_shutdown()
{
    for (PadSlot& slot : s_open)
        close_slot(&slot);
}
