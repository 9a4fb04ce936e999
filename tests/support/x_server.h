// A private X server (Xvfb) for tests that open windows: it picks a free display itself, and
// is ended with its process group.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N"; empty when there is none
    std::string why_not;  // why there is none
};

// Starts Xvfb on a free display with one screen of 1024x768 at depth 24, listening on no
// network. Nothing is set in the environment: the caller sets DISPLAY.
XServer start_x_server();

// Ends the server and waits for it.
void stop_x_server(XServer& server);

}  // namespace testing_support
