// The pieces the first-run set-up draws through functions of their own, which other pages reuse: a link to an
// outside web page, the progress dialog of a running launcher job, the list of a multi-disc game's disc slots,
// and the answers of the set-up's file requests. (The case-insensitive test they use, `lps_streq_ci`, is the
// model's: launcher_model.h.)
#pragma once

struct LauncherModel;
struct LauncherTheme;

// A link: `label` in the link colour, underlined while the pointer is on it, the address as its tooltip; a
// click opens the address through `launcher_open_url` (launcher/open_url.h), which opens only http: and https:
// addresses. True on the frame it was clicked.
bool setup_url_link(const char* label, const char* url);

// The modal "Setup progress" for one frame: the job's title, a status block of exactly two lines (a longer
// status is cut, on a character boundary, and ends in "…"; a warning is drawn in the warning colour), the
// progress bar (the step's fraction when known, else the whole job's) and the detail line. While a job runs
// the dialog opens itself again.
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
// The disc slots of a multi-disc game for one frame: how many are located, each slot's file or the name to
// look for, its Browse button (a request with `patterns`, `filter_label` and the title `title_format` filled
// with the slot's label) and "Find other discs".
void draw_setup_disc_frame(LauncherModel* model, const LauncherTheme& theme, const char* const* patterns,
                           int pattern_count, const char* filter_label, const char* title_format);

// The answers of the set-up's file requests; each does nothing for a cancel (null).
// A toolchain archive: kept as the archive to install from; the job's detail line and the last error go.
void setup_toolchain_zip_chosen(LauncherModel* model, const char* path);
// A raw disc dump: its preparation starts.
void setup_raw_disc_chosen(LauncherModel* model, const char* path);
// A disc of a multi-disc set: the slot's image.
void setup_disc_slot_chosen(LauncherModel* model, int slot, const char* path);

// Where the set-up's links lead: the project's own pages on dumping a disc and on the portable toolchain.
extern const char k_setup_disc_dumping_url[];
extern const char k_setup_toolchain_url[];
extern const char k_setup_toolchain_releases_url[];
