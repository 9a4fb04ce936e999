// The environment read into the terminal's settings.
#include "terminal/settings.h"

#include <cerrno>
#include <cstdlib>

namespace terminal {

TerminalSettings TerminalSettings::from_environment() { return from_environment(TerminalEnvironment::from_process()); }

TerminalSettings TerminalSettings::from_environment(const TerminalEnvironment& environment) {
    TerminalSettings settings;
    // The same decisions as after asking the terminal, from its names alone.
    settings.learn(decide_capabilities(ProbeAnswers{}, environment));
    if (const char* delay = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        errno = 0;
        const long ms = std::strtol(delay, &end, 10);
        if (errno == 0 && end != delay && *end == '\0' && ms >= 0 && ms <= 10000)
            settings.escape_delay = std::chrono::milliseconds(ms);
    }
    return settings;
}

void TerminalSettings::learn(const Capabilities& learned) {
    renderer = learned.renderer;
    software_blink = learned.software_blink;
}

}  // namespace terminal
