// The system's program folders as the tests hand them to the code under test, without the desktop's file
// dialogs: a PATH value of one folder that links every program of /usr/bin and /bin but zenity and kdialog.
// A test that stands in for a dialog puts its stand-in before it (support/dialog_recorder.h); one that
// wants none gets none, so a machine with a dialog installed answers as a machine without one.
#pragma once

#include <string>

// The folder is made once per test process, in its temporary root (support/temp_dir.h).
const std::string& test_system_path();
