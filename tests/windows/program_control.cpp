/*
 * Drives other processes by process id through Win32 calls: console control events, termination,
 * and the windows a process shows. A process handle is opened for one call and closed again, so no
 * state is kept between calls. answer_message_box ties the helpers together: it polls with
 * find_dialog until a visible dialog of the process turns up, gathers its child windows, reads
 * them, then posts the click that closes it.
 */
#include "tests/windows/program_control.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <vector>

#include "tests/run_program.h"

namespace study_testing {

void share_a_console() {
    if (::GetConsoleWindow() == nullptr) {
        // Read before the console is replaced, since AllocConsole can set the standard handles to
        // the new console; without putting these back, redirected output of the test would go
        // there.
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
        ::FreeConsole();
        ::AllocConsole();
        ::SetStdHandle(STD_INPUT_HANDLE, input);
        ::SetStdHandle(STD_OUTPUT_HANDLE, output);
        ::SetStdHandle(STD_ERROR_HANDLE, error);
    }
    // The test lets the Ctrl+C it sends go by.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
}

bool press_interrupt(pid_t pid) {
    const DWORD group = static_cast<DWORD>(pid);
    // A process group's id is the process id of its first process, so pid serves as the group.
    // Ctrl+C is tried only if the first call fails.
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) ||
           ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, group);
}

bool is_running(pid_t pid) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    // A process object can still be opened after the process has ended, while another handle to it
    // remains, so opening proves nothing. The object is signalled at exit; a wait of 0 ms that
    // times out means still running.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

void end_program(pid_t pid) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
}

bool full_device_available() {
    const HANDLE device = ::CreateFileA(full_device_name, GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(device);
    return true;
}

namespace {

std::string class_of(HWND window) {
    std::array<char, 64> name{};
    const int length = ::GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    return {name.data(), static_cast<std::size_t>(length > 0 ? length : 0)};
}

std::string text_of(HWND window) {
    std::array<char, 1024> text{};
    const int length = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return {text.data(), static_cast<std::size_t>(length > 0 ? length : 0)};
}

struct Search {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM search_address) {
    auto& search = *reinterpret_cast<Search*>(search_address);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // "#32770" is the system's window class for dialogs, message boxes included. TRUE goes on to
    // the next window, FALSE ends the enumeration at the first match.
    if (owner != search.process || class_of(window) != "#32770" || !::IsWindowVisible(window)) {
        return TRUE;
    }
    search.found = window;
    return FALSE;
}

BOOL CALLBACK collect_child(HWND window, LPARAM children_address) {
    reinterpret_cast<std::vector<HWND>*>(children_address)->push_back(window);
    return TRUE;
}

}  // namespace

std::optional<MessageBoxSeen> answer_message_box(pid_t pid, int timeout_ms) {
    Search search{static_cast<DWORD>(pid)};
    // With timeout_ms 50 it looks after sleeps at waited 0, 20 and 40, then gives up at 60. A
    // timeout of 0 never looks. Only the sleeps are counted.
    for (int waited = 0; search.found == nullptr; waited += 20) {
        if (waited >= timeout_ms || !is_running(pid)) return std::nullopt;
        ::Sleep(20);
        ::EnumWindows(&find_dialog, reinterpret_cast<LPARAM>(&search));
    }
    const HWND box = search.found;
    MessageBoxSeen seen;
    seen.title = text_of(box);
    seen.topmost = (::GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    std::vector<HWND> children;
    ::EnumChildWindows(box, &collect_child, reinterpret_cast<LPARAM>(&children));
    HWND ok = nullptr;
    int buttons = 0;
    for (const HWND child : children) {
        const std::string kind = class_of(child);
        if (kind == "Button" && ::IsWindowVisible(child)) {
            ++buttons;
            if (::GetDlgCtrlID(child) == IDOK) ok = child;
        } else if (kind == "Static" && !text_of(child).empty()) {
            seen.text = text_of(child);
        }
    }
    // Everything is read before the click is posted, because the box may vanish once its own
    // thread handles it.
    seen.ok_button = buttons == 1 && ok != nullptr && text_of(ok) == "OK";
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    return seen;
}

FileHeldWithoutSharing::FileHeldWithoutSharing(const std::string& name)
    : handle_(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}

FileHeldWithoutSharing::~FileHeldWithoutSharing() {
    if (held()) ::CloseHandle(handle_);
}

bool FileHeldWithoutSharing::held() const { return handle_ != INVALID_HANDLE_VALUE; }

}  // namespace study_testing
