// The menu model from the fuzzer: section paths (one a line, up to a NUL byte) become a menu's items, and
// the bytes after the NUL are input events (low three bits the event, then pressed and repeat), each
// followed by a look at the view rows and a picture drawn into a small image between guard words. The
// cursor, the folder and its depth stay in their bounds and nothing is written outside the image.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/runtime_ui.h"

namespace KV_TEST_FILE {

constexpr int kW = 64, kH = 48, kGuard = 16;
constexpr u32 kGuardWord = 0xA5A55A5Au;

int get_value(void* user, const TrenloRuntimeUiItem* item, i32* out)
{
    auto* values = static_cast<std::vector<i32>*>(user);
    *out = (*values)[static_cast<size_t>(item->min)];
    return 1;
}

int set_value(void* user, const TrenloRuntimeUiItem* item, i32 value)
{
    (*static_cast<std::vector<i32>*>(user))[static_cast<size_t>(item->min)] = value;
    return 1;
}

// Every third item is disabled, so skipping and a cursor over disabled rows are reached.
int is_enabled(void*, const TrenloRuntimeUiItem* item) { return item->min % 3 != 2; }
int activate(void*, const TrenloRuntimeUiItem*) { return 1; }

int get_text(void*, const TrenloRuntimeUiItem* item, char* buf, u64 cap)
{
    std::memset(buf, 'x', cap);  // as a careless owner would: no terminator
    return item->min % 2;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string paths = input.substr(0, split);
    const std::string events = split == std::string::npos ? std::string() : input.substr(split + 1);

    std::vector<std::string> sections;
    size_t start = 0;
    while (start <= paths.size() && sections.size() < 24) {
        const size_t end = paths.find('\n', start);
        sections.push_back(paths.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<TrenloRuntimeUiItem> items(sections.size());
    std::vector<i32> values(sections.size(), 0);
    for (size_t i = 0; i < sections.size(); i++) {
        const i32 kind = static_cast<i32>(i % 5);
        // `min` carries the item's index for the callbacks; the ranges stay small.
        items[i] = TrenloRuntimeUiItem{"id",
                                       i % 7 == 6 ? nullptr : sections[i].c_str(),
                                       "Label",
                                       nullptr,
                                       kind,
                                       static_cast<i32>(i),
                                       static_cast<i32>(i) + 3,
                                       2,
                                       nullptr,
                                       0,
                                       nullptr};
    }
    TrenloRuntimeUiDesc desc{};
    desc.title = "Fuzz";
    desc.items = items.data();
    desc.item_count = items.size();
    desc.user = &values;
    desc.get_value = get_value;
    desc.set_value = set_value;
    desc.is_enabled = is_enabled;
    desc.activate = activate;
    desc.get_text = get_text;
    desc.nav_flags = events.size() % 2;
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create(&desc);
    if (!ui)
        return 0;
    trenlo_runtime_ui_set_toast(ui, sections[0].c_str(), paths.c_str());

    std::vector<u32> buffer(kGuard + kW * kH + kGuard, kGuardWord);
    for (size_t e = 0; e < events.size() && e < 256; e++) {
        const unsigned b = static_cast<unsigned char>(events[e]);
        trenlo_runtime_ui_handle_input(ui, static_cast<int>(b & 7), static_cast<int>(b >> 3 & 1),
                                       static_cast<int>(b >> 4 & 1));
        if (ui->depth > kTrenloUiMaxDepth || std::strlen(ui->folder) >= sizeof ui->folder ||
            (ui->page_count && ui->page >= ui->page_count) || ui->page_count > items.size())
            std::abort();
        const u64 rows = trenlo_runtime_ui_view_row_count(ui);
        for (u64 r = 0; r <= rows; r++) {
            TrenloRuntimeUiViewRow row;
            if (trenlo_runtime_ui_view_row(ui, r, &row) != (r < rows ? 1 : 0))
                std::abort();
            if (r < rows && (std::strlen(row.label) >= sizeof row.label || std::strlen(row.value) >= sizeof row.value))
                std::abort();
        }
        char title[64];
        trenlo_runtime_ui_page_title(ui, title, sizeof title);
        if (std::strlen(title) >= sizeof title)
            std::abort();
        if (e % 4 == 3)
            trenlo_runtime_ui_render_argb8888(ui, buffer.data() + kGuard, kW, kH, kW * 4);
    }
    trenlo_runtime_ui_render_argb8888(ui, buffer.data() + kGuard, kW, kH, kW * 4);
    for (int i = 0; i < kGuard; i++)
        if (buffer[i] != kGuardWord || buffer[kGuard + kW * kH + i] != kGuardWord)
            std::abort();
    trenlo_runtime_ui_destroy(ui);
    return 0;
}

}  // namespace KV_TEST_FILE
