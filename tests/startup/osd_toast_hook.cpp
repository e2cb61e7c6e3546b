/*
 * Logs a toast's text, then passes the call on; null or empty text skips only the log.
 */
#include "osd_toast_hook.h"

#include <cstdio>

extern "C" void __real__Z13host_osd_pushPKci(const char* text, int duration_ms);
extern "C" void __wrap__Z13host_osd_pushPKci(const char* text, int duration_ms)
{
    if (text && text[0])
        std::fprintf(stderr, "test: toast=%s\n", text);
    __real__Z13host_osd_pushPKci(text, duration_ms);
}
