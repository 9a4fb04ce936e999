// tintomagravello: choose the four menu colors of an Ombrix board and see them at work.
#include <cstdio>
#include <new>

#include "console/console.h"
#include "console/terminal.h"
#include "guide/screen_flow.h"

int main() {
    console::PosixTerminal terminal;
    if (const auto problem = terminal.unsuitable()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 0;
    }
    console::Console console(terminal);
    try {
        console.start_console();
        guide::run_screen_flow(console);
    } catch (const console::ProgramEnded&) {
    }
    return 0;
}
