// The table through which the separately built launcher reaches the mod system, and the records its
// callbacks fill: a boundary format laid out byte for byte (little-endian, natural x86-64 alignment,
// 8-byte pointers). Text fields hold NUL-terminated UTF-8 cut to their size; every `*_get` callback
// zero-fills its record first, so bytes it does not write read 0. The caller owns every record. An `i32`
// result is 1 for success and 0 for failure unless its slot says otherwise; the text `error` returns
// belongs to the game side and stays valid until the next call into the table.
#pragma once

#include <cstddef>

#include "psx_types.h"

struct TrenloLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

// One package id of the catalog, described by its selected version.
struct TrenloLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    TrenloLauncherCModAuthorLink author_links[8];  // in manifest order
    i32 author_link_count;                         // at most 8
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    u8 reserved_3876[256];    // no meaning here: always 0, as an empty text would read
    i32 has_enabled_feature;  // one of its features is enabled in the selection
    i32 option_count;         // over all its features
    i32 removable;            // installed by the user and nothing of it is on, not even implicitly
    i32 reserved;
};

// One option of a package or of one feature.
struct TrenloLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];  // "true"/"false", a choice's value or decimal text
    char default_value[128];
    i32 type;  // 0 boolean, 1 choice, 2 integer
    u8 padding[4];
    s64 min;
    s64 max;
    s64 step;
    i32 choice_count;
    i32 disabled;  // its controlling boolean reads exactly "true"
};

struct TrenloLauncherCModChoice {
    char value[128];  // the text stored when chosen
    char label[128];
};

struct TrenloLauncherCModVersion {
    char version[32];
    i32 selected;
    i32 removable;  // installed by the user, and not the selected version of a package in use
};

// One feature of a selected package.
struct TrenloLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];  // the package's when the feature names none
    TrenloLauncherCModAuthorLink author_links[8];
    i32 author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];  // the first diagnostic that concerns the feature
    i32 enabled;
    i32 option_count;
    i32 has_diagnostic;
    i32 reserved;
    i32 hidden;
    i32 channel;  // 0 stable, 1 experimental, 2 developer
    i32 quick;    // shown among the quick toggles
    i32 vsync_off;
};

// One diagnostic of the latest resolution of the selection.
struct TrenloLauncherCModDiagnostic {
    u32 severity;  // always 2
    char code[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
};

// A file or folder the user chooses for a feature.
struct TrenloLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    u32 required;
    u32 ok;  // the path exists as the right kind of entry, or the texture pack passed its check
    char format[64];
};

// Every callback receives `user` first; ids are NUL-terminated UTF-8.
struct TrenloLauncherCModProvider {
    void* user;
    i32 (*package_count)(void* user);
    i32 (*package_get)(void* user, i32 index, TrenloLauncherCModPackage* out);
    i32 (*option_get)(void* user, const char* package, i32 index, TrenloLauncherCModOption* out);
    i32 (*choice_get)(void* user, const char* package, const char* option, i32 index, TrenloLauncherCModChoice* out);
    i32 (*version_count)(void* user, const char* package);
    i32 (*version_get)(void* user, const char* package, i32 index, TrenloLauncherCModVersion* out);
    i32 (*install)(void* user, const char* archive_path);
    i32 (*remove)(void* user, const char* package, const char* version);
    i32 (*enable)(void* user, const char* package, i32 enabled);
    i32 (*select)(void* user, const char* package, const char* version);
    i32 (*set_option)(void* user, const char* package, const char* option, const char* value);
    i32 (*commit)(void* user, const char* disc_path);
    const char* (*error)(void* user);
    i32 (*feature_count)(void* user);
    i32 (*feature_get)(void* user, i32 index, TrenloLauncherCModFeature* out);
    i32 (*feature_option_get)(void* user, const char* package, const char* feature, i32 index,
                              TrenloLauncherCModOption* out);
    i32 (*feature_choice_get)(void* user, const char* package, const char* feature, const char* option, i32 index,
                              TrenloLauncherCModChoice* out);
    i32 (*feature_enable)(void* user, const char* package, const char* feature, i32 enabled);
    i32 (*feature_set_option)(void* user, const char* package, const char* feature, const char* option,
                              const char* value);
    i32 (*diagnostic_count)(void* user, const char* package, const char* feature);
    i32 (*diagnostic_get)(void* user, const char* package, const char* feature, i32 index,
                          TrenloLauncherCModDiagnostic* out);
    const char* archive_extension;    // null: the launcher's default
    const char* archive_description;  // null: the launcher's default
    i32 (*commit_netplay)(void* user, const char* disc_path);
    i32 (*feature_resource_count)(void* user, const char* package, const char* feature);
    i32 (*feature_resource_get)(void* user, const char* package, const char* feature, i32 index,
                                TrenloLauncherCModResource* out);
    i32 (*feature_resource_set_path)(void* user, const char* package, const char* feature, const char* resource,
                                     const char* path);
    i32 (*load_failure_count)(void* user);
    i32 (*load_failure_get)(void* user, i32 index, TrenloLauncherCModDiagnostic* out);
    // Non-zero: no feature whose `hidden` is set is listed; 0: such a feature only while it is enabled.
    i32 hide_hidden_features;
    i32 background_prepare;  // non-zero lets the launcher prepare before launch in the background
    // 0 the preparation must be queued, 1 already prepared, anything else a failure `error` explains.
    i32 (*prepare_request)(void* user, const char* disc_path, const char* effective_disc_path, i32 flag);
    u64 (*plan_revision)(void* user);  // changes whenever the selection's plan does
    i32 (*feature_set_quick)(void* user, const char* package, const char* feature, i32 visible);
    // While `install` runs on another thread: 1 with the bytes written and the archive's expanded total,
    // 0 when no install runs. Neither slot waits for the install.
    i32 (*install_progress)(void* user, u64* written, u64* total);
    void (*install_cancel)(void* user);  // the running install stops soon, as a failure "install cancelled"
};

#define KV_MOD_PROVIDER_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #field)
static_assert(sizeof(TrenloLauncherCModProvider) == 288, "TrenloLauncherCModProvider");
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, user, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, package_count, 8);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, package_get, 16);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, option_get, 24);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, choice_get, 32);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, version_count, 40);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, version_get, 48);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, install, 56);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, remove, 64);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, enable, 72);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, select, 80);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, set_option, 88);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, commit, 96);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, error, 104);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_count, 112);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_get, 120);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_option_get, 128);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_choice_get, 136);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_enable, 144);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_set_option, 152);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, diagnostic_count, 160);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, diagnostic_get, 168);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, archive_extension, 176);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, archive_description, 184);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, commit_netplay, 192);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_resource_count, 200);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_resource_get, 208);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_resource_set_path, 216);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, load_failure_count, 224);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, load_failure_get, 232);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, hide_hidden_features, 240);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, background_prepare, 244);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, prepare_request, 248);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, plan_revision, 256);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, feature_set_quick, 264);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, install_progress, 272);
KV_MOD_PROVIDER_AT(TrenloLauncherCModProvider, install_cancel, 280);

static_assert(sizeof(TrenloLauncherCModAuthorLink) == 320, "TrenloLauncherCModAuthorLink");
static_assert(sizeof(TrenloLauncherCModPackage) == 4148, "TrenloLauncherCModPackage");
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, id, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, version, 96);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, name, 128);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, author, 256);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, author_links, 352);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, author_link_count, 2912);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, description, 2916);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, license, 3428);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, source_name, 3492);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, source_url, 3620);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, reserved_3876, 3876);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, has_enabled_feature, 4132);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, option_count, 4136);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, removable, 4140);
KV_MOD_PROVIDER_AT(TrenloLauncherCModPackage, reserved, 4144);

static_assert(sizeof(TrenloLauncherCModOption) == 1128, "TrenloLauncherCModOption");
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, id, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, label, 96);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, description, 224);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, group, 736);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, value, 832);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, default_value, 960);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, type, 1088);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, padding, 1092);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, min, 1096);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, max, 1104);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, step, 1112);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, choice_count, 1120);
KV_MOD_PROVIDER_AT(TrenloLauncherCModOption, disabled, 1124);

static_assert(sizeof(TrenloLauncherCModChoice) == 256, "TrenloLauncherCModChoice");
KV_MOD_PROVIDER_AT(TrenloLauncherCModChoice, value, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModChoice, label, 128);

static_assert(sizeof(TrenloLauncherCModVersion) == 40, "TrenloLauncherCModVersion");
KV_MOD_PROVIDER_AT(TrenloLauncherCModVersion, version, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModVersion, selected, 32);
KV_MOD_PROVIDER_AT(TrenloLauncherCModVersion, removable, 36);

static_assert(sizeof(TrenloLauncherCModFeature) == 4420, "TrenloLauncherCModFeature");
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, id, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, package_id, 96);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, version, 192);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, package_name, 224);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, name, 352);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, author, 480);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, author_links, 576);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, author_link_count, 3136);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, description, 3140);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, source_name, 3652);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, source_url, 3780);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, group, 4036);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, diagnostic, 4132);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, enabled, 4388);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, option_count, 4392);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, has_diagnostic, 4396);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, reserved, 4400);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, hidden, 4404);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, channel, 4408);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, quick, 4412);
KV_MOD_PROVIDER_AT(TrenloLauncherCModFeature, vsync_off, 4416);

static_assert(sizeof(TrenloLauncherCModDiagnostic) == 900, "TrenloLauncherCModDiagnostic");
KV_MOD_PROVIDER_AT(TrenloLauncherCModDiagnostic, severity, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModDiagnostic, code, 4);
KV_MOD_PROVIDER_AT(TrenloLauncherCModDiagnostic, message, 196);
KV_MOD_PROVIDER_AT(TrenloLauncherCModDiagnostic, related_package, 708);
KV_MOD_PROVIDER_AT(TrenloLauncherCModDiagnostic, related_feature, 804);

static_assert(sizeof(TrenloLauncherCModResource) == 2344, "TrenloLauncherCModResource");
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, id, 0);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, label, 96);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, description, 224);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, path, 736);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, status, 1760);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, file_patterns, 2016);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, file_description, 2144);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, required, 2272);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, ok, 2276);
KV_MOD_PROVIDER_AT(TrenloLauncherCModResource, format, 2280);
#undef KV_MOD_PROVIDER_AT
