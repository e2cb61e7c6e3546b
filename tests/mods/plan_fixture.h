// What the tests of plan resolution share: the game they resolve for and the small manifest pieces
// their catalogs are made of.
#pragma once

#include <string>

#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_versions.h"

inline const std::string kPlanGame = "SLUS-00001";
inline const std::string kPlanExe = KivrelV4::fingerprint_text(std::string("the game's executable"));
inline const std::string kPlanDisc = KivrelV4::fingerprint_text(std::string("the user's disc"));

inline KivrelV4::ModResolution resolve_plan(const KivrelV4::ModPackageManager& m, bool defer = false)
{
    return m.resolve(kPlanGame, kPlanExe, kPlanDisc, defer);
}

// A feature, on by default unless `extra` says otherwise.
inline std::string plan_feature(const std::string& id, const std::string& extra = "default_enabled = true\n")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + extra;
}

inline std::string plan_int_option(const std::string& feature, const std::string& id, int min, int max, int dflt)
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
           "\nstep = 1\ndefault = " + std::to_string(dflt) + "\n";
}

// A main_exe patch of feature "f" (`rest` holds its form: replace, replace_from or fields).
inline std::string plan_patch(const std::string& expected, const std::string& rest, const std::string& feature = "f",
                              const std::string& target = "target = \"main_exe\"\naddress = 0x80010000\n")
{
    return "[[patch]]\nfeature = \"" + feature + "\"\n" + target + "expected = \"" + expected + "\"\n" + rest;
}

// The target lines of a main_exe patch at `address`.
inline std::string plan_at(unsigned address)
{
    return "target = \"main_exe\"\naddress = " + std::to_string(address) + "\n";
}

// Every message of a plan, one a line, for failure output.
inline std::string plan_errors(const KivrelV4::ModResolution& plan)
{
    std::string text;
    for (const std::string& e : plan.errors)
        text += e + "\n";
    return text;
}
