// What a package brings: resources, byte patches, disc overlays, plug-in activations and derived discs,
// and the rule that closes the read for features whose plug-ins run on the netplay host alone.
#include <unordered_map>
#include <vector>

#include <toml.hpp>

#include "mods/mod_manifest_read.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

// The largest size a manifest may declare for a verified resource, 512 MiB. The limit is
// inclusive: read_one_resource refuses only sizes above it.
constexpr u64 kVerifiedMediaMaxBytes = 0x20000000;
// One past the highest 32-bit address, held in 64 bits so that an end of range equal to it can be
// expressed. check_placement also uses it as the limit for a disc sector index.
constexpr u64 kGuestAddressSpace = 1ull << 32;

bool format_is(const std::string& format, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (format == n)
            return true;
    return false;
}

// A package-relative file that, with every link resolved, still lies inside the package folder. A file
// the package names must never let the reader look outside it.
bool stays_in_package(const std::filesystem::path& root, const std::filesystem::path& file)
{
    std::error_code ec;
    // An empty root stands for the current directory, because canonical fails on an empty path.
    // canonical also fails when the path does not exist, so a missing file or a dangling link
    // yields false here.
    const std::filesystem::path canonical_root = std::filesystem::canonical(root.empty() ? "." : root, ec);
    if (ec)
        return false;
    const std::filesystem::path canonical_file = std::filesystem::canonical(file, ec);
    if (ec)
        return false;
    // The comparison goes by path component, not by text. With root /pkg, /pkg/a/b gives a/b and
    // passes, while /pkg2/x gives ../pkg2/x and fails although its text begins with /pkg. A file
    // called ..notes is still accepted, since its first component is not exactly "..". The
    // emptiness test must come first, because begin() of an empty path may not be dereferenced.
    const std::filesystem::path relative = canonical_file.lexically_relative(canonical_root);
    return !relative.empty() && !relative.is_absolute() && *relative.begin() != "..";
}

// The 8 bytes of LUI rt, upper followed by ORI rt, rt, lower on one register other than r0, as two
// little-endian words. The immediates (bytes 0, 1, 4 and 5) are free.
bool linked_lui_ori(const u8* b)
{
    const u8 rt = b[2] & 0x1F;
    // LUI has no source register, so the top byte must be exactly 0x3C and the three upper bits of
    // the byte below it must be zero. What remains of that byte is rt.
    if (b[3] != 0x3C || b[2] >= 0x20 || rt == 0)
        return false;
    // The ORI opcode fills the top six bits of the word. The two low bits of this byte belong to
    // the source register, which is why four values are accepted.
    if (b[7] < 0x34 || b[7] > 0x37)
        return false;
    // The source register straddles two bytes. For 34 42 in bytes 7 and 6, (0 << 3) | (0x42 >> 5)
    // gives register 2, and 0x42 & 0x1F gives destination 2, so the pair is linked if the LUI also
    // loads register 2.
    const u8 ori_source = static_cast<u8>(((b[7] & 3) << 3) | (b[6] >> 5));
    return ori_source == rt && (b[6] & 0x1F) == rt;
}

// Whether every value of the option, plus the addend, can be encoded.
bool range_fits(const ModOption& o, s64 addend, ModValueEncoding encoding)
{
    s64 lo = 0, hi = 0;
    // Both ends of the option range are shifted by the addend with overflow checks, since the
    // manifest may hold any 64-bit addend and signed overflow would be undefined.
    if (__builtin_add_overflow(o.min, addend, &lo) || __builtin_add_overflow(o.max, addend, &hi))
        return false;
    // Checking the two ends covers every value between them. With min 1 and max 10, an addend of
    // -1 gives 0 to 9, while -2 gives a low end of -1 and is refused.
    return lo >= 0 && static_cast<u64>(hi) <= mod_encoding_max(encoding);
}

// Gives null both for an option the feature does not have and for one of another type, so callers
// report the two cases with one message.
const ModOption* integer_option(const ModManifestReader& r, const std::string& feature, const std::string& id)
{
    const ModOption* o = r.option(feature, id);
    return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Looks up an encoding by name. The caller supplies the failure text, so the message names the
// manifest field in which the bad encoding stood.
ModValueEncoding encoding_named(const std::string& name, const char* unsupported)
{
    ModValueEncoding e;
    if (!mod_encoding_from_name(name, e))
        mod_manifest_fail(unsupported);
    // This relies on mod_manifest_fail not returning, since e would otherwise be read without a
    // value. The other readers rely on it too, for instance when they dereference an option just
    // after a null check.
    return e;
}

// Copies one condition into a single option/value pair and leaves both strings alone when there is
// none. The map is sorted by key, so "first" means the smallest option name, not the first in the
// manifest: with zoom and aspect it picks aspect. The whole map stays in the caller's conditions.
void first_condition(const std::map<std::string, std::string>& conditions, std::string& option, std::string& value)
{
    if (!conditions.empty()) {
        option = conditions.begin()->first;
        value = conditions.begin()->second;
    }
}

// ---- resources

void read_one_resource(ModManifestReader& r, const toml::value& t)
{
    const u32 format_version = r.package.format_version;
    ModResource res;
    res.feature = r.owner(t);
    res.id = mod_required_string(t, "id");
    res.label = mod_required_string(t, "label");
    res.description = mod_lenient_string(t, "description", "");
    res.file_patterns = mod_lenient_string(t, "file_patterns", "");
    res.file_description = mod_lenient_string(t, "file_description", "");
    res.texture_game_id = mod_lenient_string(t, "texture_game_id", "");
    res.format = mod_lenient_string(t, "format", "file");
    res.required = mod_lenient_bool(t, "required", false);

    // Any one of these marks the resource as verified, and then both size and sha256 become
    // mandatory. A plain file with only a sha256 is therefore refused, and so is a disc or ROM
    // format that gives neither.
    const bool verified = t.contains("size") || t.contains("sha256") || format_is(res.format, {"psx-disc", "n64-rom"});
    if (verified) {
        if (format_version < 8)
            mod_manifest_fail("verified media requires format_version 8");
        const s64 size = mod_required_int(t, "size");
        const std::string sha = mod_required_string(t, "sha256");
        // The sign is tested before the cast, as a negative size would otherwise turn into a huge
        // unsigned one. Folder formats are refused here, so a verified resource is one single
        // file.
        if (size < 1 || static_cast<u64>(size) > kVerifiedMediaMaxBytes || !mod_valid_sha256_text(sha) ||
            !format_is(res.format, {"psx-disc", "n64-rom", "file"}))
            mod_manifest_fail("invalid verified media identity or format");
        res.size = static_cast<u64>(size);
        res.sha256 = sha;
    }
    res.shared_source = mod_lenient_string(t, "shared_source", "");
    res.input_only = mod_lenient_bool(t, "input_only", false);
    res.hidden = mod_lenient_bool(t, "hidden", false);
    res.default_path = mod_lenient_string(t, "default", "");

    // A default path can only go with an ordinary, unverified file or folder. It excludes verified
    // media, input-only resources and shared sources.
    if (!res.default_path.empty() &&
        (!safe_archive_name(res.default_path) || verified || res.input_only || !res.shared_source.empty() ||
         !format_is(res.format, {"file", "folder", "directory"})))
        mod_manifest_fail("resource default must be a safe package-relative file or folder");
    if ((res.input_only || res.hidden || !res.shared_source.empty()) && format_version < 9)
        mod_manifest_fail("source bindings require format_version 9");
    // A shared source implies input_only, and input_only in turn needs a preparer below, so a
    // shared source is refused in a package without one.
    if (!res.shared_source.empty() && (!res.input_only || !mod_valid_id(res.shared_source)))
        mod_manifest_fail("shared_source requires an input resource and valid id");
    // The package's prepare entry must already have been read when resources are, or each
    // input-only resource would be refused.
    if (res.input_only && r.package.prepare.empty())
        mod_manifest_fail("source inputs require a trusted preparer");
    if (!r.has_feature(res.feature))
        mod_manifest_fail("resource references unknown feature");
    // Ids need to be unique only within their feature, because the lookup takes the feature and
    // the id together. Two features may each have a resource with the same id.
    if (!mod_valid_id(res.id) || r.resource(res.feature, res.id))
        mod_manifest_fail("invalid or duplicate resource id");
    if (res.label.empty())
        mod_manifest_fail("resource label is empty");
    if (!format_is(res.format, {"file", "folder", "directory", "psx-disc", "n64-rom"}))
        mod_manifest_fail("unsupported resource format");
    // The index entry must be added before the push: size() is then the position the resource is
    // about to take. The key is also built from res, whose strings are given up by the move on the
    // next line.
    r.resource_index.emplace(mod_pair_key(res.feature, res.id), r.package.resources.size());
    r.package.resources.push_back(std::move(res));
}

// ---- patches

void read_replace_from(ModManifestReader& r, const toml::value& t, ModPatch& p)
{
    // Handles a patch whose replacement bytes come from an option's value. read_one_patch must
    // have set the feature, target, address and expected bytes first, as the checks below depend
    // on them all.
    if (r.package.format_version < 2)
        mod_manifest_fail("replace_from requires format_version 2");
    const toml::value& from = toml::find(t, "replace_from");
    // Called only for its type check: toml11 throws if the value is not a table.
    from.as_table();
    mod_check_known_keys(from, {"option", "encoding", "offset", "addend", "omit_when_default"},
                         "replace_from has unknown field: ");
    p.replace_from_option = mod_required_string(from, "option");
    const std::string encoding = mod_required_string(from, "encoding");
    p.replace_from_offset = mod_lenient_int(from, "offset", 0);
    if (p.replace_from_offset < 0)
        mod_manifest_fail("replace_from offset must not be negative");
    p.replace_from_addend = mod_lenient_int(from, "addend", 0);
    p.omit_when_default = mod_lenient_bool(from, "omit_when_default", false);
    p.replace_from_encoding = encoding_named(encoding, "replace_from encoding is unsupported");
    const bool mips = p.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || p.omit_when_default) && r.package.format_version < 3)
        mod_manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = integer_option(r, p.feature, p.replace_from_option);
    if (!o)
        mod_manifest_fail("replace_from must reference a same-feature integer option");
    // The encoded value must fit inside the expected bytes. Testing the offset first keeps the
    // unsigned subtraction from wrapping. With 8 expected bytes, offset 4 leaves room for a 4-byte
    // value, while offset 6 leaves 2 and is refused.
    const u64 width = mod_encoding_width(p.replace_from_encoding);
    const u64 offset = static_cast<u64>(p.replace_from_offset);
    if (offset > p.expected.size() || p.expected.size() - offset < width)
        mod_manifest_fail("replace_from value exceeds expected byte range");
    if (!range_fits(*o, p.replace_from_addend, p.replace_from_encoding))
        mod_manifest_fail("replace_from option range/addend does not fit encoding");
    // This encoding writes into the immediates of two instructions, so the guard has to be exactly
    // that pair. The size test also has to precede linked_lui_ori, which reads bytes 0 to 7
    // without checking a length.
    if (mips) {
        if (p.target != ModPatchTarget::main_exe || p.expected.size() != 8 || offset != 0 ||
            p.replace_from_addend != 0 || p.address % 4 != 0)
            mod_manifest_fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair "
                              "at offset zero without an addend");
        if (!linked_lui_ori(p.expected.data()))
            mod_manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

void read_fields(ModManifestReader& r, const toml::value& t, ModPatch& p)
{
    if (r.package.format_version < 4)
        mod_manifest_fail("sparse patch fields require format_version 4");
    // Each field replaces part of the expected bytes, with either literal bytes or an encoded
    // option value. The expected bytes outside the fields still belong to the patch's guard, so
    // one patch can check a long run and change only pieces of it.
    const toml::array& fields = toml::find(t, "fields").as_array();
    if (fields.empty())
        mod_manifest_fail("sparse patch fields must not be empty");
    // The bytes of the guard that earlier fields write.
    std::vector<bool> covered(p.expected.size(), false);
    for (const toml::value& ft : fields) {
        ft.as_table();
        mod_check_known_keys(ft, {"encoding", "replace", "offset", "option", "addend"},
                             "sparse patch field has unknown field: ");
        ModPatchField f;
        if (ft.contains("offset"))
            f.offset = mod_required_int(ft, "offset");
        if (f.offset < 0)
            mod_manifest_fail("sparse patch field offset must not be negative");
        const bool has_replace = ft.contains("replace");
        // A stray encoding or addend alone counts as dynamic, so mixing it with replace is refused
        // instead of ignored, and using it without an option fails just below.
        const bool has_dynamic = ft.contains("option") || ft.contains("encoding") || ft.contains("addend");
        if (has_replace == has_dynamic)
            mod_manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
        const u64 offset = static_cast<u64>(f.offset);
        u64 width = 0;
        bool mips = false;
        if (has_dynamic) {
            if (!ft.contains("option") || !ft.contains("encoding"))
                mod_manifest_fail("sparse dynamic field requires option and encoding");
            f.option = mod_required_string(ft, "option");
            const std::string encoding = mod_required_string(ft, "encoding");
            f.addend = mod_lenient_int(ft, "addend", 0);
            f.encoding = encoding_named(encoding, "sparse dynamic field encoding is unsupported");
            const ModOption* o = integer_option(r, p.feature, f.option);
            if (!o)
                mod_manifest_fail("sparse dynamic field must reference a same-feature integer option");
            if (!range_fits(*o, f.addend, f.encoding))
                mod_manifest_fail("sparse dynamic field option range/addend does not fit encoding");
            mips = f.encoding == ModValueEncoding::mips_lui_ori_u32;
            // Alignment is tested on address plus offset, so a patch at address 0x1002 may hold
            // such a field at offset 2. The bounds tests come before linked_lui_ori in the
            // condition, and short-circuiting keeps it from reading past the guard.
            if (mips && (f.addend != 0 || p.target != ModPatchTarget::main_exe || (p.address + offset) % 4 != 0 ||
                         offset > p.expected.size() || p.expected.size() - offset < 8 ||
                         !linked_lui_ori(p.expected.data() + offset)))
                mod_manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without "
                                  "an addend");
            width = mod_encoding_width(f.encoding);
        } else {
            if (!parse_hex_bytes(mod_required_string(ft, "replace"), f.replace) || f.replace.empty())
                mod_manifest_fail("sparse patch literal field must be non-empty hex");
            width = f.replace.size();
        }
        // This must pass before the overlap loops, which index covered with no check of their own.
        if (offset > p.expected.size() || p.expected.size() - offset < width)
            mod_manifest_fail("sparse patch field exceeds expected guard");
        // A MIPS field writes only the two immediates; the opcode bytes between stay free for other fields.
        std::vector<std::pair<u64, u64>> ranges;
        // A MIPS field at offset 0 claims bytes 0, 1, 4 and 5. Another field on bytes 2 and 3 is
        // then accepted, while one that touches byte 4 is an overlap.
        if (mips)
            ranges = {{offset, offset + 2}, {offset + 4, offset + 6}};
        else
            ranges = {{offset, offset + width}};
        // All ranges are checked before any is marked, so a field is compared with earlier fields
        // and not with itself.
        for (const auto& [from, to] : ranges)
            for (u64 i = from; i < to; i++)
                if (covered[i])
                    mod_manifest_fail("sparse patch fields overlap");
        for (const auto& [from, to] : ranges)
            for (u64 i = from; i < to; i++)
                covered[i] = true;
        p.fields.push_back(std::move(f));
    }
}

void read_when_integer(ModManifestReader& r, const toml::value& t, ModPatch& p)
{
    // Adds a comparison between an integer option and a constant as a further condition on the
    // patch. It is separate from the conditions table, which read_one_patch reads just before.
    if (r.package.format_version < 4)
        mod_manifest_fail("when_integer requires format_version 4");
    const toml::value& w = toml::find(t, "when_integer");
    w.as_table();
    mod_check_known_keys(w, {"op", "value", "option"}, "when_integer has unknown field: ");
    p.has_when_integer = true;
    p.when_integer_option = mod_required_string(w, "option");
    const std::string op = mod_required_string(w, "op");
    static const struct {
        const char* name;
        ModIntegerPredicateOp op;
    } ops[] = {{"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
               {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};
    bool known = false;
    for (const auto& o : ops)
        if (op == o.name) {
            p.when_integer_op = o.op;
            known = true;
        }
    if (!known)
        mod_manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    p.when_integer_value = mod_required_int(w, "value");
    const ModOption* o = integer_option(r, p.feature, p.when_integer_option);
    if (!o)
        mod_manifest_fail("when_integer must reference a same-feature integer option");
    // The bounds apply to all six operators. For an option from 0 to 10, "lt 11" is refused even
    // though it would hold for every value.
    const s64 v = p.when_integer_value;
    if (v < o->min || v > o->max)
        mod_manifest_fail("when_integer value is outside option bounds");
    const bool equality =
        p.when_integer_op == ModIntegerPredicateOp::eq || p.when_integer_op == ModIntegerPredicateOp::ne;
    // An equality test must name a value the option can take. With min 0 and step 5, "eq 5" passes
    // and "eq 7" fails, while "lt 7" is allowed. The step is tested first to avoid a modulo by
    // zero. The subtraction is unsigned because v - min can exceed the signed range when min is
    // very negative; v is already known to be at least min.
    if (equality && (o->step < 1 || (static_cast<u64>(v) - static_cast<u64>(o->min)) % static_cast<u64>(o->step) != 0))
        mod_manifest_fail("when_integer equality value is not selectable");
}

void check_placement(const ModPatch& p)
{
    const u64 length = p.expected.size();
    if (p.target == ModPatchTarget::main_exe) {
        // The subtraction cannot wrap, as the address was just found to be below the limit. A
        // patch of 8 bytes at 0xFFFFFFF8 ends exactly at the limit and passes; a ninth byte would
        // fail.
        if (p.address >= kGuestAddressSpace || length > kGuestAddressSpace - p.address)
            mod_manifest_fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    // Disc offsets are counted in the sector size of their target, so the same number means a
    // different sector and position for disc_raw than for disc_user. A patch may end exactly at
    // the end of its sector.
    const u64 sector = p.target == ModPatchTarget::disc_raw ? kModDiscRawSectorBytes : kModDiscUserSectorBytes;
    if (p.address % sector + length > sector)
        mod_manifest_fail("disc patch may not cross a sector boundary");
    if (p.address / sector >= kGuestAddressSpace)
        mod_manifest_fail("disc patch LBA exceeds runtime index range");
}

void read_one_patch(ModManifestReader& r, const toml::value& t, s64 index)
{
    ModPatch p;
    // Set first because the option lookups and conditions further down are resolved within this
    // feature.
    p.feature = r.owner(t);
    if (!r.has_feature(p.feature))
        mod_manifest_fail("patch references unknown feature");
    const std::string target = mod_required_string(t, "target");
    s64 address = 0;
    if (target == "main_exe") {
        // Executable patches give their place as "address" and disc patches as "offset". Both end
        // up in p.address, so its meaning depends on p.target.
        p.target = ModPatchTarget::main_exe;
        address = mod_required_int(t, "address");
        if (address < 0)
            mod_manifest_fail("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
        // "disc" is accepted as another name for disc_raw.
        p.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
        address = mod_required_int(t, "offset");
        if (address < 0)
            mod_manifest_fail("patch offset is negative");
    } else {
        mod_manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    p.address = static_cast<u64>(address);
    if (!parse_hex_bytes(mod_required_string(t, "expected"), p.expected) || p.expected.empty())
        mod_manifest_fail("patch expected must be non-empty hex");
    // Counting the keys catches both a patch with no replacement and one with several, which an
    // if/else chain alone would resolve silently in favour of the first.
    const int forms = int(t.contains("replace")) + int(t.contains("replace_from")) + int(t.contains("fields"));
    if (forms != 1)
        mod_manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (t.contains("replace")) {
        if (!parse_hex_bytes(mod_required_string(t, "replace"), p.replace) || p.replace.empty() ||
            p.replace.size() != p.expected.size())
            mod_manifest_fail("patch expected/replace must be equal-length non-empty hex");
    } else if (t.contains("replace_from")) {
        read_replace_from(r, t, p);
    } else {
        read_fields(r, t, p);
    }
    check_placement(p);
    // Without an explicit order a patch takes its position in the manifest, counted from 0.
    // Explicit values share that scale, so order = 1 on the first patch ties with the default of
    // the second.
    p.order = mod_lenient_int(t, "order", index);
    read_conditions(r, t, p.feature, p.conditions, "patch");
    first_condition(p.conditions, p.when_option, p.when_value);
    if (t.contains("when_integer"))
        read_when_integer(r, t, p);
    r.package.patches.push_back(std::move(p));
}

// ---- overlays

// Payload digests already taken in this read: many overlays may slice one large payload file.
using PayloadDigests = std::unordered_map<std::string, std::pair<u64, std::string>>;

// Fills in the size of a file overlay and checks its payload against the declared hash. The file
// is read once per path, but the comparison runs for each overlay, so a second overlay with a
// wrong hash for the same file still fails.
void read_overlay_payload(ModManifestReader& r, PayloadDigests& digests, ModOverlay& o)
{
    const std::string key = o.file.string();
    auto known = digests.find(key);
    if (known == digests.end()) {
        std::error_code ec;
        // symlink_status does not follow the link, so a dangling link counts as existing and is
        // refused as unsafe. A path with nothing there skips this test and gets the error from
        // read_file instead.
        if (std::filesystem::exists(std::filesystem::symlink_status(o.file, ec)) &&
            !stays_in_package(r.package.root, o.file))
            mod_manifest_fail("overlay file path is unsafe");
        std::vector<u8> payload;
        std::string error;
        if (!read_file(o.file, payload, &error))
            mod_manifest_fail(error);
        known = digests.emplace(key, std::make_pair(static_cast<u64>(payload.size()), fingerprint_text(payload))).first;
    }
    if (known->second.first == 0)
        mod_manifest_fail("overlay payload is empty");
    if (known->second.second != o.sha256)
        mod_manifest_fail("overlay payload checksum failed");
    o.size = known->second.first;
}

void read_one_overlay(ModManifestReader& r, const toml::value& t, s64 index, PayloadDigests& digests)
{
    ModOverlay o;
    o.feature = mod_required_string(t, "feature");
    if (!r.has_feature(o.feature))
        mod_manifest_fail("overlay references unknown feature");
    const std::string target = mod_required_string(t, "target");
    if (target == "disc_raw")
        o.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        o.target = ModPatchTarget::disc_user;
    else
        mod_manifest_fail("overlay target must be disc_raw or disc_user");
    const s64 offset = mod_required_int(t, "offset");
    if (offset < 0)
        mod_manifest_fail("overlay offset is negative");
    o.offset = static_cast<u64>(offset);
    const bool from_file = t.contains("file");
    if (from_file == t.contains("resource"))
        mod_manifest_fail("overlay requires exactly one file or resource");
    if (from_file) {
        const std::string file = mod_required_string(t, "file");
        // This judges only the written name. Links inside the package are dealt with later, when
        // read_overlay_payload resolves the real path.
        if (!safe_archive_name(file))
            mod_manifest_fail("overlay file path is unsafe");
        o.file = r.package.root / file;
    } else {
        if (r.package.format_version < 10)
            mod_manifest_fail("resource overlays require format_version 10");
        o.resource = mod_required_string(t, "resource");
        // Resources must be read before overlays for this lookup to succeed. read_one_resource
        // stores a size only for verified resources, so the size and hash tests here turn away
        // unverified ones. Disc and ROM formats are refused even when verified.
        const ModResource* res = r.resource(o.feature, o.resource);
        if (!res || res->input_only || res->format != "file" || res->size == 0 || !mod_valid_sha256_text(res->sha256))
            mod_manifest_fail("overlay requires a verified same-feature file resource");
        const s64 slice_offset = mod_lenient_int(t, "resource_offset", 0);
        const s64 size = mod_required_int(t, "size");
        // The slice must lie wholly inside the declared size of the resource. For a resource of
        // 100 bytes, offset 96 allows a size of 4 but not 5. The sign tests come first so that the
        // casts keep their values.
        if (slice_offset < 0 || size < 1 || static_cast<u64>(slice_offset) > res->size ||
            res->size - static_cast<u64>(slice_offset) < static_cast<u64>(size))
            mod_manifest_fail("overlay resource slice is out of bounds");
        o.resource_offset = static_cast<u64>(slice_offset);
        o.size = static_cast<u64>(size);
    }
    o.sha256 = mod_required_string(t, "sha256");
    mod_optional_string(t, "expected_sha256", o.expected_sha256);
    if (!mod_valid_sha256_text(o.sha256) || (!o.expected_sha256.empty() && !mod_valid_sha256_text(o.expected_sha256)))
        mod_manifest_fail("overlay hashes must be lowercase SHA-256");
    // A file overlay may leave out the hash of the bytes it expects to find, but a resource
    // overlay may not.
    if (!from_file && o.expected_sha256.empty())
        mod_manifest_fail("resource overlay requires expected_sha256");
    // Must follow the hash format check, since it compares o.sha256 with the payload. For a
    // resource overlay nothing is read here: its size comes from the manifest.
    if (from_file)
        read_overlay_payload(r, digests, o);
    if (o.offset + o.size < o.offset)
        mod_manifest_fail("overlay range overflows");
    o.order = mod_lenient_int(t, "order", index);
    read_conditions(r, t, o.feature, o.conditions, "overlay");
    // Makes the overlay depend on whether a feature of a named package is on or off. Only the form
    // of the two ids is checked, not whether such a package or feature exists.
    if (t.contains("when_feature")) {
        if (r.package.format_version < 4)
            mod_manifest_fail("overlay when_feature requires format_version 4");
        const toml::value& w = toml::find(t, "when_feature");
        w.as_table();
        mod_check_known_keys(w, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
        o.has_when_feature = true;
        o.when_feature_package = mod_required_string(w, "package");
        o.when_feature_feature = mod_required_string(w, "feature");
        // Has no default: toml11 throws if the key is absent or not a boolean, so the wanted state
        // must be written out.
        o.when_feature_enabled = toml::find<bool>(w, "enabled");
        if (!mod_valid_id(o.when_feature_package) || !mod_valid_id(o.when_feature_feature))
            mod_manifest_fail("overlay when_feature references an invalid id");
    }
    r.package.overlays.push_back(std::move(o));
}

// ---- plug-ins

void read_one_plugin(ModManifestReader& r, const toml::value& t, s64 index)
{
    ModPlugin p;
    p.feature = mod_required_string(t, "feature");
    if (!r.has_feature(p.feature))
        mod_manifest_fail("plugin references unknown feature");
    p.id = mod_required_string(t, "id");
    if (!mod_valid_id(p.id))
        mod_manifest_fail("invalid plugin id");
    p.order = mod_lenient_int(t, "order", index);
    // At most one of the four netplay flags gets set here. A missing role and an empty string are
    // treated alike and set none, which mod_apply_host_only_rule later counts as a role other than
    // host_only.
    const std::string role = mod_lenient_string(t, "netplay", "");
    if (role == "local_view")
        p.netplay_local_view = true;
    else if (role == "input")
        p.netplay_input = true;
    else if (role == "host_output")
        p.netplay_host_output = true;
    else if (role == "host_only") {
        if (r.package.format_version < 11)
            mod_manifest_fail("plugin netplay = \"host_only\" requires format_version 11");
        p.netplay_host_only = true;
    } else if (!role.empty())
        mod_manifest_fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
    read_conditions(r, t, p.feature, p.conditions, "plugin");
    r.package.plugins.push_back(std::move(p));
}

// ---- derived discs

void read_one_derived_disc(ModManifestReader& r, const toml::value& t)
{
    // Describes a whole disc image made by applying a patch file from the package. The manifest
    // must state the size and hash of the result as well as the hash of the patch.
    ModDerivedDisc d;
    d.kind = mod_lenient_string(t, "kind", "vcdiff");
    const std::string patch = mod_required_string(t, "patch");
    d.patch_sha256 = mod_required_string(t, "patch_sha256");
    d.output_size = mod_required_int(t, "output_size");
    d.output_sha256 = mod_required_string(t, "output_sha256");
    if (d.kind != "vcdiff")
        mod_manifest_fail("derived_disc kind must be vcdiff");
    if (!safe_archive_name(patch))
        mod_manifest_fail("derived_disc patch path is unsafe");
    if (!mod_valid_sha256_text(d.patch_sha256) || !mod_valid_sha256_text(d.output_sha256))
        mod_manifest_fail("derived_disc hashes must be lowercase SHA-256");
    if (d.output_size < 1)
        mod_manifest_fail("derived_disc output_size must be positive");
    // These packages have no explicit features, so the conditions are looked up under the fixed
    // feature name "legacy".
    read_conditions(r, t, "legacy", d.conditions, "derived_disc");
    first_condition(d.conditions, d.when_option, d.when_value);
    d.patch = r.package.root / patch;
    std::error_code ec;
    // is_regular_file follows links and is false for a missing file or a folder, so those get the
    // clearer "missing" message. The test after it then refuses a link that leads out of the
    // package.
    if (!std::filesystem::is_regular_file(d.patch, ec))
        mod_manifest_fail("derived_disc patch asset is missing: " + patch);
    if (!stays_in_package(r.package.root, d.patch))
        mod_manifest_fail("derived_disc patch path is unsafe");
    r.package.derived_discs.push_back(std::move(d));
}

}  // namespace

// Must run before mod_read_overlays, which looks up resources by feature and id. The features have
// to be known already.
void mod_read_resources(ModManifestReader& r)
{
    if (const toml::array* tables = mod_gated_section(r, "resource", 5, "resources require format_version 5"))
        for (const toml::value& t : *tables)
            read_one_resource(r, t);
}

void mod_read_patches(ModManifestReader& r)
{
    if (const toml::array* tables = mod_section_tables(r.doc, "patch"))
        for (size_t i = 0; i < tables->size(); i++)
            read_one_patch(r, (*tables)[i], static_cast<s64>(i));
}

// Needs the features, resources and targets to be in the package already.
void mod_read_overlays(ModManifestReader& r)
{
    if (!r.doc.contains("overlay"))
        return;
    if (!r.feature_style)
        mod_manifest_fail("disc overlays require explicit [[feature]] ownership");
    const toml::array* tables = mod_section_tables(r.doc, "overlay");
    // Lives for this one call, so a later read of the manifest takes fresh digests of the files.
    PayloadDigests digests;
    for (size_t i = 0; i < tables->size(); i++)
        read_one_overlay(r, (*tables)[i], static_cast<s64>(i), digests);
    // A single target without a valid disc hash fails the whole read. An overlay section with no
    // entries does not trigger this.
    if (!r.package.overlays.empty())
        for (const ModTarget& target : r.package.targets)
            if (!mod_valid_sha256_text(target.disc_sha256))
                mod_manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void mod_read_plugins(ModManifestReader& r)
{
    if (!r.doc.contains("plugin"))
        return;
    if (!r.feature_style)
        mod_manifest_fail("plugins require explicit [[feature]] ownership");
    const toml::array* tables = mod_gated_section(r, "plugin", 5, "plugins require format_version 5");
    for (size_t i = 0; i < tables->size(); i++)
        read_one_plugin(r, (*tables)[i], static_cast<s64>(i));
}

void mod_read_derived_discs(ModManifestReader& r)
{
    if (!r.doc.contains("derived_disc"))
        return;
    if (r.feature_style)
        mod_manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value& t : *mod_section_tables(r.doc, "derived_disc"))
        read_one_derived_disc(r, t);
}

// Has to run last, once plug-ins, patches, overlays, resources and requirements have all been
// read; anything added afterwards would escape the rule. Derived discs need no check, since they
// and plug-ins demand opposite package styles and cannot occur together.
void mod_apply_host_only_rule(ModManifestReader& r)
{
    ModPackage& p = r.package;
    std::unordered_set<std::string> host_only, other_role, contributes;
    // A feature lands in both sets when its plug-ins have mixed roles, and that is how the mix is
    // detected below.
    for (const ModPlugin& plugin : p.plugins)
        (plugin.netplay_host_only ? host_only : other_role).insert(plugin.feature);
    for (const ModPatch& x : p.patches)
        contributes.insert(x.feature);
    for (const ModOverlay& x : p.overlays)
        contributes.insert(x.feature);
    for (const ModResource& x : p.resources)
        contributes.insert(x.feature);
    for (const ModFeatureRequirement& x : p.requirements)
        contributes.insert(x.feature);
    for (ModFeature& f : p.features) {
        if (!host_only.count(f.id))
            continue;
        // A feature with two host_only plug-ins and nothing else passes and is marked. Add one
        // patch, or one plug-in without a role, and the read fails.
        if (other_role.count(f.id) || contributes.count(f.id))
            mod_manifest_fail("feature " + f.id +
                              ": a netplay = \"host_only\" plugin's feature may contribute nothing but "
                              "host_only plugins");
        f.host_only = true;
    }
}

}  // namespace KivrelV4
