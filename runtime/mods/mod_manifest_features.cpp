// What a user can switch and set: features, their options, the constraints between them, a feature's
// requirements on other packages, and the option conditions the other sections attach to.
#include <algorithm>

#include <toml.hpp>

#include "mods/mod_manifest_read.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

// Fills a package's features, options, constraints and requirements from the parsed TOML, throwing
// through mod_manifest_fail at the first broken rule. Entries are checked and then appended, and
// the reader's indexes grow with the vectors so that later sections can look names up. The order
// therefore matters: features first, then options, then constraints and requirements, whose
// references are resolved against what has already been read. An option's disabled_by is the
// exception and waits until the whole option list is in. read_conditions and constraint_satisfied
// have external linkage, so code outside this translation unit can apply the same rules.
void read_one_feature(ModManifestReader& r, const toml::value& t)
{
    ModFeature f;
    f.id = mod_required_string(t, "id");
    f.name = mod_required_string(t, "name");
    mod_optional_string(t, "author", f.author);
    mod_optional_string(t, "description", f.description);
    mod_optional_string(t, "group", f.group);
    f.default_enabled = mod_lenient_bool(t, "default_enabled", false);
    f.hidden = mod_lenient_bool(t, "hidden", false);
    f.quick = mod_lenient_bool(t, "quick", false);
    std::string vsync, channel;
    const bool has_vsync = mod_optional_string(t, "vsync", vsync);
    const bool has_channel = mod_optional_string(t, "channel", channel);
    // The package's channel is the default, and mod_channel_from_name replaces it when the entry
    // names its own. The version gate looks at the key's presence, so in a format 5 manifest a
    // channel fails even if it repeats the package's.
    f.channel = r.package.channel;
    if (has_vsync) {
        if (r.package.format_version < 11)
            mod_manifest_fail("feature vsync requires format_version 11");
        if (vsync != "off")
            mod_manifest_fail("feature vsync must be \"off\"");
        f.vsync_off = true;
    }
    if (has_channel) {
        if (r.package.format_version < 6)
            mod_manifest_fail("per-feature channel requires format_version 6");
        if (!mod_channel_from_name(channel, f.channel))
            mod_manifest_fail("channel must be stable, experimental or developer");
    }
    if (!mod_valid_id(f.id) || r.has_feature(f.id))
        mod_manifest_fail("invalid or duplicate feature id");
    if (f.name.empty())
        mod_manifest_fail("feature name is empty");
    // The id is copied into the index before std::move hands the feature over; after the move f.id
    // could no longer be relied on.
    r.feature_ids.insert(f.id);
    r.package.features.push_back(std::move(f));
}

// Reads the part of an option that depends on its type and leaves default_value as text whatever
// the type is. The caller has already checked the id and owner, and appends the option after this
// returns, so a throw here leaves neither an option nor an index entry behind.
void read_option_type(const toml::value& t, const std::string& type, ModOption& o)
{
    if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = mod_required_string(t, "default");
        const toml::array& choices = toml::find(t, "choice").as_array();
        for (const toml::value& c : choices) {
            // Called for its type check alone: an array element that is no table raises the
            // library's type error here, before its fields are read.
            c.as_table();
            o.choices.push_back(ModChoice{mod_required_string(c, "value"), mod_required_string(c, "label")});
        }
        // Must come after the loop, since the default is tested against the choices collected in
        // o.
        if (!valid_option_value(o, o.default_value))
            mod_manifest_fail("choice default is not declared");
    } else if (type == "boolean") {
        o.type = ModOptionType::boolean;
        o.default_value = mod_lenient_string(t, "default", "false");
        if (o.default_value != "true" && o.default_value != "false")
            mod_manifest_fail("boolean default must be true or false");
    } else if (type == "integer") {
        o.type = ModOptionType::integer;
        o.min = mod_required_int(t, "min");
        o.max = mod_required_int(t, "max");
        o.step = mod_lenient_int(t, "step", 1);
        const s64 value = mod_required_int(t, "default");
        // The default must lie on the grid that starts at min. With min -10, max 10 and step 5, a
        // default of 5 gives 15 % 5 == 0 and passes, while 6 gives 16 % 5 == 1 and fails. The
        // short-circuit keeps a step of 0 away from the modulo, and the unsigned subtraction gives
        // the right distance even where a signed one would overflow, as between the two ends of
        // the s64 range.
        const bool on_grid = o.step >= 1 && value >= o.min && value <= o.max &&
                             (static_cast<u64>(value) - static_cast<u64>(o.min)) % static_cast<u64>(o.step) == 0;
        if (o.max < o.min || !on_grid)
            mod_manifest_fail("invalid integer bounds/default");
        o.default_value = std::to_string(value);
    } else {
        mod_manifest_fail("unknown option type");
    }
}

void read_one_option(ModManifestReader& r, const toml::value& t)
{
    ModOption o;
    o.feature = r.owner(t);
    o.id = mod_required_string(t, "id");
    o.label = mod_required_string(t, "label");
    mod_optional_string(t, "description", o.description);
    mod_optional_string(t, "group", o.group);
    mod_optional_string(t, "disabled_by", o.disabled_by);
    const std::string type = mod_required_string(t, "type");
    if (!r.has_feature(o.feature))
        mod_manifest_fail("option references unknown feature");
    if (!mod_valid_id(o.id) || r.option(o.feature, o.id))
        mod_manifest_fail("invalid or duplicate option id");
    read_option_type(t, type, o);
    // The current size is the index the option gets from the push_back below, so the two lines
    // must stay together and in this order.
    r.option_index.emplace(mod_pair_key(o.feature, o.id), r.package.options.size());
    r.package.options.push_back(std::move(o));
}

void read_one_constraint(ModManifestReader& r, const toml::value& t)
{
    ModConstraint c;
    c.feature = mod_required_string(t, "feature");
    const std::string kind = mod_required_string(t, "kind");
    if (!r.has_feature(c.feature))
        mod_manifest_fail("constraint references unknown feature");
    if (kind == "requires_feature") {
        c.kind = ModConstraintKind::requires_feature;
        if (r.package.format_version < 4)
            mod_manifest_fail("requires_feature constraints require format_version 4");
        c.requires_feature = mod_required_string(t, "requires_feature");
        if (!r.has_feature(c.requires_feature))
            mod_manifest_fail("requires_feature references unknown feature");
        // Option and value are optional but come as a pair: both empty means that the other
        // feature being on is enough, and exactly one given fails. Since the strings are read
        // leniently, a value of another type counts as absent.
        c.requires_option = mod_lenient_string(t, "requires_option", "");
        c.requires_value = mod_lenient_string(t, "requires_value", "");
        if (c.requires_option.empty() != c.requires_value.empty())
            mod_manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
        if (!c.requires_option.empty()) {
            // The option is looked up in the required feature, not in the constraint's own, which
            // is why all options have to be read before the constraints.
            const ModOption* o = r.option(c.requires_feature, c.requires_option);
            if (!o)
                mod_manifest_fail("requires_feature references unknown option");
            if (!valid_option_value(*o, c.requires_value))
                mod_manifest_fail("requires_feature references invalid option value");
        }
    } else if (kind == "ordered_integer") {
        c.kind = ModConstraintKind::ordered_integer;
        const std::string direction = mod_required_string(t, "direction");
        c.options = toml::find<std::vector<std::string>>(t, "options");
        if (direction == "nondecreasing")
            c.direction = ModOrderDirection::nondecreasing;
        else if (direction == "nonincreasing")
            c.direction = ModOrderDirection::nonincreasing;
        else
            mod_manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
        if (c.options.size() < 2)
            mod_manifest_fail("ordered_integer requires at least two options");
        // A name listed twice would compare an option with itself at one place and demand equality
        // of everything between its two places, so duplicates are refused.
        std::unordered_set<std::string> seen;
        for (const std::string& name : c.options) {
            const ModOption* o = r.option(c.feature, name);
            if (!o || o->type != ModOptionType::integer)
                mod_manifest_fail("ordered_integer must reference same-feature integer options");
            if (!seen.insert(name).second)
                mod_manifest_fail("ordered_integer contains a duplicate option");
        }
        std::string why;
        // Runs the ordinary check with the declared defaults as the values, so a package cannot
        // load in a state that already breaks its own constraint. For a nondecreasing list,
        // defaults of 2, 2, 5 pass and 3, 2 fail with the labels of that pair in the message.
        const ModValueLookup defaults = [&](const std::string& name) {
            const ModOption* o = r.option(c.feature, name);
            return o ? o->default_value : std::string();
        };
        if (!constraint_satisfied(r.package, c, defaults, &why))
            mod_manifest_fail("constraint defaults are invalid: " + why);
    } else {
        mod_manifest_fail("unknown constraint kind");
    }
    r.package.constraints.push_back(std::move(c));
}

void read_one_requirement(ModManifestReader& r, const toml::value& t)
{
    // Unknown keys are refused here, so a misspelt "when_option" fails rather than turning a
    // conditional requirement into an unconditional one.
    mod_check_known_keys(t, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                         "requirement has unknown field: ");
    ModFeatureRequirement q;
    q.feature = mod_required_string(t, "feature");
    if (!r.has_feature(q.feature))
        mod_manifest_fail("requirement references unknown feature");
    q.package = mod_required_string(t, "package");
    q.requires_feature = mod_required_string(t, "requires_feature");
    // An absent version becomes "*", whereas an explicitly empty one is kept and refused below.
    q.version = mod_lenient_string(t, "version", "*");
    if (!mod_valid_id(q.package) || !mod_valid_id(q.requires_feature))
        mod_manifest_fail("requirement references an invalid id");
    if (q.package == r.package.id)
        mod_manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    if (q.version.empty())
        mod_manifest_fail("requirement version is empty");
    read_conditions(r, t, q.feature, q.conditions, "requirement");
    r.package.requirements.push_back(std::move(q));
}

}  // namespace

void mod_read_features(ModManifestReader& r)
{
    ModPackage& p = r.package;
    // A manifest without feature style gets one synthetic feature with the id "legacy", built from
    // the package's own fields. It is indexed like a declared one, so the owner that r.owner gives
    // to entries in such a package resolves through has_feature.
    if (!r.feature_style) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = p.name;
        legacy.author = p.author;
        legacy.description = p.description;
        legacy.channel = p.channel;
        legacy.legacy = true;
        r.feature_ids.insert(legacy.id);
        p.features.push_back(std::move(legacy));
        return;
    }
    // The result is dereferenced without a null test, so feature_style may be true only when the
    // document has a "feature" key.
    for (const toml::value& t : *mod_section_tables(r.doc, "feature"))
        read_one_feature(r, t);
    if (p.features.empty())
        mod_manifest_fail("package has no [[feature]] entries");
}

void mod_read_options(ModManifestReader& r)
{
    if (const toml::array* options = mod_section_tables(r.doc, "option"))
        for (const toml::value& t : *options)
            read_one_option(r, t);
    // A second pass, because disabled_by may name an option declared further down. Both sides
    // belong to the same feature, and the controlling option must be a boolean.
    for (const ModOption& o : r.package.options) {
        if (o.disabled_by.empty())
            continue;
        if (o.disabled_by == o.id)
            mod_manifest_fail("option disabled_by references itself");
        const ModOption* by = r.option(o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            mod_manifest_fail("option disabled_by must name a boolean option in the same feature");
    }
}

void mod_read_constraints(ModManifestReader& r)
{
    if (const toml::array* tables = mod_gated_section(r, "constraint", 3, "constraints require format_version 3"))
        for (const toml::value& t : *tables)
            read_one_constraint(r, t);
}

void mod_read_requirements(ModManifestReader& r)
{
    // An absent section returns before the feature_style test, so a legacy package fails only if
    // it really has requirements. It also means that mod_gated_section finds the key and its
    // result can be dereferenced.
    if (!r.doc.contains("requirement"))
        return;
    if (!r.feature_style)
        mod_manifest_fail("requirements require explicit [[feature]] ownership");
    for (const toml::value& t : *mod_gated_section(r, "requirement", 7, "requirements require format_version 7"))
        read_one_requirement(r, t);
}

void read_conditions(const ModManifestReader& r, const toml::value& t, const std::string& feature,
                     std::map<std::string, std::string>& out, const std::string& section)
{
    std::string when_option, when_value;
    mod_optional_string(t, "when_option", when_option);
    mod_optional_string(t, "when_value", when_value);
    // An empty string counts as absent, so giving one key without the other fails.
    if (when_option.empty() != when_value.empty())
        mod_manifest_fail(section + " condition requires both when_option and when_value");
    if (!when_option.empty())
        out[when_option] = when_value;
    if (t.contains("when")) {
        // Read into an ordered map: its entries are taken in ascending key order.
        const auto when = toml::find<std::map<std::string, std::string>>(t, "when");
        // The two spellings may overlap if they agree. With when_option "mode" and when_value
        // "hd", a "when" table holding mode = "hd" is accepted, while mode = "sd" is a conflict.
        for (const auto& [key, value] : when) {
            auto it = out.find(key);
            if (it != out.end() && it->second != value)
                mod_manifest_fail(section + " has conflicting conditions for " + key);
            out[key] = value;
        }
    }
    // Checks the merged map, so both spellings obey the same rules; entries the caller had already
    // put in out are checked as well.
    for (const auto& [key, value] : out) {
        const ModOption* o = r.option(feature, key);
        if (!o)
            mod_manifest_fail(section + " references unknown option");
        if (!valid_option_value(*o, value))
            mod_manifest_fail(section + " condition has invalid option value");
    }
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* message)
{
    if (constraint.kind == ModConstraintKind::requires_feature)
        return false;
    auto display = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    // Comparing neighbours is enough, since the order carries through the list: a <= b and b <= c
    // give a <= c. It stops at the first failing pair, which is the one the message names.
    for (size_t i = 1; i < constraint.options.size(); i++) {
        const std::string& a = constraint.options[i - 1];
        const std::string& b = constraint.options[i];
        s64 va = 0, vb = 0;
        if (!parse_canonical_int64(lookup(a), va) || !parse_canonical_int64(lookup(b), vb)) {
            if (message)
                *message = "constraint references a non-integer value";
            return false;
        }
        const bool nondecreasing = constraint.direction == ModOrderDirection::nondecreasing;
        // The comparison is strict towards failure, so equal values pass in both directions. For
        // values 4 then 3, nondecreasing fails because 3 < 4, and nonincreasing passes.
        if (nondecreasing ? vb < va : va < vb) {
            if (message)
                *message = display(a) +
                           (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                           display(b);
            return false;
        }
    }
    return true;
}

}  // namespace KivrelV4
