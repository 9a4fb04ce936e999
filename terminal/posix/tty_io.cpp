// Writes, waits, raw mode and descriptors, shared by the front ends.
#include "terminal/posix/tty_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "terminal/posix/signals.h"

namespace terminal {

long long now_ms() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000LL;
}

std::size_t write_within(int fd, const char* bytes, std::size_t size, std::chrono::milliseconds budget) noexcept {
    // Without blocking: the signal that ends the run has come already and will not cut a
    // write that waits for a reader that has stopped.
    const long long deadline = now_ms() + budget.count();
    return write_without_blocking(fd, bytes, size, [&] {
        const long long wait = deadline - now_ms();
        if (wait <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) return false;
        return !(ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)));
    });
}

Written write_watching(int fd, std::string_view& bytes) {
    while (!bytes.empty()) {
        // Checked before every write: a write that blocks is cut short by the signal (no
        // SA_RESTART), and one that was cut is not started again.
        if (signals::end_signal() != 0) return Written::Cut;
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Left non-blocking by someone: wait for room as a blocking write would, and for
            // a signal. A pause of the terminal (flow control, a slow link) is no reason to
            // end; a hang-up shows in the next write.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {signals::wake_fd(), POLLIN, 0}};
            const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno != EINTR) return Written::Failed;
            // The wait loop sees the signal by its flag; the pipe only had to wake us.
            if (ready > 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLOUT)) signals::drain_wake();
            continue;
        }
        return Written::Failed;
    }
    return Written::All;
}

void drain_input(int fd, std::chrono::steady_clock::time_point until, const std::function<bool(std::string_view)>& enough) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        pollfd input{fd, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;  // a signal, or the time is up
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0 && enough(std::string_view(buffer, static_cast<std::size_t>(got)))) return;
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;  // hung up
    }
}

void make_raw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

int above_standard_streams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

bool same_device(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_rdev == sb.st_rdev;
}

}  // namespace terminal
