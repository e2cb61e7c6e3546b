// The one lookup that every launcher label passes through before it is drawn, so that a translation can be
// put in one place. The launcher ships English only: texts come back as they are.
#pragma once

const char* launcher_i18n_language();
// `text` itself, or "" for null (never null).
const char* launcher_i18n_text(const char* text);
