/*
 * Chooses the language and the table folder, then has the tables loaded, all under the state's
 * mutex. The folder is set at start-up, and a later language change reuses it. On both paths the
 * environment variable beats the caller's choice, and an empty one counts as unset.
 */
#include "mods/text_xlate_session.h"

#include <cstdlib>

#include "core/env.h"
#include "mods/text_xlate_tables.h"

namespace {

const char* language_from_environment()
{
    const char* env = psx_env_value("PSX_LANG");
    return env && env[0] ? env : nullptr;
}

}  // namespace

void text_xlate_init(const std::filesystem::path& project_root, const std::string& language)
{
    XlateState& x = g_xlate;
    std::lock_guard<std::mutex> lock(x.mtx);
    if (const char* env = language_from_environment())
        x.lang = env;
    else if (!language.empty())
        x.lang = language;
    if (!project_root.empty())
        x.dir = (project_root / "translations").string();
    if (const char* capture = psx_env_value("PSX_XLATE_CAPTURE")) {
        if (capture[0] == '0')
            x.capture_on = false;
        else if (capture[0] == '1')
            x.capture_on = true;
    }
    load_tables_locked();
}

void text_xlate_set_language(const std::string& code)
{
    const char* env = language_from_environment();
    const std::string lang = env ? env : code;
    XlateState& x = g_xlate;
    std::lock_guard<std::mutex> lock(x.mtx);
    // An unchanged language returns here, so applied flags and pending counts survive.
    if (lang == x.lang)
        return;
    x.lang = lang;
    load_tables_locked();
}
