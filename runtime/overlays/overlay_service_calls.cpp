#include "overlays/overlay_service_calls.h"

namespace {
u64 no_span_begin() { return 0; }
void no_span_end(u16, u64, u32) {}
bool no_zip_directory(const std::vector<u8>&, std::vector<KivrelV4::ZipEntry>&, std::string& error,
                      const KivrelV4::ZipLimits&)
{
    error = "no archive reader is installed";
    return false;
}
bool no_zip_extract(const std::vector<u8>&, const std::vector<KivrelV4::ZipEntry>&, const std::filesystem::path&, bool,
                    std::string& error, const KivrelV4::ModInstallControl*)
{
    error = "no archive reader is installed";
    return false;
}
}  // namespace

OverlayServiceCalls g_overlay_service_calls = {no_span_begin, no_span_end, no_zip_directory, no_zip_extract};
