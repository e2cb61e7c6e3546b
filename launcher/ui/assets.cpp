#include "launcher/ui/assets.h"

LauncherTexture g_boxart{};
LauncherTexture g_pad_image{};
LauncherTexture g_pad_analog{};
LauncherTexture g_pad_digital{};
LauncherTexture g_brand{};
LauncherTexture g_wordmark{};
LauncherTexture g_cart[5]{};
LauncherTexture g_tpak{};
LauncherTexture g_verdict_ok{};
LauncherTexture g_verdict_warn{};
LauncherTexture g_verdict_bad{};
LauncherTexture g_verdict_none{};
LauncherTexture g_memcard{};
