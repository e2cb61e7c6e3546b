// The pieces the first-run set-up draws through functions of their own, which other pages reuse: a link to an
// outside web page, the progress dialog of a running launcher job, and the list of a multi-disc game's disc
// slots. (The case-insensitive test they use, `lps_streq_ci`, is the model's: launcher_model.h.)
#pragma once

struct LauncherModel;
struct LauncherTheme;

// A link: `label` in the link colour, underlined while the pointer is on it, the address as its tooltip; a
// click opens the address through `launcher_open_url` (launcher/open_url.h), which opens only http: and https:
// addresses. True on the frame it was clicked.
bool setup_url_link(const char* label, const char* url);
