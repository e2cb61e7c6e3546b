#include "launcher/menu_provider.h"

const PsxMenuProvider* trenlo_ui_psx_menu_provider()
{
    static const PsxMenuProvider k_builtin = {1,       "built-in", nullptr, nullptr, nullptr,
                                              nullptr, nullptr,    nullptr, nullptr};
    return &k_builtin;
}
