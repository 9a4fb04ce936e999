// tintomagravello: choose the four menu colors of an Ombrix board and see them at work.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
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

// --- arguments -----------------------------------------------------------------------------
// The program takes no arguments of its own; it answers the two that every tool answers, and
// refuses anything else before it has looked at the terminal, so that a mistyped command line
// never changes a mode or draws a byte there.

constexpr char kProgramName[] = "tintomagravello";

constexpr std::string_view kUsage = R"(Usage: tintomagravello [--help | --version]

Picks the four menu colors of an Ombrix bulletin board (border background,
border foreground, menu background, menu foreground), shows them on a mock-up
menu and prints the four numbers for the board's menu configuration file.

Keys: Y and N answer the questions. Type each number and press Enter. On the
mini color guide, A, B, C and D step the border foreground, border background,
menu foreground and menu background; S shows the sample menu; Q asks whether
to color another menu. While typing, Backspace, Delete, the arrows, Home, End,
Insert and Esc edit the line, and Ctrl+C stops the program.

Redirected input: each byte is one key; the end of the input ends the program.
Redirected output: the screens' texts, in code page 437 with CR LF line ends.

Environment (the terminal itself is also asked what it is, at the start):
  TERM        the terminal type (unset or dumb: the program says what it needs)
  COLORTERM   truecolor or 24bit: exact 24-bit colors, whatever else is known
  TERM_PROGRAM   the terminal's name where TERM does not say it
  VTE_VERSION    a VTE-based terminal (it repeats glyphs with REP)
  TMUX, STY   the screen is a tmux pane or a GNU screen window
  ESCDELAY    milliseconds to tell a lone Esc from a key sequence (default 25)
  LC_ALL, LC_CTYPE, LANG   the character set for the glyphs

Options:
  -h, --help      show this text and exit
  -V, --version   show the name and version and exit

Exit status: 0, also when the input runs out or Ctrl+C stops the program;
1 if this text cannot be written; 2 for an argument that is not an option.
)";

// Standard output gets the whole text or the program says it could not.
int print_to_standard_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "%s: cannot write to standard output\n", kProgramName);
    return 1;
}

// An argument as it can be shown on a terminal: control characters, which could move the
// cursor or change a mode there, are written as \xNN.
std::string printable(std::string_view argument) {
    std::string out;
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Every argument must be one of the options; the first then decides.
int answer_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "-V" || argument == "--version") continue;
        std::fprintf(stderr, "%s: unknown argument \"%s\"; see %s --help\n", kProgramName, printable(argument).c_str(),
                     kProgramName);
        return 2;
    }
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") return print_to_standard_output(kUsage);
    return print_to_standard_output(std::string(kProgramName) + " " + TMG_VERSION + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return answer_arguments(argc, argv);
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
