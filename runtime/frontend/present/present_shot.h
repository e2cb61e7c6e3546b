// Present screenshots: another thread (the debug server) asks for one, the next present writes what it
// presents as an 8-bit RGB PNG. The requester waits for the sequence to move, then reads the result.
//
// A request names a bare file in the screenshots folder under the session's writable folder, where
// every file the debug server asks for goes; paths, "." and "..", and names that are symbolic links are
// refused. The shot is written to a temporary file created exclusively in that folder and renamed.
#pragma once

#include <cstdio>

#include "psx_types.h"

// The writable folder whose "screenshots" folder receives the shots; until it is set every request is
// refused.
void present_shot_set_folder(const char* writable_dir);

// 0 for a null, empty or refused name, in a headless run or with the Vulkan back end; otherwise stores
// the shot's path as the pending shot, replacing one not taken yet, and returns 1.
int present_shot_request(const char* name);
// The debug server's telemetry capture: the same request (names of 512 characters or more are refused).
int psx_video_telemetry_capture(const char* name);
// Presenter side: when a shot is pending, copies its path into `buffer`, clears the request and returns
// 1; else 0. A path that does not fit `size` is never cut: the request fails (as present_shot_done(0)
// would report it) and 0 is returned.
int present_shot_take(char* buffer, int size);
// 1 while a shot waits for a present to take it: a present that would show nothing new is drawn all the
// same.
int present_shot_pending();
// Stores the result, then advances the sequence (also after a failure, so no requester waits forever).
void present_shot_done(int ok);
u32 present_shot_seq();
int present_shot_ok();

// Writes `rgb` (w x h packed RGB24 rows) as a PNG (debug/png_writer.h), replacing the file at `path`
// atomically; a symbolic link there is refused. True when the file was written.
bool present_png_write_rgb(const char* path, const u8* rgb, int w, int h);
// Writes `rgb` as a PNG only where nothing is at `path` (never replacing, never through a link): 1
// created, 0 something stands there already, -1 failed.
int present_png_create_rgb(const char* path, const u8* rgb, int w, int h);
