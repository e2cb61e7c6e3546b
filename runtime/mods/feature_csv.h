// The compact text a netplay mod plan carries for each package: which features are enabled and with
// which option values. "speed=level~2+mode~fast,subtitles" enables speed and subtitles and sets speed's
// level to 2 and mode to fast. No escapes and no trimming: the first "=" ends a feature id, the first "~"
// ends an option key, and a value runs to the next "+" or the end of its token.
#pragma once

#include <string>
#include <string_view>

namespace KivrelV4 {

class ModPackageManager;

// Splits a token at its first "="; without one the whole token is the feature id.
void feat_token_split(std::string_view token, std::string& feature, std::string& options);
// Whether the list enables the feature (exact match); the empty list enables every feature.
bool feat_csv_wants(std::string_view list, std::string_view feature);
// Applies the options of the first token of `feature` that carries any; options before a failing one
// stay applied, so callers work on a copy of the manager or restore it.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            std::string_view list, std::string* error);

}  // namespace KivrelV4
