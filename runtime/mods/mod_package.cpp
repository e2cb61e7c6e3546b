/*
 * Answers the small questions asked about a parsed mod package: how wide an encoded value is,
 * whether an id, digest or option value is well formed, and which record carries a given id. The
 * functions keep no changing state and call nothing of one another, so they need no call order.
 * Failure comes back as false, zero or null, never as a message, so the caller has to word the
 * error.
 */
#include "mods/mod_package.h"

#include "mods/mod_versions.h"

namespace KivrelV4 {

u32 mod_encoding_width(ModValueEncoding encoding)
{
    switch (encoding) {
    case ModValueEncoding::u8:
        return 1;
    case ModValueEncoding::u16le:
        return 2;
    case ModValueEncoding::u32le:
        return 4;
    case ModValueEncoding::mips_lui_ori_u32:
        // Counts the bytes of code, not of the value: a LUI and an ORI instruction of 4 bytes each
        // carry 16 bits of the 32-bit value.
        return 8;
    }
    // Reached only by a number outside the enumeration; a new encoding needs its own case here and
    // in mod_encoding_max.
    return 0;
}

u64 mod_encoding_max(ModValueEncoding encoding)
{
    switch (encoding) {
    case ModValueEncoding::u8:
        return 0xFF;
    case ModValueEncoding::u16le:
        return 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32:
        return 0xFFFFFFFF;
    }
    return 0;
}

bool mod_encoding_from_name(const std::string& name, ModValueEncoding& out)
{
    static const struct {
        const char* name;
        ModValueEncoding encoding;
    } names[] = {{"u8", ModValueEncoding::u8},
                 {"u16le", ModValueEncoding::u16le},
                 {"u32le", ModValueEncoding::u32le},
                 {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32}};
    for (const auto& n : names)
        if (name == n.name) {
            // Written only on a match, so an unknown name leaves the caller's value as it was.
            out = n.encoding;
            return true;
        }
    return false;
}

bool mod_valid_id(const std::string& id)
{
    // The empty test must come first, because front() and back() are undefined on an empty string.
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.')
        return false;
    for (unsigned char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'))
            return false;
    return true;
}

bool mod_valid_sha256_text(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

const ModFeature* find_feature(const ModPackage& package, const std::string& feature)
{
    // The pointer returned points into the package's own vector and dangles once that vector
    // reallocates or the package is destroyed.
    for (const ModFeature& f : package.features)
        if (f.id == feature)
            return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option)
{
    // Both ids must match, so two features may each have an option of the same id.
    for (const ModOption& o : package.options)
        if (o.feature == feature && o.id == option)
            return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature, const std::string& resource)
{
    for (const ModResource& r : package.resources)
        if (r.feature == feature && r.id == resource)
            return &r;
    return nullptr;
}

bool valid_option_value(const ModOption& option, const std::string& value)
{
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices)
            if (c.value == value)
                return true;
        return false;
    case ModOptionType::integer: {
        s64 v = 0;
        // Passing these tests means v is at least min and step is positive, so the subtraction
        // below gives the true distance and the remainder never divides by zero.
        if (!parse_canonical_int64(value, v) || v < option.min || v > option.max || option.step <= 0)
            return false;
        // The difference is taken unsigned: min and max may lie at the ends of the 64-bit range.
        const u64 delta = static_cast<u64>(v) - static_cast<u64>(option.min);
        // The grid starts at min, not at zero: with min 1, max 10 and step 3, 7 passes (6 % 3 is
        // 0) and 6 fails (5 % 3 is 2).
        return delta % static_cast<u64>(option.step) == 0;
    }
    }
    return false;
}

const char* mod_channel_name(ModChannel channel)
{
    switch (channel) {
    case ModChannel::experimental:
        return "experimental";
    case ModChannel::developer:
        return "developer";
    default:
        return "stable";
    }
}

// Accepts each text mod_channel_name returns, so a valid channel survives being written and read
// back.
bool mod_channel_from_name(const std::string& text, ModChannel& out)
{
    if (text == "stable")
        out = ModChannel::stable;
    else if (text == "experimental")
        out = ModChannel::experimental;
    else if (text == "developer")
        out = ModChannel::developer;
    else
        return false;
    return true;
}

}  // namespace KivrelV4
