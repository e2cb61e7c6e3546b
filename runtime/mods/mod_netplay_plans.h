// Which mods a machine commits when a netplay session starts, the check that it arrived at the plan the
// host announced, and the user's own selection put back when the session ends. A session negotiates
// packages (the guest reproduces the host's plan; direct play pins the local one), commits a title
// profile's fixed plan, or keeps only the features that touch nothing but the player's own view.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_plan.h"
#include "psx_mod_netplay_profile.h"
#include "psx_types.h"

// The match record the lobby delivers: the host's plan as it came from another peer, so untrusted. Plain
// and zero-filled when there is no match.
struct PsxLobbyMatchCaps {
    struct PlanEntry {
        char package_id[96];  // empty: unused entry
        char version[96];     // empty: keep the selected version
        char features[392];   // the compact feature list; empty: every feature
    };
    u32 matched;  // non-zero: a match with a host exists
    u32 aspect_num;
    u32 aspect_den;
    u8 reserved[92];
    char plan_fingerprint[72];  // 64 hex digits and a NUL
    s32 plan_count;             // entries used, 0 to 12
    PlanEntry plan_entries[12];
};
static_assert(sizeof(PsxLobbyMatchCaps::PlanEntry) == 584);
static_assert(offsetof(PsxLobbyMatchCaps, plan_fingerprint) == 104);
static_assert(offsetof(PsxLobbyMatchCaps, plan_count) == 176);
static_assert(offsetof(PsxLobbyMatchCaps, plan_entries) == 180);
static_assert(sizeof(PsxLobbyMatchCaps) == 7188);

// Where the mods read the match record; start-up points it at the lobby's (null: no match).
extern const PsxLobbyMatchCaps* (*g_mod_netplay_match_source)();

namespace KivrelV4 {

// Whether a received match record may be read at all: every text NUL-terminated inside its field, 0 to 12
// entries, and, with entries, a 64-digit hex fingerprint. False with the reason.
bool mod_netplay_match_valid(const PsxLobbyMatchCaps& match, std::string* error);

// The session without mods: plug-in sessions reset, the title profile inactive, nothing committed.
// Always true.
bool mod_runtime_clear_for_netplay(std::string* error);
// The guest's commit of the host's plan (a title profile commits its own; no match: the direct commit).
// A failure leaves the selection and the session fingerprint as they were.
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc_image, std::string* error);
// Direct or LAN play: the local selection, whose portable fingerprint becomes the session's.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc_image, std::string* error);
// After a session: the vanilla state again and the user's selection from before the first netplay commit.
void mod_runtime_end_netplay();
// A new mod session forgets the selection an earlier one kept for its end: it reads its own from state.toml.
void mod_netplay_forget_saved_selection();

// The features of a resolved plan that change only what this player sees or how their input is shaped,
// as "<package>/<feature>" in byte order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature);
// Commits the player's own-view features (with `host_only_filter`, the host-only ones alone); reports
// nothing, a failure ends in the vanilla state.
void commit_netplay_own_features(const std::filesystem::path& disc_image, std::string* error, bool host_only_filter);
// Without negotiation: the title profile's plan, else the own-view features; true.
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc_image, std::string* error);
// An own-view plan with an input plug-in is in force.
bool mod_runtime_netplay_input_active();

// The title profile's settings worked out on a copy of the manager: with an offer in `match`, the host's
// values over the options' defaults, else the user's. Fills the settings selection of `plan` and the
// 64-digit settings fingerprint (empty for a profile without a settings package).
bool prepare_profile_settings(const DADUziNetplayProfile& profile, const PsxLobbyMatchCaps* match, ModResolution& plan,
                              std::string& fingerprint, std::string* error);
// The guest's settings fingerprint of the host's offer, committing nothing.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* match, std::string& fingerprint,
                                              std::string* error);
// Commits the title profile's fixed plan: its simulation plug-in, maybe its renderer, its settings.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc_image, std::string* error);

}  // namespace KivrelV4
