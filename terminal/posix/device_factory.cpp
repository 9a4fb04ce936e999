// The device on a POSIX system: its terminal.
#include <unistd.h>

#include "terminal/device_factory.h"
#include "terminal/posix/terminal.h"

namespace terminal {

MadeDevice make_device() {
    auto terminal = std::make_unique<PosixTerminal>();
    auto problem = terminal->unsuitable();
    return MadeDevice{std::move(terminal), std::move(problem)};
}

void write_standard_output(std::string_view bytes) noexcept {
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace terminal
