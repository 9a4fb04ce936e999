// The command line (command_line.h).
#include "command_line.h"

#include <array>

namespace command_line {

namespace {

struct LongOption {
    std::string_view name;
    Action action;
};

constexpr std::array<LongOption, 2> kLongOptions = {{
    {"help", Action::ShowHelp},
    {"version", Action::ShowVersion},
}};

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

Decision refuse(std::string_view what, std::string_view argument) {
    return {Action::Refuse, std::string(what) + " \"" + printable(argument) + "\"; see tintomagravello --help"};
}

// "--name" or "--name=value": the option whose name begins with `name`, exactly or as the
// only one that does.
Decision long_option(std::string_view argument) {
    const std::string_view body = argument.substr(2);
    const std::string_view name = body.substr(0, body.find('='));
    const LongOption* found = nullptr;
    int beginnings = 0;
    for (const LongOption& option : kLongOptions) {
        if (option.name == name) {
            found = &option;
            beginnings = 1;
            break;
        }
        if (option.name.starts_with(name)) {
            found = &option;
            ++beginnings;
        }
    }
    if (beginnings == 0) return refuse("unknown option", argument);
    if (beginnings > 1) return refuse("ambiguous option", argument);
    if (name.size() != body.size()) return refuse("the option takes no value:", argument);
    return {found->action, {}};
}

// "-hV": each letter an option of its own. Both options decide, so the first letter does.
Decision short_options(std::string_view argument) {
    const char letter = argument[1];
    if (letter == 'h') return {Action::ShowHelp, {}};
    if (letter == 'V') return {Action::ShowVersion, {}};
    return refuse("unknown option", std::string("-") + letter);
}

}  // namespace

Decision decide(std::span<const std::string_view> arguments) {
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        // A lone "-" is, by custom, standard input named as a file: an argument, not an option.
        if (options_ended || argument.size() < 2 || argument[0] != '-')
            return refuse("unexpected argument", argument);
        const Decision decision = argument[1] == '-' ? long_option(argument) : short_options(argument);
        if (decision.action != Action::Run) return decision;
    }
    return {};
}

std::string_view help_text() {
    return R"(Usage: tintomagravello [-h | --help | -V | --version]

Picks the four menu colors of an Ombrix bulletin board (border background,
border foreground, menu background, menu foreground), shows them on a sample
menu and prints the four numbers for the board's menu configuration file.
It needs a terminal of 80x24 or more, or one of exactly 40 columns.

Keys: Y and N answer the questions, any key goes on from a pause. Type each
number and press Enter; Enter alone takes 0. On the mini color guide A, B, C
and D step the four colors, S shows the sample menu, Q asks whether to color
another menu: N, then any key, ends the program. Ctrl+C stops it at a number.

Redirected input: each byte is one key; the end of the input ends the program.
Redirected output: the screens' texts in code page 437 (iconv -f CP437 shows
them), each line ended by CR LF.

Options: the first of them decides; -- ends them; long ones may be shortened.
  -h, --help      show this text and exit
  -V, --version   show the name and version and exit

Exit status: 0, also when the input runs out or Ctrl+C stops the program;
1 if this text cannot be written; 2 for an argument that is not an option.
Terminals, environment and the keys that edit a number: man tintomagravello
)";
}

}  // namespace command_line
