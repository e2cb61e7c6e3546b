// Start-up notices: one line "title: text" on standard error, then a simple message box with the same
// title and text unless the run is headless or has a hidden window.
#pragma once

#include <string>

enum class NoticeKind { Warning, Information };

void startup_notice(NoticeKind kind, const std::string& title, const std::string& text);
// The message box alone, for a caller that has written its line already.
void startup_message_box(NoticeKind kind, const std::string& title, const std::string& text);
