/*
 * Turns a short platform name into a complete look, copied out of one constant table. theme_index
 * reduces the name to a row number and launcher_theme_by_name hands out that row, while five small
 * functions give fixed rows to callers that need no lookup. Row numbers and table rows must stay
 * in the same order, since only position ties them together. Nothing here changes at run time, so
 * the functions can be called in any order and from any thread, and each caller gets its own copy.
 */
#include "launcher/launcher_theme.h"

namespace {

// Rows are filled by position: these four follow text_muted in the order ok, warn, focus,
// scanline. All are of one type, so swapping two would still compile and merely show the wrong
// colours.
constexpr LauncherThemeColor kOk{0.275f, 0.89f, 0.608f, 1.0f};
constexpr LauncherThemeColor kWarn{0.961f, 0.698f, 0.235f, 1.0f};
constexpr LauncherThemeColor kFocus{0.22f, 0.882f, 0.902f, 1.0f};
// Black at 18 percent opacity, which darkens what lies beneath instead of hiding it: under
// ordinary alpha blending a channel of 0.5 becomes 0.5 * 0.82 = 0.41. Every row carries the
// colour, but the flag that ends a row is 1 only for nes, genesis and default.
constexpr LauncherThemeColor kScanline{0.0f, 0.0f, 0.0f, 0.18f};

// Row numbers into k_themes, from kPs at 0 to kDefault at 8, the last row. A new theme needs its
// enumerator and its row at the same place in both lists. Added to the enum alone, it would shift
// the later names onto their neighbours' colours and push kDefault past the end of the table.
enum : int { kPs, kGba, kNds, kN64, kNes, kGbc, kGb, kGenesis, kDefault };

// One table of the nine themes; every theme shares the status colours, the scanline colour and the metrics.
const LauncherTheme k_themes[] = {
    // ps
    {
        {0.039f, 0.047f, 0.078f, 1.0f},  // bg
        {0.063f, 0.078f, 0.122f, 1.0f},  // bg_alt
        {0.071f, 0.094f, 0.149f, 1.0f},  // panel
        {0.11f, 0.153f, 0.251f, 1.0f},   // panel_hover
        {0.086f, 0.114f, 0.18f, 1.0f},   // button
        {0.129f, 0.176f, 0.271f, 1.0f},  // button_hover
        {0.157f, 0.196f, 0.282f, 1.0f},  // border
        {0.18f, 0.49f, 1.0f, 1.0f},      // accent
        {0.102f, 0.353f, 0.839f, 1.0f},  // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.18f, 0.49f, 1.0f, 1.0f},      // highlight
        {0.91f, 0.925f, 0.961f, 1.0f},   // text
        {0.494f, 0.541f, 0.639f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        0,
    },
    // gba
    {
        {0.047f, 0.043f, 0.09f, 1.0f},   // bg
        {0.082f, 0.075f, 0.145f, 1.0f},  // bg_alt
        {0.094f, 0.086f, 0.165f, 1.0f},  // panel
        {0.145f, 0.133f, 0.247f, 1.0f},  // panel_hover
        {0.118f, 0.11f, 0.2f, 1.0f},     // button
        {0.161f, 0.149f, 0.271f, 1.0f},  // button_hover
        {0.204f, 0.188f, 0.325f, 1.0f},  // border
        {0.463f, 0.427f, 0.945f, 1.0f},  // accent
        {0.325f, 0.29f, 0.741f, 1.0f},   // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.463f, 0.427f, 0.945f, 1.0f},  // highlight
        {0.922f, 0.918f, 0.957f, 1.0f},  // text
        {0.525f, 0.51f, 0.647f, 1.0f},   // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        0,
    },
    // nds
    {
        {0.035f, 0.043f, 0.055f, 1.0f},  // bg
        {0.059f, 0.071f, 0.086f, 1.0f},  // bg_alt
        {0.075f, 0.086f, 0.102f, 1.0f},  // panel
        {0.114f, 0.133f, 0.157f, 1.0f},  // panel_hover
        {0.094f, 0.11f, 0.129f, 1.0f},   // button
        {0.133f, 0.165f, 0.192f, 1.0f},  // button_hover
        {0.204f, 0.235f, 0.267f, 1.0f},  // border
        {0.078f, 0.788f, 0.886f, 1.0f},  // accent
        {0.047f, 0.553f, 0.667f, 1.0f},  // accent_active
        {0.02f, 0.043f, 0.055f, 1.0f},   // on_accent
        {0.329f, 0.573f, 0.929f, 1.0f},  // highlight
        {0.925f, 0.941f, 0.957f, 1.0f},  // text
        {0.557f, 0.596f, 0.639f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        0,
    },
    // n64
    {
        {0.075f, 0.078f, 0.086f, 1.0f},  // bg
        {0.106f, 0.11f, 0.122f, 1.0f},   // bg_alt
        {0.098f, 0.102f, 0.114f, 1.0f},  // panel
        {0.145f, 0.153f, 0.169f, 1.0f},  // panel_hover
        {0.125f, 0.129f, 0.145f, 1.0f},  // button
        {0.176f, 0.184f, 0.204f, 1.0f},  // button_hover
        {0.204f, 0.212f, 0.235f, 1.0f},  // border
        {0.878f, 0.227f, 0.184f, 1.0f},  // accent
        {0.686f, 0.145f, 0.114f, 1.0f},  // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.204f, 0.451f, 0.878f, 1.0f},  // highlight
        {0.929f, 0.933f, 0.945f, 1.0f},  // text
        {0.541f, 0.557f, 0.596f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        0,
    },
    // nes
    {
        {0.051f, 0.055f, 0.063f, 1.0f},  // bg
        {0.086f, 0.094f, 0.106f, 1.0f},  // bg_alt
        {0.098f, 0.106f, 0.118f, 1.0f},  // panel
        {0.149f, 0.161f, 0.18f, 1.0f},   // panel_hover
        {0.125f, 0.137f, 0.153f, 1.0f},  // button
        {0.173f, 0.188f, 0.212f, 1.0f},  // button_hover
        {0.2f, 0.216f, 0.239f, 1.0f},    // border
        {0.898f, 0.196f, 0.153f, 1.0f},  // accent
        {0.659f, 0.118f, 0.09f, 1.0f},   // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.898f, 0.196f, 0.153f, 1.0f},  // highlight
        {0.925f, 0.925f, 0.933f, 1.0f},  // text
        {0.541f, 0.557f, 0.588f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        1,
    },
    // gbc
    {
        {0.055f, 0.039f, 0.063f, 1.0f},  // bg
        {0.09f, 0.063f, 0.102f, 1.0f},   // bg_alt
        {0.102f, 0.071f, 0.114f, 1.0f},  // panel
        {0.157f, 0.106f, 0.176f, 1.0f},  // panel_hover
        {0.129f, 0.09f, 0.145f, 1.0f},   // button
        {0.18f, 0.125f, 0.204f, 1.0f},   // button_hover
        {0.235f, 0.161f, 0.263f, 1.0f},  // border
        {0.859f, 0.239f, 0.616f, 1.0f},  // accent
        {0.643f, 0.157f, 0.451f, 1.0f},  // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.604f, 0.361f, 1.0f, 1.0f},    // highlight
        {0.937f, 0.918f, 0.945f, 1.0f},  // text
        {0.596f, 0.541f, 0.62f, 1.0f},   // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        0,
    },
    // gb
    {
        {0.043f, 0.055f, 0.031f, 1.0f},  // bg
        {0.071f, 0.09f, 0.051f, 1.0f},   // bg_alt
        {0.082f, 0.102f, 0.059f, 1.0f},  // panel
        {0.122f, 0.153f, 0.086f, 1.0f},  // panel_hover
        {0.098f, 0.125f, 0.071f, 1.0f},  // button
        {0.141f, 0.176f, 0.098f, 1.0f},  // button_hover
        {0.18f, 0.22f, 0.125f, 1.0f},    // border
        {0.545f, 0.675f, 0.059f, 1.0f},  // accent
        {0.376f, 0.51f, 0.098f, 1.0f},   // accent_active
        {0.043f, 0.055f, 0.031f, 1.0f},  // on_accent
        {0.604f, 0.361f, 1.0f, 1.0f},    // highlight
        {0.914f, 0.929f, 0.878f, 1.0f},  // text
        {0.545f, 0.573f, 0.475f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        0,
    },
    // genesis
    {
        {0.035f, 0.047f, 0.075f, 1.0f},  // bg
        {0.059f, 0.082f, 0.129f, 1.0f},  // bg_alt
        {0.067f, 0.094f, 0.149f, 1.0f},  // panel
        {0.106f, 0.153f, 0.235f, 1.0f},  // panel_hover
        {0.082f, 0.114f, 0.176f, 1.0f},  // button
        {0.122f, 0.173f, 0.263f, 1.0f},  // button_hover
        {0.149f, 0.204f, 0.298f, 1.0f},  // border
        {0.09f, 0.635f, 0.902f, 1.0f},   // accent
        {0.055f, 0.451f, 0.702f, 1.0f},  // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.09f, 0.635f, 0.902f, 1.0f},   // highlight
        {0.914f, 0.929f, 0.961f, 1.0f},  // text
        {0.498f, 0.545f, 0.643f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        1,
    },
    // default
    {
        {0.039f, 0.051f, 0.086f, 1.0f},  // bg
        {0.071f, 0.09f, 0.145f, 1.0f},   // bg_alt
        {0.078f, 0.102f, 0.157f, 1.0f},  // panel
        {0.125f, 0.165f, 0.243f, 1.0f},  // panel_hover
        {0.106f, 0.137f, 0.208f, 1.0f},  // button
        {0.145f, 0.188f, 0.278f, 1.0f},  // button_hover
        {0.169f, 0.208f, 0.314f, 1.0f},  // border
        {0.604f, 0.361f, 1.0f, 1.0f},    // accent
        {0.431f, 0.247f, 0.812f, 1.0f},  // accent_active
        {1.0f, 1.0f, 1.0f, 1.0f},        // on_accent
        {0.604f, 0.361f, 1.0f, 1.0f},    // highlight
        {0.925f, 0.933f, 0.965f, 1.0f},  // text
        {0.529f, 0.565f, 0.659f, 1.0f},  // text_muted
        kOk,
        kWarn,
        kFocus,
        kScanline,
        4.0f,
        8.0f,
        16.0f,
        24.0f,
        6.0f,
        14.0f,
        44.0f,
        18.0f,
        34.0f,
        13.0f,
        2.5f,
        1,
    },
};

// Folds ASCII letters without consulting the C locale. Digits and the terminator pass through
// unchanged, which the tests in theme_index depend on.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first matching test wins, and whatever follows the tested characters is ignored: "psx", "PS"
// and "ps1" all give kPs. The result is an enumerator in every case, so callers can index the
// table with it unchecked.
int theme_index(const char* name)
{
    // The known names start with g, n or p, and the ASCII range 'G' to 'p' holds both cases of
    // those letters. Others in the range, such as 'm', pass here and fail the tests below, while
    // "snes" stops here because 's' lies above 'p'. An empty name stops here too, its terminator
    // being below 'G', which is what makes reading name[1] valid.
    if (!name || name[0] < 'G' || name[0] > 'p')
        return kDefault;
    // Reads on only while the characters before are not the terminator.
    const char a = lower(name[0]);
    const char b = lower(name[1]);
    // For a one-letter name b is the terminator and nothing after it may be read. c then becomes
    // the terminator as well and matches no test.
    const char c = b ? lower(name[2]) : '\0';
    if (a == 'p' && b == 's')
        return kPs;
    // Must stay ahead of the plain gb test, which accepts any third character and would otherwise
    // claim "gba".
    if (a == 'g' && b == 'b' && c == 'a')
        return kGba;
    if (a == 'n' && b == 'd' && c == 's')
        return kNds;
    // Digits have no case, so the raw characters are compared. name[2] is read only once name[1]
    // is known to be '6', so a bare "n" is not read past its end.
    if (a == 'n' && name[1] == '6' && name[2] == '4')
        return kN64;
    if (a == 'n' && b == 'e' && c == 's')
        return kNes;
    // Like gba, this has to be ruled out before the shorter gb test.
    if (a == 'g' && b == 'b' && c == 'c')
        return kGbc;
    // Takes "gb" itself and any ending other than a or c, such as "gbx".
    if (a == 'g' && b == 'b')
        return kGb;
    // Two letters are enough because no other tested name starts with them; "gen" and "genesis"
    // both end here.
    if (a == 'g' && b == 'e')
        return kGenesis;
    // Reached by names that pass the first check but match nothing, such as "n", "gg" or "md".
    return kDefault;
}

}  // namespace

// These five return by value, so a caller may adjust its theme without touching the table.
LauncherTheme launcher_theme_n64() { return k_themes[kN64]; }
LauncherTheme launcher_theme_nes() { return k_themes[kNes]; }
LauncherTheme launcher_theme_gbc() { return k_themes[kGbc]; }
LauncherTheme launcher_theme_gb() { return k_themes[kGb]; }
LauncherTheme launcher_theme_genesis() { return k_themes[kGenesis]; }

LauncherTheme launcher_theme_by_name(const char* name)
{
    // The index is kept in a variable because the default branch needs it again.
    switch (const int index = theme_index(name)) {
    case kN64:
        return launcher_theme_n64();
    case kNes:
        return launcher_theme_nes();
    case kGbc:
        return launcher_theme_gbc();
    case kGb:
        return launcher_theme_gb();
    case kGenesis:
        return launcher_theme_genesis();
    // Covers kPs, kGba and kNds, which have no function of their own, together with kDefault.
    default:
        return k_themes[index];
    }
}
