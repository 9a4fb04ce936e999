// Starts a program as its own child and reports, on file descriptor 3, the child's pid and,
// once it has ended, its peak resident memory from wait4 and its exit status.
//
// It exists because a process forked from the bench itself would carry the bench's own
// resident pages into its peak: Linux keeps the high-water mark of the memory image that
// exec replaces. Forked from this small program instead, the figure is the program's own.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool reporting = ::fcntl(3, F_GETFD) != -1;
    if (reporting) ::fcntl(3, F_SETFD, FD_CLOEXEC);
    const pid_t child = ::fork();
    if (child < 0) return 126;
    if (child == 0) {
        ::execv(argv[1], argv + 1);
        _exit(127);
    }
    char line[96];
    if (reporting) {
        const int n = std::snprintf(line, sizeof line, "pid %ld\n", static_cast<long>(child));
        [[maybe_unused]] ssize_t ignored = ::write(3, line, static_cast<size_t>(n));
    }
    // Only the program holds the terminal from here on, so its end is seen as the hang-up.
    ::close(0);
    ::close(1);
    ::close(2);
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 126;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (reporting) {
        const int n = std::snprintf(line, sizeof line, "rss %ld\nstatus %d\n", usage.ru_maxrss, code);
        [[maybe_unused]] ssize_t ignored = ::write(3, line, static_cast<size_t>(n));
    }
    return code;
}
