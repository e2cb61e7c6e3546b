// The gamepad binding files of the launcher's console profiles ("input.ini"): a base map (`[mapping]`),
// the pads used before (`[gamepads]`, GUID = name) and one override section per pad (`[mapping.<guid>]`)
// with its name, whether the user gave it, and its deadzone. One engine serves every profile; a constant
// PadBindSpec says what differs. Sections of other writers (the game's `[controller]`) are kept in place.
// Each operation first makes the store current for `path` (null: "input.ini"), so a call with another
// path reloads. Launcher UI thread only.
#pragma once

#include "psx_types.h"

inline constexpr int TLUI_PAD_MAX_STORES = 4;
inline constexpr int TLUI_PAD_MAX_DEVICES = 16;
inline constexpr int TLUI_PAD_MAX_INPUTS = 24;

struct PadBindSpec {
    const char* const* keys;             // the file's key of each input
    const char* const* defaults;         // SDL gamepad button or axis name ("leftx-") of each input
    i32 count;                           // at most 24 are used
    i32 cardinal_count;                  // direction inputs healed on load
    i32 default_deadzone;                // percent
    i32 key_width;                       // key column when writing; 0: the longest key, at least 11
    const char* header;                  // written at the top of a new file
    const char* const* current_markers;  // null-ended line prefixes of the current layout, or null
    i32 cardinal_first;
};

extern const char* const kPsxPadKeyName[24];
extern const char* const kPsxPadDefaults[24];
extern const PadBindSpec kPsxPadSpec;
extern const PadBindSpec kSnesPadSpec;
extern const PadBindSpec kN64PadSpec;

void tlui_pad_binds_init(const PadBindSpec* spec, const char* path);
// The source shown for an input: the pad's own, else the base map's, else the default, else "(unbound)".
void tlui_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, i32 input, char* out, i32 cap);
// Kind 1: SDL gamepad button `code`; kind 2: axis `code` with "-" for a negative direction, "+" else; any
// other kind unbinds. An empty GUID or an input out of range changes nothing.
void tlui_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, i32 input, i32 kind, i32 code,
                        i32 direction);
void tlui_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid);
// Learns SDL's name of a pad (not "Gamepad", never over a name the user gave) and, when 0 or more, its deadzone.
void tlui_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                             i32 deadzone);
void tlui_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                 i32 name_custom, i32 deadzone);
void tlui_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name);
void tlui_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid);
i32 tlui_pad_binds_known_count(const PadBindSpec* spec, const char* path);
// The index-th known pad's GUID and display name ("Controller …" and the GUID's last 8 characters for an
// unnamed one); 0 when there is no such pad.
i32 tlui_pad_binds_known_at(const PadBindSpec* spec, const char* path, i32 index, char* guid_out, i32 guid_cap,
                            char* name_out, i32 name_cap);
void tlui_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, i32 cap);
i32 tlui_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid);
i32 tlui_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid);
// `file` in the folder of `path` (just `file` when `path` has none); empty for an empty `file`.
void tlui_pad_binds_sibling_path(const char* path, const char* file, char* out, i32 cap);
// True when the last write of this binding record's file failed: the change is held in memory only.
bool tlui_pad_binds_write_failed(const PadBindSpec* spec);
// Lets go of every store, so the next call claims afresh (a launcher page reopened, and the tests).
void tlui_pad_binds_release_all();

// The operations of one console profile's file: the store's own, with that profile's record bound.
template <const PadBindSpec& kSpec>
struct PadBindFamily {
    static void init(const char* path) { tlui_pad_binds_init(&kSpec, path); }
    static void label(const char* path, const char* guid, i32 input, char* out, i32 cap)
    {
        tlui_pad_binds_label(&kSpec, path, guid, input, out, cap);
    }
    static void set(const char* path, const char* guid, i32 input, i32 kind, i32 code, i32 direction)
    {
        tlui_pad_binds_set(&kSpec, path, guid, input, kind, code, direction);
    }
    static void reset(const char* path, const char* guid) { tlui_pad_binds_reset(&kSpec, path, guid); }
    static void remember(const char* path, const char* guid, const char* name, i32 deadzone)
    {
        tlui_pad_binds_remember(&kSpec, path, guid, name, deadzone);
    }
    static void save_profile(const char* path, const char* guid, const char* name, i32 name_custom, i32 deadzone)
    {
        tlui_pad_binds_save_profile(&kSpec, path, guid, name, name_custom, deadzone);
    }
    static void rename(const char* path, const char* guid, const char* name)
    {
        tlui_pad_binds_rename(&kSpec, path, guid, name);
    }
    static void remove(const char* path, const char* guid) { tlui_pad_binds_delete(&kSpec, path, guid); }
    static i32 known_count(const char* path) { return tlui_pad_binds_known_count(&kSpec, path); }
    static i32 known_at(const char* path, i32 index, char* guid_out, i32 guid_cap, char* name_out, i32 name_cap)
    {
        return tlui_pad_binds_known_at(&kSpec, path, index, guid_out, guid_cap, name_out, name_cap);
    }
    static void name(const char* path, const char* guid, char* out, i32 cap)
    {
        tlui_pad_binds_name(&kSpec, path, guid, out, cap);
    }
    static i32 name_is_custom(const char* path, const char* guid)
    {
        return tlui_pad_binds_name_is_custom(&kSpec, path, guid);
    }
    static i32 deadzone(const char* path, const char* guid) { return tlui_pad_binds_deadzone(&kSpec, path, guid); }
};
using PsxPadBinds = PadBindFamily<kPsxPadSpec>;
using SnesPadBinds = PadBindFamily<kSnesPadSpec>;
using N64PadBinds = PadBindFamily<kN64PadSpec>;

// Each profile's operations under their own names: the console's own profile, and the other profiles'
// files (their launcher pages come later), whose N64 label operation is named _source.
inline constexpr auto& tlui_psx_pad_binds_init = PsxPadBinds::init;
inline constexpr auto& tlui_psx_pad_binds_label = PsxPadBinds::label;
inline constexpr auto& tlui_psx_pad_binds_set = PsxPadBinds::set;
inline constexpr auto& tlui_psx_pad_binds_reset = PsxPadBinds::reset;
inline constexpr auto& tlui_psx_pad_binds_remember = PsxPadBinds::remember;
inline constexpr auto& tlui_psx_pad_binds_save_profile = PsxPadBinds::save_profile;
inline constexpr auto& tlui_psx_pad_binds_rename = PsxPadBinds::rename;
inline constexpr auto& tlui_psx_pad_binds_delete = PsxPadBinds::remove;
inline constexpr auto& tlui_psx_pad_binds_known_count = PsxPadBinds::known_count;
inline constexpr auto& tlui_psx_pad_binds_known_at = PsxPadBinds::known_at;
inline constexpr auto& tlui_psx_pad_binds_name = PsxPadBinds::name;
inline constexpr auto& tlui_psx_pad_binds_name_is_custom = PsxPadBinds::name_is_custom;
inline constexpr auto& tlui_psx_pad_binds_deadzone = PsxPadBinds::deadzone;
inline constexpr auto& tlui_snes_pad_binds_init = SnesPadBinds::init;
inline constexpr auto& tlui_snes_pad_binds_label = SnesPadBinds::label;
inline constexpr auto& tlui_snes_pad_binds_set = SnesPadBinds::set;
inline constexpr auto& tlui_snes_pad_binds_reset = SnesPadBinds::reset;
inline constexpr auto& tlui_snes_pad_binds_remember = SnesPadBinds::remember;
inline constexpr auto& tlui_snes_pad_binds_save_profile = SnesPadBinds::save_profile;
inline constexpr auto& tlui_snes_pad_binds_rename = SnesPadBinds::rename;
inline constexpr auto& tlui_snes_pad_binds_delete = SnesPadBinds::remove;
inline constexpr auto& tlui_snes_pad_binds_known_count = SnesPadBinds::known_count;
inline constexpr auto& tlui_snes_pad_binds_known_at = SnesPadBinds::known_at;
inline constexpr auto& tlui_snes_pad_binds_name = SnesPadBinds::name;
inline constexpr auto& tlui_snes_pad_binds_name_is_custom = SnesPadBinds::name_is_custom;
inline constexpr auto& tlui_snes_pad_binds_deadzone = SnesPadBinds::deadzone;
inline constexpr auto& tlui_n64_pad_binds_init = N64PadBinds::init;
inline constexpr auto& tlui_n64_pad_binds_source = N64PadBinds::label;
inline constexpr auto& tlui_n64_pad_binds_set = N64PadBinds::set;
inline constexpr auto& tlui_n64_pad_binds_reset = N64PadBinds::reset;
inline constexpr auto& tlui_n64_pad_binds_remember = N64PadBinds::remember;
inline constexpr auto& tlui_n64_pad_binds_save_profile = N64PadBinds::save_profile;
inline constexpr auto& tlui_n64_pad_binds_rename = N64PadBinds::rename;
inline constexpr auto& tlui_n64_pad_binds_delete = N64PadBinds::remove;
inline constexpr auto& tlui_n64_pad_binds_known_count = N64PadBinds::known_count;
inline constexpr auto& tlui_n64_pad_binds_known_at = N64PadBinds::known_at;
inline constexpr auto& tlui_n64_pad_binds_name = N64PadBinds::name;
inline constexpr auto& tlui_n64_pad_binds_name_is_custom = N64PadBinds::name_is_custom;
inline constexpr auto& tlui_n64_pad_binds_deadzone = N64PadBinds::deadzone;

// The SNES store's source name of an older pad-button name ("LB" is "leftshoulder"), or null; names of 24
// characters or more give null.
const char* tlui_snes_pad_binds_legacy_token(const char* name);
// The SNES input of the launcher's button row 0..11 (up, down, left, right, a, b, x, y, l, r, start,
// select); -1 for another row.
i32 tlui_snes_pad_binds_index_from_ui(i32 row);
// "input.ini" in the folder of the N64 binding file.
void tlui_n64_pad_binds_path(const char* binds_path, char* out, i32 cap);
