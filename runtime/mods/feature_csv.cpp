// Reading the compact feature lists of netplay mod plans.
#include "mods/feature_csv.h"

#include "mods/mod_package_manager.h"

namespace KivrelV4 {

namespace {

// Calls `visit` with each comma-separated token in order until it returns false.
template <typename Visit>
void for_each_token(std::string_view list, Visit visit)
{
    // An empty list still gives one visit with an empty token, and "a,,b" visits "a", "" and "b".
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string_view token = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // The last token is visited before the missing comma ends the walk.
        if (!visit(token) || comma == std::string_view::npos)
            return;
        start = comma + 1;
    }
}

bool fail(std::string* error, const std::string& message)
{
    // Callers may pass no error string; returning false here lets them report and leave in one
    // statement.
    if (error)
        *error = message;
    return false;
}

}  // namespace

void feat_token_split(std::string_view token, std::string& feature, std::string& options)
{
    const size_t eq = token.find('=');
    feature = std::string(token.substr(0, eq));
    options = eq == std::string_view::npos ? std::string() : std::string(token.substr(eq + 1));
}

bool feat_csv_wants(std::string_view list, std::string_view feature)
{
    if (list.empty())
        return true;
    bool found = false;
    for_each_token(list, [&](std::string_view token) {
        std::string id, options;
        feat_token_split(token, id, options);
        // Overwritten per token, yet a match survives because the walk stops on it.
        found = id == feature;
        return !found;
    });
    return found;
}

bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            std::string_view list, std::string* error)
{
    std::string options;
    for_each_token(list, [&](std::string_view token) {
        std::string id;
        feat_token_split(token, id, options);
        // A bare token does not end the search: in "speed,speed=level~2" the second one supplies
        // the options.
        if (id == feature && !options.empty())
            return false;
        // Without this, the options of another feature's last token would still be here after the
        // walk and be applied to this one.
        options.clear();
        return true;
    });
    size_t start = 0;
    // For "level~2+mode~fast" the first pass finds '+' at 7 and '~' at 5, sets level to 2, and
    // restarts at 8. With no options the loop never runs and the call succeeds.
    while (start < options.size()) {
        const size_t plus = options.find('+', start);
        const std::string option = options.substr(start, plus == std::string::npos ? plus : plus - start);
        const size_t tilde = option.find('~');
        // An empty key is refused, but an empty value, as in "level~", goes on to the manager.
        if (tilde == std::string::npos || tilde == 0)
            return fail(error, package + "/" + feature + ": malformed option in netplay mod plan");
        const std::string key = option.substr(0, tilde);
        std::string why;
        if (!manager.set_feature_option(package, feature, key, option.substr(tilde + 1), &why))
            return fail(error, !why.empty() ? why : package + "/" + feature + ": unsupported netplay option " + key);
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return true;
}

}  // namespace KivrelV4
