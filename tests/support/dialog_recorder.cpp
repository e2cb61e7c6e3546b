#include "support/dialog_recorder.h"

#include <sys/stat.h>

#include "support/system_path.h"

namespace {

// Arguments end with a unit separator, runs with a record separator; neither appears in a test's texts.
constexpr char k_arg_end = '\037';
constexpr char k_run_end = '\036';

const char k_script[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> \"$KV_DIALOG_RECORD\"\n"
    "printf '\\036' >> \"$KV_DIALOG_RECORD\"\n"
    "while [ -n \"$KV_DIALOG_HOLD_WHILE\" ] && [ -e \"$KV_DIALOG_HOLD_WHILE\" ]; do sleep 0.1; done\n"
    "if [ -n \"$KV_DIALOG_REPLY\" ]; then printf '%s\\n' \"$KV_DIALOG_REPLY\"; fi\n"
    "if [ -n \"$KV_DIALOG_SIGNAL\" ]; then kill -\"$KV_DIALOG_SIGNAL\" $$; fi\n"
    "exit \"${KV_DIALOG_STATUS:-0}\"\n";

}  // namespace

DialogRecorder::DialogRecorder(const char* program)
{
    m_bin = m_dir.file("bin");
    mkdir(m_bin.c_str(), 0755);
    if (program)
        install(program);
    m_record = m_dir.file("record");
    test_write_file(m_record, "");
    // The recorder's folder first, then the system's programs without the dialogs a desktop may have
    // installed: the code under test finds the recorder, or no dialog at all, on every machine.
    m_env.set("PATH", (m_bin + ":" + test_system_path()).c_str());
    m_env.set("KV_DIALOG_RECORD", m_record.c_str());
    m_env.set("KV_DIALOG_REPLY", nullptr);
    m_env.set("KV_DIALOG_STATUS", nullptr);
    m_env.set("KV_DIALOG_SIGNAL", nullptr);
    m_env.set("KV_DIALOG_HOLD_WHILE", nullptr);
}

void DialogRecorder::install_unrunnable(const char* program)
{
    const std::string path = m_bin + "/" + program;
    test_write_file(path, "#!/nonexistent/interpreter\n");
    chmod(path.c_str(), 0755);
}

void DialogRecorder::die_by(int signal)
{
    m_env.set("KV_DIALOG_SIGNAL", signal ? std::to_string(signal).c_str() : nullptr);
}

void DialogRecorder::hold_while(const std::string& path)
{
    m_env.set("KV_DIALOG_HOLD_WHILE", path.empty() ? nullptr : path.c_str());
}

void DialogRecorder::install(const char* program)
{
    const std::string path = m_bin + "/" + program;
    test_write_file(path, k_script);
    chmod(path.c_str(), 0755);
}

void DialogRecorder::reply(const std::string& text, int status)
{
    m_env.set("KV_DIALOG_REPLY", text.c_str());
    m_env.set("KV_DIALOG_STATUS", std::to_string(status).c_str());
}

std::vector<std::vector<std::string>> DialogRecorder::runs() const
{
    std::vector<std::vector<std::string>> out;
    const std::string text = test_read_file(m_record);
    std::vector<std::string> run;
    std::string arg;
    for (char c : text) {
        if (c == k_arg_end) {
            run.push_back(arg);
            arg.clear();
        } else if (c == k_run_end) {
            out.push_back(run);
            run.clear();
        } else {
            arg += c;
        }
    }
    return out;
}
