// tintomagravello: choose the four menu colors of an Ombrix board and see them at work.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "console/console.h"
#include "terminal/device_factory.h"
#include "guide/screen_flow.h"

namespace {

// Until the console is started, memory that cannot be had means that the program cannot start
// at all: it says so as the console does, with nothing changed on the terminal yet, and ends
// with status 0. No exception is thrown for it, as there may be no memory left to throw one.
[[noreturn]] void out_of_memory_at_start() {
    terminal::write_standard_output("\r\nOut of memory");
    std::_Exit(0);
}

// --- arguments -----------------------------------------------------------------------------
// Answered before the terminal is looked at, so that a mistyped command line never changes a
// mode or draws a byte there.

constexpr char kProgramName[] = "tintomagravello";

// Standard output gets the whole text or the program says it could not.
int print_to_standard_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "%s: cannot write to standard output\n", kProgramName);
    return 1;
}

// The answer to the arguments; nothing when the program is to run.
std::optional<int> answer_arguments(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const command_line::Decision decision = command_line::decide(arguments);
    switch (decision.action) {
    case command_line::Action::Run: return std::nullopt;
    case command_line::Action::ShowHelp: return print_to_standard_output(command_line::help_text());
    case command_line::Action::ShowVersion:
        return print_to_standard_output(std::string(kProgramName) + " " + TMG_VERSION + "\n");
    case command_line::Action::Refuse: break;
    }
    std::fprintf(stderr, "%s: %s\n", kProgramName, decision.complaint.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = answer_arguments(argc, argv)) return *answered;
    std::set_new_handler(out_of_memory_at_start);
    const terminal::MadeDevice made = terminal::make_device();
    if (made.problem) {
        std::fprintf(stderr, "%s\n", made.problem->c_str());
        return 0;
    }
    console::Console console(*made.device);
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
