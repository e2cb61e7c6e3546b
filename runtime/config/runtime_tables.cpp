// game.toml's smaller runtime tables: [localization], [tolvesk_timing], [timing], [launcher], [audio] and
// [controller].
#include <cctype>

#include "config/config_values.h"
#include "config/toml_read.h"

namespace KivrelV4 {

namespace {

// The message that refuses a longer list spells out this 8 as text, so the two have to change
// together.
constexpr size_t kGatePredicatesMax = 8;
// Upper bound for both deadzone and anti_deadzone. Their messages carry 32767 as text, so a new
// bound needs new messages too.
constexpr s64 kStickRangeMax = 32767;

// The key must be present, because toml::find throws on a missing one; callers test contains
// first. The range is checked on the 64-bit integer, so the cast to i32 cannot lose anything.
i32 read_tolvesk_timing_offset(const toml::value& t, const char* key)
{
    toml::integer v = toml::find<toml::integer>(t, key);
    if (v < 0 || v > 60)
        config_fail(fmt::format("[tolvesk_timing] {} out of range (0..60): {}", key, v));
    return static_cast<i32>(v);
}

// Bounds are tested in 64 bits before narrowing: -1 is refused here instead of wrapping to
// 0xFFFFFFFF. Like toml::find itself, this throws when the key is missing.
u32 read_gate_field(const toml::value& predicate, const char* key)
{
    toml::integer v = toml::find<toml::integer>(predicate, key);
    if (v < 0 || v > 0xFFFFFFFFll)
        config_fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
    return static_cast<u32>(v);
}

// Accepts either one inline table or an array of them, and brings both forms to one list so that a
// single loop validates them. An empty array passes and adds nothing. Predicates are appended as
// they are checked, so a bad third one throws with the first two already in rc.
void read_guest_cycle_scale_gate(const toml::value& t, RuntimeConfig& rc)
{
    const toml::value& gate = toml::find(t, "guest_cycle_scale_gate");
    // The pointers refer to nodes inside t, so they hold only while t is alive and unchanged,
    // which this call guarantees.
    std::vector<const toml::value*> predicates;
    if (gate.is_array())
        for (const toml::value& p : gate.as_array())
            predicates.push_back(&p);
    else
        predicates.push_back(&gate);
    if (predicates.size() > kGatePredicatesMax)
        config_fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const toml::value* p : predicates) {
        p->as_table();  // raises the type error for a non-table
        RuntimeConfig::GuestCycleScaleGatePred pred;
        pred.addr = read_gate_field(*p, "addr");
        pred.value = read_gate_field(*p, "value");
        // size and mask are optional, and an absent one keeps the default of the predicate struct.
        // A defaulted size still goes through the check below.
        if (p->contains("size"))
            pred.size = read_gate_field(*p, "size");
        if (p->contains("mask"))
            pred.mask = read_gate_field(*p, "mask");
        bool size_ok = pred.size == 1 || pred.size == 2 || pred.size == 4;
        // One mask tests two things: size - 1 covers the alignment bits, and 0x1F800000 covers
        // address bits 23 to 28, which must be zero. With size 4 the mask is 0x1F800003, so
        // 0x80012344 passes while 0x80012346 fails on bit 1; with size 2 the latter passes. The
        // top three bits are left free. For size 0 the subtraction wraps, but size_ok has already
        // decided the outcome.
        if (!size_ok || (pred.addr & ((pred.size - 1) | 0x1F800000u)) != 0)
            config_fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
        rc.guest_cycle_scale_gate.push_back(pred);
    }
}

// Returns whether the key was present, not its value. When absent, mode keeps what an earlier key
// gave it, which the precedence in the controller reader relies on.
bool read_pad_mode_bool(const toml::value& t, const char* key, i32& mode)
{
    bool analog = false;
    if (!toml_read(t, key, analog))
        return false;
    mode = analog ? kPadModeAnalog : kPadModeDigital;
    return true;
}

bool read_pad_mode_text(const toml::value& t, const char* key, i32& mode)
{
    std::string text;
    if (!toml_read(t, key, text))
        return false;
    mode = pad_mode_from_string(text, kPadModeAnalog);
    return true;
}

}  // namespace

void runtime_read_localization_table(const toml::value& t, RuntimeConfig& rc)
{
    toml_read(t, "language", rc.language);
    // Goes into the same field as "language", so "default" wins when both are written: language =
    // "fr" with default = "en" gives "en".
    toml_read(t, "default", rc.language);
    if (!t.contains("languages") || !toml::find(t, "languages").is_array())
        return;
    for (const toml::value& entry : toml::find(t, "languages").as_array()) {
        entry.as_table();  // raises the type error for a non-table
        RuntimeConfig::LanguageOption option;
        // An entry with a missing or empty code is skipped silently, while a code of another type
        // still raises the type error.
        if (!toml_read(entry, "code", option.code) || option.code.empty())
            continue;
        // Only a missing label falls back to the code; one written as an empty string stays empty.
        if (!toml_read(entry, "label", option.label))
            option.label = option.code;
        rc.languages.push_back(std::move(option));
    }
}

void runtime_read_tolvesk_timing_table(const toml::value& t, RuntimeConfig& rc)
{
    // Set before any key is read, so even an empty table counts as present.
    rc.has_tolvesk_timing = true;
    // The mode is stored in lower case. The cast to unsigned char matters because std::tower
    // functions such as std::tolower are undefined for negative values, which a non-ASCII char can
    // have.
    if (toml_read(t, "mode", rc.tolvesk_mode))
        for (char& c : rc.tolvesk_mode)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.contains("extra_early"))
        rc.tolvesk_extra_early = read_tolvesk_timing_offset(t, "extra_early");
    if (t.contains("extra_late"))
        rc.tolvesk_extra_late = read_tolvesk_timing_offset(t, "extra_late");
}

void runtime_read_timing_table(const toml::value& t, RuntimeConfig& rc)
{
    s64 n = 0;
    if (toml_read_int_in(t, "guest_cycle_scale", 1, 64, "[timing] guest_cycle_scale must be 1..64", n))
        rc.guest_cycle_scale = static_cast<i32>(n);
    toml_read(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    toml_read(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    // The helper looks the key up with toml::find, which throws on a missing key, hence the test
    // here.
    if (t.contains("guest_cycle_scale_gate"))
        read_guest_cycle_scale_gate(t, rc);
}

void runtime_read_launcher_table(const toml::value& t, RuntimeConfig& rc)
{
    toml_read(t, "quick_controls", rc.quick_controls);
}

void runtime_read_audio_table(const toml::value& t, RuntimeConfig& rc)
{
    s64 n = 0;
    if (toml_read_int_in(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}", n))
        rc.buffer_ms = static_cast<i32>(n);
    toml_read(t, "spu_hq", rc.spu_hq);
}

void runtime_read_controller_table(const toml::value& t, RuntimeConfig& rc)
{
    // Later keys win: the defaults for both pads first, then each pad's own.
    i32 both = 0;
    if (read_pad_mode_bool(t, "default_analog", both)) {
        rc.p1_mode = rc.p2_mode = both;
        rc.has_pad_modes = true;
    }
    // The |= operator evaluates its right side even when the flag is already true, so the pad's
    // key is still read; a short-circuiting || would skip it. An absent key cannot clear the flag.
    rc.has_pad_modes |= read_pad_mode_bool(t, "p1_analog", rc.p1_mode);
    rc.has_pad_modes |= read_pad_mode_bool(t, "p2_analog", rc.p2_mode);
    // The text keys come after the boolean ones, so default_mode overrides even a pad's own
    // p1_analog or p2_analog. Only p1_mode and p2_mode rank higher.
    if (read_pad_mode_text(t, "default_mode", both)) {
        rc.p1_mode = rc.p2_mode = both;
        rc.has_pad_modes = true;
    }
    rc.has_pad_modes |= read_pad_mode_text(t, "p1_mode", rc.p1_mode);
    rc.has_pad_modes |= read_pad_mode_text(t, "p2_mode", rc.p2_mode);
    // An empty string is stored but clears the flag, so it reads as no device chosen.
    if (toml_read(t, "p1_device", rc.p1_device))
        rc.has_p1_device = !rc.p1_device.empty();
    if (toml_read(t, "p2_device", rc.p2_device))
        rc.has_p2_device = !rc.p2_device.empty();
    toml_read(t, "lock_mode", rc.lock_mode);
    toml_read(t, "lock_device", rc.lock_device);
    // Shared by the range reads below. It is meaningful only right after a read that returned
    // true, since an absent key leaves the previous number in it.
    s64 n = 0;
    if (toml_read_int_in(t, "deadzone", 0, kStickRangeMax, "[controller] deadzone out of range (0..32767): {}", n)) {
        rc.deadzone = static_cast<u32>(n);
        rc.has_deadzone = true;
    }
    if (toml_read_int_in(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}", n)) {
        rc.multitap_port = static_cast<i32>(n);
        rc.has_multitap_port = true;
    }
    // The flag records that the key was written, so multitap = false sets it too.
    rc.has_multitap |= toml_read(t, "multitap", rc.multitap);
    rc.has_multitap_analog |= toml_read(t, "multitap_analog", rc.multitap_analog);
    toml_read(t, "legacy_pad_config", rc.legacy_pad_config);
    // Held in a local until the name is known and the button is found, so rc.direct_shortcut is
    // never set without its button. A direct_shortcut_button on its own is not read at all.
    std::string shortcut;
    if (toml_read(t, "direct_shortcut", shortcut)) {
        if (shortcut != "rewind" && shortcut != "save_state_menu" && shortcut != "fast_forward" &&
            shortcut != "fast_forward_toggle")
            config_fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                                    "fast_forward_toggle, got '{}'",
                                    shortcut));
        if (!toml_read(t, "direct_shortcut_button", rc.direct_shortcut_button))
            config_fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut = shortcut;
    }
    toml_read(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    toml_read(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    if (toml_read_int_in(t, "anti_deadzone", 0, kStickRangeMax,
                         "[controller] anti_deadzone out of range (0..32767): {}", n)) {
        rc.anti_deadzone = static_cast<u32>(n);
        rc.has_anti_deadzone = true;
    }
}

}  // namespace KivrelV4
