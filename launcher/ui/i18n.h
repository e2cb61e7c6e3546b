// The one lookup that every launcher label passes through before it is drawn, so that a translation can be
// put in one place. The launcher ships English only: texts come back as they are.
#pragma once

const char* launcher_i18n_language();
// `text` itself, or "" for null (never null).
const char* launcher_i18n_text(const char* text);

struct LauncherModel;
// The word for the game's file in labels: the game's own, or "ROM" when it names none.
const char* launcher_media_noun(const LauncherModel* model);
