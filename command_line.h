// The command line, read as getopt_long-style tools read theirs: -h/--help and -V/--version,
// long options by any unique beginning (--he, --vers), short ones grouped (-hV), and "--"
// ending the options. The program takes no other argument.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace command_line {

enum class Action {
    Run,          // no argument at all, or only "--"
    ShowHelp,
    ShowVersion,
    Refuse,       // an unknown option or an argument: `complaint` says which
};

struct Decision {
    Action action = Action::Run;
    // For Refuse: one line for standard error, without the program's name and the line end.
    std::string complaint;
};

// Reads the arguments after the program's name from the left. The first of --help and
// --version decides, and what follows it is not looked at; an unknown option or an argument
// before it is refused.
Decision decide(std::span<const std::string_view> arguments);

// The answer to --help: what a user needs before starting, in 24 rows of 80 columns.
std::string_view help_text();

}  // namespace command_line
