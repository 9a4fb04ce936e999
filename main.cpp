// tintomagravello: choose the four menu colors of an Ombrix board and see them at work.
#include <cstdio>
#include <new>
#include <unistd.h>

#include "console/console.h"
#include "terminal/terminal.h"
#include "guide/screen_flow.h"

namespace {

// Until the console is started, memory that cannot be had means that the program cannot start
// at all: it says so as the console does, with nothing changed on the terminal yet, and ends
// with status 0. No exception is thrown for it, as there may be no memory left to throw one.
[[noreturn]] void out_of_memory_at_start() {
    static constexpr char kMessage[] = "\r\nOut of memory";
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(0);
}

}  // namespace

int main() {
    std::set_new_handler(out_of_memory_at_start);
    terminal::PosixTerminal terminal;
    if (const auto problem = terminal.unsuitable()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 0;
    }
    console::Console console(terminal);
    // From here the console reserves its text memory itself and answers its lack in the same words.
    std::set_new_handler(nullptr);
    try {
        try {
            console.start_console();
            guide::run_screen_flow(console);
        } catch (const std::bad_alloc&) {
            console.end_out_of_memory();
        }
    } catch (const console::ProgramEnded&) {
    }
    return 0;
}
