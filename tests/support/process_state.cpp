// What a running program is doing, read from /proc: its state, its processor time, the bytes
// it has read, the system call it sleeps in. Lets the tests wait for a condition, never a time.
#include "support/process_state.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

std::string proc_text(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) text.clear();  // gone while being read: nothing trustworthy
        break;
    }
    ::close(fd);
    return text;
}

// The fields of /proc/<pid>/stat after the command name.
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string text = proc_text(pid, "stat");
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream rest(text.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// 'S' sleeping, 'R' running, 'T' stopped...; 0 when the process is gone.
char process_state(pid_t pid) {
    const auto fields = stat_fields(pid);
    return fields.empty() ? '\0' : fields[0][0];
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Nothing to wait on but the process itself: look again shortly.
        ::poll(nullptr, 0, 2);
    }
}

bool wait_until_stopped(pid_t pid, std::chrono::milliseconds timeout) {
    char state = 0;
    wait_until([&] {
        state = process_state(pid);
        return state == 'T' || state == 't' || state == '\0';
    }, timeout);
    return state == 'T' || state == 't';
}

double process_cpu_seconds(pid_t pid) {
    const auto fields = stat_fields(pid);
    if (fields.size() < 13) return 0;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);  // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Every byte the process has read so far, from any descriptor.
long long bytes_read(pid_t pid) {
    std::istringstream file(proc_text(pid, "io"));
    std::string field;
    long long value = -1;
    while (file >> field >> value) {
        if (field == "rchar:") return value;
    }
    return -1;
}

// The system call a process is blocked in, or -1.
long blocked_in(pid_t pid) {
    std::istringstream file(proc_text(pid, "syscall"));
    long number = -1;
    if (!(file >> number)) return -1;
    return number;
}

long long write_calls(pid_t pid) {
    std::istringstream io(proc_text(pid, "io"));
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "syscw:") return value;
    }
    return -1;
}

// The process has ended (its parent may not have collected it yet).
bool has_ended(pid_t pid) {
    const char state = process_state(pid);
    return state == '\0' || state == 'Z';
}

// The program sleeps in a wait for input that has no time limit: no Esc is held.
bool waits_without_time_limit(pid_t pid) {
    std::istringstream file(proc_text(pid, "syscall"));
    long number = -1;
    std::string fds, count, timeout;
    if (!(file >> number >> fds >> count >> timeout)) return false;
    const unsigned long long value = std::stoull(timeout, nullptr, 16);
    return (number == SYS_poll && static_cast<int>(value) == -1) || (number == SYS_ppoll && value == 0);
}

}  // namespace testing_support
