// A TCP relay on loopback that holds every byte for a fixed time each way, as a long link does
// (a satellite hop of 700 ms): for the program over ssh, with its terminal's answers late.
//
//   realterm_relay PORT_FILE TARGET_PORT DELAY_MS [LIFETIME_S]
//   realterm_relay --free-port      prints a port free on 127.0.0.1 now, for a server to take
//
// Listens on 127.0.0.1 on a port the system picks and writes its number to PORT_FILE (whole,
// by a rename); takes one connection and carries it to TARGET_PORT on 127.0.0.1, each piece
// read passed on DELAY_MS later, in order. Ends when both ways have closed, or after LIFETIME_S
// seconds (300 unless given) whatever happens, so that nothing of a test outlives it for long.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket listening on 127.0.0.1 at `port` (0: any free one); its port in `bound`.
int listen_on(int port, int* bound) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(port);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

// One way of the connection: what was read from `from`, each piece due at its time.
struct Direction {
    int from = -1, to = -1;
    struct Piece {
        Clock::time_point due;
        std::string bytes;
    };
    std::deque<Piece> held;
    bool read_end = false;   // `from` has closed its side
    bool closed = false;     // and everything has gone on, and `to` was told
};

int milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--free-port") {
        int port = 0;
        const int fd = listen_on(0, &port);
        if (fd < 0) return 1;
        close(fd);
        std::printf("%d\n", port);
        return 0;
    }
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: realterm_relay PORT_FILE TARGET_PORT DELAY_MS [LIFETIME_S]\n");
        return 2;
    }
    const std::string port_file = argv[1];
    const int target = std::atoi(argv[2]);
    const auto delay = std::chrono::milliseconds(std::atoi(argv[3]));
    const auto end = Clock::now() + std::chrono::seconds(argc == 5 ? std::atoi(argv[4]) : 300);

    int port = 0;
    const int listener = listen_on(0, &port);
    if (listener < 0) return 1;
    {
        std::ofstream(port_file + ".new") << port << "\n";
        std::rename((port_file + ".new").c_str(), port_file.c_str());
    }
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, milliseconds_until(end)) <= 0) return 1;
    const int client = accept(listener, nullptr, nullptr);
    close(listener);
    if (client < 0) return 1;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(target);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    // Each piece on its own as it comes due, not gathered with the next.
    const int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

    Direction ways[2];
    ways[0].from = client;
    ways[0].to = server;
    ways[1].from = server;
    ways[1].to = client;
    while (Clock::now() < end && !(ways[0].closed && ways[1].closed)) {
        pollfd fds[2];
        auto wake = end;
        for (int i = 0; i < 2; ++i) {
            fds[i] = {ways[i].from, static_cast<short>(ways[i].read_end ? 0 : POLLIN), 0};
            if (!ways[i].held.empty()) wake = std::min(wake, ways[i].held.front().due);
        }
        if (poll(fds, 2, milliseconds_until(wake)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            Direction& way = ways[i];
            if (!way.read_end && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[65536];
                const ssize_t n = read(way.from, buffer, sizeof buffer);
                if (n > 0)
                    way.held.push_back({Clock::now() + delay, std::string(buffer, static_cast<std::size_t>(n))});
                else if (n == 0 || errno != EINTR)
                    way.read_end = true;
            }
            while (!way.held.empty() && way.held.front().due <= Clock::now()) {
                const std::string& bytes = way.held.front().bytes;
                std::size_t done = 0;
                while (done < bytes.size()) {
                    const ssize_t n = write(way.to, bytes.data() + done, bytes.size() - done);
                    if (n <= 0 && errno != EINTR) return 0;  // the other side is gone
                    if (n > 0) done += static_cast<std::size_t>(n);
                }
                way.held.pop_front();
            }
            if (way.read_end && way.held.empty() && !way.closed) {
                shutdown(way.to, SHUT_WR);
                way.closed = true;
            }
        }
    }
    return 0;
}
