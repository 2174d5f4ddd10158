// Windows means for tests that act on a program while it runs: console
// control events, its message boxes, and files that another program holds.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace study_testing {

// Gives the test process a console, which the programs it starts share, so
// that console events can reach them; the test's own standard handles stay
// and the test itself ignores Ctrl+C.
void share_a_console();

// Presses Ctrl+Break for the running program `pid` (started in a process
// group of its own), or Ctrl+C where the console has no Ctrl+Break to give.
// False when neither could be sent.
bool press_interrupt(pid_t pid);

bool is_running(pid_t pid);

// Ends the program `pid` at once, as a test ends one that outlived what it
// waited for, so that the test fails rather than waits for ever.
void end_program(pid_t pid);

// Whether full_device_name (run_program.h) opens here.
bool full_device_available();

// What a message box of a program showed.
struct MessageBoxSeen {
    std::string title;
    std::string text;
    bool ok_button = false;  // one button, OK
    bool topmost = false;    // above every other window: system-modal
};

// Waits up to `timeout_ms` for a message box of the program `pid`, reads it
// and presses its OK button; nothing when none came up.
std::optional<MessageBoxSeen> answer_message_box(pid_t pid, int timeout_ms);

// Holds a file open as another program does that shares it with nobody.
class FileHeldWithoutSharing {
public:
    explicit FileHeldWithoutSharing(const std::string& name);
    FileHeldWithoutSharing(const FileHeldWithoutSharing&) = delete;
    FileHeldWithoutSharing& operator=(const FileHeldWithoutSharing&) = delete;
    ~FileHeldWithoutSharing();
    bool held() const;

private:
    void* handle_;
};

}  // namespace study_testing
