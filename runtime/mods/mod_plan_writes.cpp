// A package's byte writes: the patches that apply under the user's option values, in their order, each
// made into one guarded write (literal bytes, an option's value encoded into the guard, or sparse
// fields), or the writes of a registered built-in resolver.
#include <algorithm>

#include "mods/mod_plan_steps.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

bool integer_holds(ModIntegerPredicateOp op, s64 value, s64 bound)
{
    switch (op) {
    case ModIntegerPredicateOp::eq:
        return value == bound;
    case ModIntegerPredicateOp::ne:
        return value != bound;
    case ModIntegerPredicateOp::lt:
        return value < bound;
    case ModIntegerPredicateOp::le:
        return value <= bound;
    case ModIntegerPredicateOp::gt:
        return value > bound;
    case ModIntegerPredicateOp::ge:
        return value >= bound;
    }
    return false;
}

bool patch_applies(const ModPackage& p, const ModSelection& s, const ModPatch& t)
{
    if (!mod_feature_on(p, s, t.feature) || !conditions_match(p, s, t.feature, t.conditions))
        return false;
    if (!t.has_when_integer)
        return true;
    s64 value = 0;
    return parse_canonical_int64(effective_option_value(p, s, t.feature, t.when_integer_option), value) &&
           integer_holds(t.when_integer_op, value, t.when_integer_value);
}

// The option's value plus the addend, when the value is canonical decimal, the sum does not overflow
// and it fits the encoding.
bool encodable_sum(const std::string& text, s64 addend, ModValueEncoding encoding, u64& out)
{
    s64 value = 0, sum = 0;
    if (!parse_canonical_int64(text, value) || __builtin_add_overflow(value, addend, &sum) || sum < 0 ||
        static_cast<u64>(sum) > mod_encoding_max(encoding))
        return false;
    out = static_cast<u64>(sum);
    return true;
}

void put_le(std::vector<u8>& bytes, u64 at, u64 value, u32 width)
{
    for (u32 i = 0; i < width; i++)
        bytes[at + i] = static_cast<u8>(value >> (8 * i));
}

// The pieces a sparse field writes: (offset, bytes); a LUI/ORI pair gives its two immediates apart.
bool sparse_pieces(const ModPackage& p, const ModSelection& s, const ModPatch& t, const ModPatchField& d,
                   std::vector<ModResolution::Write::Field>& out)
{
    const u64 at = static_cast<u64>(d.offset);
    if (!d.replace.empty()) {
        out.push_back({at, d.replace});
        return true;
    }
    u64 sum = 0;
    if (!encodable_sum(effective_option_value(p, s, t.feature, d.option), d.addend, d.encoding, sum))
        return false;
    if (d.encoding == ModValueEncoding::mips_lui_ori_u32) {
        out.push_back({at, {static_cast<u8>(sum >> 16), static_cast<u8>(sum >> 24)}});
        out.push_back({at + 4, {static_cast<u8>(sum), static_cast<u8>(sum >> 8)}});
        return true;
    }
    std::vector<u8> bytes(mod_encoding_width(d.encoding));
    put_le(bytes, 0, sum, static_cast<u32>(bytes.size()));
    out.push_back({at, std::move(bytes)});
    return true;
}

// Whether the piece lies in the guard and changes a byte of it.
bool changes_guard(const ModResolution::Write::Field& piece, const std::vector<u8>& expected)
{
    if (piece.offset > expected.size() || expected.size() - piece.offset < piece.bytes.size())
        return true;  // a piece outside the guard is kept, and refused whole by the write checks
    return !std::equal(piece.bytes.begin(), piece.bytes.end(), expected.begin() + static_cast<long>(piece.offset));
}

// False when a field cannot be encoded; `w` then gets no fields.
bool build_sparse(const ModPackage& p, const ModSelection& s, const ModPatch& t, ModResolution::Write& w,
                  ModResolution& plan)
{
    std::vector<ModResolution::Write::Field> pieces;
    for (const ModPatchField& d : t.fields)
        if (!sparse_pieces(p, s, t, d, pieces)) {
            plan.errors.push_back(p.id + "/" + t.feature + ": could not encode sparse field option " + d.option);
            return false;
        }
    for (ModResolution::Write::Field& piece : pieces)
        if (changes_guard(piece, t.expected))
            w.fields.push_back(std::move(piece));
    std::stable_sort(w.fields.begin(), w.fields.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return !w.fields.empty();
}

bool build_replace_from(const ModPackage& p, const ModSelection& s, const ModPatch& t, ModResolution::Write& w,
                        ModResolution& plan)
{
    const std::string value = effective_option_value(p, s, t.feature, t.replace_from_option);
    const ModOption* o = find_option(p, t.feature, t.replace_from_option);
    if (t.omit_when_default && o && value == o->default_value)
        return false;
    const ModValueEncoding e = t.replace_from_encoding;
    const u32 width = mod_encoding_width(e);
    const u64 at = static_cast<u64>(t.replace_from_offset);
    u64 sum = 0;
    if (!encodable_sum(value, t.replace_from_addend, e, sum) || at > t.expected.size() ||
        t.expected.size() - at < width) {
        plan.errors.push_back(p.id + "/" + t.feature + ": could not encode replace_from option " +
                              t.replace_from_option);
        return false;
    }
    std::vector<u8> bytes = t.expected;
    if (e == ModValueEncoding::mips_lui_ori_u32) {
        // The two immediates; the opcode and register bytes of the guard stay.
        bytes[at + 0] = static_cast<u8>(sum >> 16);
        bytes[at + 1] = static_cast<u8>(sum >> 24);
        bytes[at + 4] = static_cast<u8>(sum);
        bytes[at + 5] = static_cast<u8>(sum >> 8);
    } else {
        put_le(bytes, at, sum, width);
    }
    if (bytes == t.expected && !t.omit_when_default)
        return false;
    w.bytes = std::move(bytes);
    return true;
}

}  // namespace

void mod_plan_add_patch_writes(const ModPackage& p, const ModSelection& s, ModResolution& plan)
{
    std::vector<const ModPatch*> applying;
    for (const ModPatch& t : p.patches)
        if (patch_applies(p, s, t))
            applying.push_back(&t);
    std::stable_sort(applying.begin(), applying.end(),
                     [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
    for (const ModPatch* t : applying) {
        ModResolution::Write w;
        w.target = t->target;
        w.address = t->address;
        w.expected = t->expected;
        w.package = p.id;
        w.feature = t->feature;
        bool made = true;
        if (!t->fields.empty())
            made = build_sparse(p, s, *t, w, plan);
        else if (!t->replace_from_option.empty())
            made = build_replace_from(p, s, *t, w, plan);
        else
            w.bytes = t->replace;
        if (made)
            plan.writes.push_back(std::move(w));
    }
}

void mod_plan_run_builtin_resolver(const ModPlanInputs& in, const ModPackage& p, const ModSelection& s,
                                   ModResolution& plan)
{
    const ModBuiltinResolver resolver = mod_builtin_resolver(p.resolver.substr(std::min<size_t>(8, p.resolver.size())));
    if (!resolver)
        return;  // refused before any package contributed
    const ModBuiltinResolverContext context{in.active, in.effective};
    if (!resolver(p, s, context, plan.writes, plan.errors) && plan.errors.empty())
        plan.errors.push_back(p.id + ": built-in resolver failed");
}

}  // namespace KivrelV4
