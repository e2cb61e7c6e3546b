// A mod provider for the launcher's mod pages that lives in the test: packages with options, choices and
// versions, features with options, resources and diagnostics, and packages that failed to load. Every call
// that changes something is logged as one line ("feature_enable pkg/feat 0"), and any call can be made to fail.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "psx_launcher_mod_provider.h"

struct FakeModOption {
    std::string id{}, label{}, help{}, group{}, value{};
    i32 type = 0;  // 0 boolean, 1 choice, 2 integer, 3 text
    s64 min = 0, max = 0, step = 1;
    std::vector<std::pair<std::string, std::string>> choices{};  // value, label
    bool disabled = false;
};

struct FakeModResource {
    std::string id, label, description, path, status, patterns, file_description, format = "file";
    bool required = false, ok = false;
};

struct FakeModDiagnostic {
    u32 severity = 2;
    std::string resource{}, message{}, other_package{}, other_feature{};
};

struct FakeModFeature {
    std::string package_id, id, name, group, author, description, package_name, version, diagnostic;
    std::string source_name, source_url;
    std::vector<std::pair<std::string, std::string>> links;  // name, url
    bool enabled = false, hidden = false, quick = false, has_diagnostic = false;
    i32 channel = 0;
    std::vector<FakeModOption> options;
    std::vector<FakeModResource> resources;
    std::vector<FakeModDiagnostic> diagnostics;
};

struct FakeModPackage {
    std::string id, version = "1.0", name, author, description, license, source_name, source_url;
    std::vector<std::pair<std::string, std::string>> links;  // name, url
    bool enabled = false, removable = false;
    std::vector<FakeModOption> options;
    std::vector<std::string> versions;  // installed versions; `version` is the one in use
};

struct FakeModProvider {
    std::vector<FakeModPackage> packages;
    std::vector<FakeModFeature> features;
    std::vector<std::pair<std::string, std::string>> failures;  // name, error of packages that failed to load
    std::string error = "provider says no";
    bool has_error = true;            // the `error` slot is there
    bool has_features = true;         // the five feature operations are there
    bool has_resources = true;        // the three resource operations are there
    bool has_failures = false;        // the two load-failure operations are there
    std::set<std::string> fail;       // operations that fail: "install", "feature_enable", "set_path", ...
    int fail_feature_enable_at = -1;  // the n-th feature_enable call (from 0) fails
    int feature_enable_calls = 0;
    std::vector<std::string> log;

    // The table over this provider; slots the flags leave out are null.
    TrenloLauncherCModProvider table();
    // The log lines that start with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const;
    FakeModFeature* feature(const std::string& package, const std::string& id);
};
