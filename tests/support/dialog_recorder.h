// A recording program in place of the desktop's file dialog: a small script named zenity or kdialog in a
// folder of its own, put first on PATH (the only folder there besides the system's programs, without their
// dialogs: support/system_path.h), that writes the argument vector it was started with to a record file
// and prints the reply a test gives it, as the user's click would. Each instance changes PATH and the
// recorder's variables until it is destroyed.
#pragma once

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

class DialogRecorder {
public:
    // `program` is "zenity", "kdialog" or null (neither is on PATH then).
    explicit DialogRecorder(const char* program);

    // Puts a further program of that name into the recorder's folder.
    void install(const char* program);

    // A program of that name on PATH that cannot start (its interpreter is missing).
    void install_unrunnable(const char* program);
    // The next runs record their arguments, print their reply and then die by `signal` (0: they exit).
    void die_by(int signal);
    // The next runs stay open, as a dialog the user has not answered, while `path` exists (a display's
    // socket: a dialog lives as long as its display); "" stops that.
    void hold_while(const std::string& path);
    // What the next runs print (a line end is added) and the status they end with.
    void reply(const std::string& text, int status = 0);
    // The argument vectors of every run so far, argv[0] left out, in the order they ran.
    std::vector<std::vector<std::string>> runs() const;

private:
    TempDir m_dir;
    std::string m_bin;
    ScopedEnv m_env;
    std::string m_record;
};
