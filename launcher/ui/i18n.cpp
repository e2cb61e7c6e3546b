/*
 * Labels pass through unchanged; only the media noun depends on the model, with a fixed fallback.
 */
#include "launcher/ui/i18n.h"

#include "launcher/launcher_model.h"

const char* launcher_i18n_language() { return "en"; }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

const char* launcher_media_noun(const LauncherModel* model)
{
    return model && model->media_noun[0] ? model->media_noun : "ROM";
}
