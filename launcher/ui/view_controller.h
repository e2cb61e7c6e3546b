// The controller configuration view (draw_controller_config_view in views.h): everything about the player
// the controller page shows, one bordered section a topic: the input source with the saved pad profiles
// and the deadzone, the accessory pak, the mouse, motion sensing, the binding tables, the light gun and the
// assist shortcuts. Below, the two readings of it that are more than drawing.
#pragma once

// The gyro meter of player 1's pad: the stick output of a rate in rad/s (the pad's sign turned, 128 a rad/s,
// times the sensitivity, within -1536..1536) and its fraction of the full deflection.
struct GyroReading {
    float output;
    float fraction;
};
GyroReading controller_gyro_reading(float rate, float sensitivity);

// The deadzone slider's upper end for a stored deadzone: 50, or 100 once the stored value is above 50.
int controller_deadzone_slider_max(int stored);
