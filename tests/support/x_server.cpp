// The private X server of the tests.
#include "support/x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

XServer start_x_server() {
    XServer x;
    int fds[2];
    if (::pipe(fds) != 0) {
        x.why_not = "no pipe for Xvfb";
        return x;
    }
    x.pid = ::fork();
    if (x.pid == 0) {
        ::setpgid(0, 0);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Xvfb picks a free display itself and writes its number to the pipe.
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        x.why_not = "Xvfb did not start";
        stop_x_server(x);
        return x;
    }
    x.display = ":" + number;
    return x;
}

void stop_x_server(XServer& server) {
    if (server.pid <= 0) return;
    ::kill(-server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

}  // namespace testing_support
