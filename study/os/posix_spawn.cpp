#include "study/os/posix_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace study::process::posix {

namespace {

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Owns what posix_spawn is given, for the one call.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The signals study catches or ignores back at their defaults, none
// blocked; and a process group of its own where `own_group`.
void give_fresh_signals(posix_spawnattr_t& attributes, bool own_group) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) {
        sigaddset(&defaults, signal_number);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
}

// Whether `file` is a program the child could start: what its search of
// PATH takes, where a directory or a file it may not run is passed over.
bool is_program(const std::string& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0;
}

// The file that posix_spawnp's search of PATH would start for `program`,
// looked up here: in the child, every directory of PATH before the one
// that has it costs a failed exec, and study waits for the child's exec.
// None where the child is to search itself: a name with a slash (no
// search at all), no PATH, a directory of PATH that is relative (to the
// folder the child starts in), or no program found.
std::optional<std::string> program_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    std::string_view folders = path;
    for (;;) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (folder.empty() || folder.front() != '/') return std::nullopt;
        std::string file = std::string(folder) + "/" + std::string(program);
        if (is_program(file)) return file;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace

pid_t start(const Spawn& spawn, int& error) {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, spawn.output, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, spawn.error_output, 2);
    // Whatever else study was given by its own parent stays with study too.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (spawn.folder != nullptr) posix_spawn_file_actions_addchdir_np(&setup.actions, spawn.folder);
    if (spawn.own_group || spawn.fresh_signals) give_fresh_signals(setup.attributes, spawn.own_group);
    const std::vector<char*> arguments = pointers_to(*spawn.arguments);
    const std::vector<char*> environment =
        spawn.environment != nullptr ? pointers_to(*spawn.environment) : std::vector<char*>();
    char* const* child_environment = spawn.environment != nullptr ? environment.data() : environ;
    pid_t child = -1;
    if (const std::optional<std::string> program = program_on_path(arguments[0])) {
        error = ::posix_spawn(&child, program->c_str(), &setup.actions, &setup.attributes, arguments.data(),
                              child_environment);
        // Gone since it was found: the child's own search has the last word.
        if (error != ENOENT) return error == 0 ? child : -1;
    }
    error = ::posix_spawnp(&child, arguments[0], &setup.actions, &setup.attributes, arguments.data(),
                           child_environment);
    return error == 0 ? child : -1;
}

int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace study::process::posix
