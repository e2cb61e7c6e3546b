// Stand-in until text translation lands: see text_xlate_session.h.
#include "mods/text_xlate_session.h"

#include <cstdlib>

static std::string s_language;

void text_xlate_init(const std::filesystem::path&, const std::string& language)
{
    const char* env = std::getenv("PSX_LANG");
    if (env && env[0])
        s_language = env;
    else if (!language.empty())
        s_language = language;
}

void text_xlate_set_language(const std::string& code) { s_language = code; }
const std::string& text_xlate_language() { return s_language; }
