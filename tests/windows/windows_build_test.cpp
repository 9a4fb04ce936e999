// The Windows build under wine, judged against the Linux build: the same keys give the same
// screens, cell by cell, in a wine console read back through its screen buffer; the same key
// files give the same bytes on standard output; and every end leaves the console's modes,
// code pages, cursor and palette as they were. The Windows program and the console tool come
// from the Windows build tree (TMG_WINDOWS_PROGRAM, TMG_WINDOWS_DRIVER); wine runs in the
// prefix that WINEPREFIX names.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "support/readable_bytes.h"
#include "support/x_environment.h"
#include "tools/screen_tour.h"

namespace {

using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::TerminalCell;
using testing_support::TerminalColor;
using testing_support::VtermScreen;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string on_path(const std::string& tool) {
    std::stringstream path(environment("PATH"));
    std::string folder;
    while (std::getline(path, folder, ':')) {
        const std::string candidate = folder + "/" + tool;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A path as a Windows program under wine names it: drive Z: is the root.
std::string windows_path(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// --- the X server that wine's consoles open their windows on ---------------------------

using testing_support::x_server;

const auto* const x_environment = ::testing::AddGlobalTestEnvironment(new testing_support::XEnvironment);

// Runs a command to its end, or kills it after `limit`; its exit status, -1 when killed.
int run_command(const std::vector<std::string>& command, std::chrono::seconds limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- one walk: keys typed, and the screens they lead to -------------------------------------

// The keys of the walks by name; each system types them its own way.
std::string terminal_bytes(const std::string& token) {
    static const std::map<std::string, std::string> kBytes = {
        {"Enter", "\r"}, {"Esc", "\x1b"}, {"BS", "\x7f"}, {"Tab", "\t"}, {"S-Tab", "\x1b[Z"},
        {"Left", "\x1b[D"}, {"Right", "\x1b[C"}, {"Up", "\x1b[A"}, {"Down", "\x1b[B"},
        {"Home", "\x1b[H"}, {"End", "\x1b[F"}, {"Ins", "\x1b[2~"}, {"Del", "\x1b[3~"},
        {"C-Left", "\x1b[1;5D"}, {"C-Right", "\x1b[1;5C"}, {"C-T", "\x14"}, {"C-C", "\x03"},
        // A terminal has no Break key; its interrupt key does what Ctrl+Break does.
        {"Break", "\x03"},
    };
    if (token.size() >= 2 && token[0] == '\'') return token.substr(1);
    return kBytes.at(token);
}

std::vector<std::string> tokens_of_bytes(std::string_view bytes) {
    std::vector<std::string> tokens;
    for (const char c : bytes) tokens.push_back(c == '\r' ? "Enter" : std::string("'") + c);
    return tokens;
}

// A PC color as the terminal shows it: by its ANSI index (whose red and blue bits are the
// PC's the other way round), or the terminal's defaults, light gray on black.
int pc_color(const TerminalColor& color, bool foreground) {
    if (color.is_default || color.index < 0) {
        for (int pc = 0; pc < 16; ++pc) {
            if (!color.is_default && VtermScreen::pc_rgb(pc) == color.rgb) return pc;
        }
        return foreground ? 7 : 0;
    }
    for (int pc = 0; pc < 16; ++pc) {
        if (VtermScreen::ansi_index_for_pc(pc) == color.index) return pc;
    }
    return -1;
}

// The screen as the console tool reads a look (see look_of there): text and look lines.
std::string expected_screen(const std::string& name, const VtermScreen& screen) {
    static const char kHex[] = "0123456789abcdef";
    std::ostringstream out;
    out << "expect\t" << name << "\t" << screen.columns() << "\t" << screen.rows() << "\t" << screen.cursor_row()
        << "\t" << screen.cursor_column() << "\t" << (screen.cursor_visible() ? 1 : 0) << "\t"
        << (screen.cursor_shape() == testing_support::TerminalCursorShape::Underline ? "line" : "half") << "\n";
    for (int row = 1; row <= screen.rows(); ++row) {
        out << "text " << screen.row_text(row) << "\n" << "look ";
        for (int column = 1; column <= screen.columns(); ++column) {
            const TerminalCell cell = screen.cell(row, column);
            int foreground = pc_color(cell.foreground, true), background = pc_color(cell.background, false);
            if (cell.reverse) std::swap(foreground, background);
            if (cell.glyph == U' ') foreground = -1;
            if (cell.glyph == U'\u2588') {
                background = foreground;
                foreground = -1;
            }
            out << (foreground < 0 ? '-' : kHex[foreground]) << kHex[background & 15] << (cell.blink ? 'b' : '.');
        }
        out << "\n";
    }
    return out.str();
}

// One step of a walk. A walk that ends at a break's wait for a key has that key, unnamed, as
// its last step, and `walk` is told "end-with".
struct Step {
    std::vector<std::string> keys;
    std::string name;  // a screen is compared after the keys; empty: none
    int resize_columns = 0, resize_rows = 0;  // instead of keys: the window changes size
    std::string then = {};  // a step of the console tool's own after the screen
    // Where the keys are several, the Linux build's screen is taken once this row shows this
    // text (and the program waits for a key), not at the first frame that differs.
    int until_row = 0;
    std::string until_text = {};
};

// What the console tool reported for one walk.
struct WindowsRun {
    std::string result;
    std::map<std::string, bool> matched;
    std::map<std::string, std::string> dumps;
    std::string before, during, after;
    std::string exit_code;
    std::string error;
    bool blinked = false;
};

WindowsRun parse(const std::string& result) {
    WindowsRun run;
    run.result = result;
    std::istringstream in(result);
    std::string line, dumping;
    while (std::getline(in, line)) {
        if (line.rfind("state before ", 0) == 0) run.before = line.substr(13);
        else if (line.rfind("state during ", 0) == 0) run.during = line.substr(13);
        else if (line.rfind("state after ", 0) == 0) run.after = line.substr(12);
        else if (line.rfind("exit ", 0) == 0) run.exit_code = line.substr(5);
        else if (line.rfind("blinked ", 0) == 0) run.blinked = line.substr(8) == "1";
        else if (line.rfind("error ", 0) == 0) run.error += line + "\n";
        else if (line.rfind("seen ", 0) == 0) run.error += line + "\n";
        else if (line.rfind("matched ", 0) == 0) {
            const auto space = line.rfind(' ');
            run.matched[line.substr(8, space - 8)] = line.substr(space + 1) == "1";
        } else if (line.rfind("dump ", 0) == 0) {
            dumping = line.substr(5, line.find(' ', 5) - 5);
        } else if (!dumping.empty() && line.rfind("text ", 0) == 0) {
            run.dumps[dumping] += line.substr(5) + "\n";
        }
    }
    return run;
}

class WindowsBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_server().why_not.empty()) FAIL() << x_server().why_not;
        program_ = environment("TMG_WINDOWS_PROGRAM");
        driver_ = environment("TMG_WINDOWS_DRIVER");
        wineconsole_ = on_path("wineconsole");
        wine_ = on_path("wine");
        ASSERT_FALSE(program_.empty() || driver_.empty()) << "TMG_WINDOWS_PROGRAM and TMG_WINDOWS_DRIVER name the Windows build";
        ASSERT_FALSE(wineconsole_.empty() || wine_.empty()) << "wine is not installed";
        folder_ = ::testing::TempDir() + "windows-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(folder_.c_str(), 0700);
    }

    // Walks `steps` on the Linux build in a pseudo-terminal, taking each named screen as the
    // expectation, then on the Windows build in a wine console; `ending` is the tool's last
    // step for the Windows build ("end" after the walk's own last key, "close", "crash").
    WindowsRun walk(const std::vector<Step>& steps, const std::string& ending, bool linux_ends = true) {
        RunOptions options;
        PtyRun linux_run(options);
        std::string script;
        std::string last_seen;
        auto snapshot = [&](const VtermScreen& screen) {
            std::string all;
            for (int row = 1; row <= screen.rows(); ++row) all += screen.row_text(row);
            std::ostringstream cursor;
            cursor << screen.cursor_row() << "," << screen.cursor_column() << "," << screen.cursor_visible() << ","
                   << static_cast<int>(screen.cursor_shape());
            for (int row = 1; row <= screen.rows(); ++row) {
                for (int column = 1; column <= screen.columns(); ++column) {
                    const TerminalCell cell = screen.cell(row, column);
                    cursor << cell.foreground.index << cell.background.index;
                }
            }
            return all + cursor.str();
        };
        // Every walk starts at the title screen, once the program has asked the terminal what it is.
        EXPECT_TRUE(linux_run.wait_for_text(23, "<Y/N?>"));
        for (const Step& step : steps) {
            if (step.resize_columns > 0) {
                linux_run.resize(step.resize_rows, step.resize_columns);
                script += "resize\t" + std::to_string(step.resize_columns) + "\t" + std::to_string(step.resize_rows) + "\n";
            } else if (!step.keys.empty() && step.name.empty() && &step == &steps.back() && ending == "end-with") {
                linux_run.send(terminal_bytes(step.keys[0]));
                script += "end-with\t" + step.keys[0] + "\n";
                continue;
            } else if (!step.keys.empty()) {
                std::string line = "keys\t";
                for (const std::string& token : step.keys) {
                    linux_run.send(terminal_bytes(token));
                    line += token + " ";
                }
                script += line + "\n";
            }
            if (step.name.empty()) continue;
            if (step.until_row > 0) {
                EXPECT_TRUE(linux_run.wait_for_text(step.until_row, step.until_text))
                    << "the Linux build never showed \"" << step.until_text << "\" for " << step.name;
            }
            // The screen has changed from the last one taken, and the program waits for a key.
            const bool changed = linux_run.wait_for_frame([&](const VtermScreen& screen) { return snapshot(screen) != last_seen; });
            EXPECT_TRUE(changed) << "the Linux build's screen did not change for " << step.name;
            last_seen = snapshot(linux_run.screen());
            script += expected_screen(step.name, linux_run.screen());
            if (!step.then.empty()) script += step.then + "\n";
            expected_[step.name] = "";
            for (int row = 1; row <= linux_run.screen().rows(); ++row) expected_[step.name] += linux_run.screen().row_text(row) + "\n";
        }
        if (linux_ends) {
            EXPECT_TRUE(testing_support::ended_with_status_0(linux_run));
        }
        if (ending != "end-with") script += ending + "\n";
        if (ending != "end" && ending != "end-with") script += "end\n";
        const std::string script_path = folder_ + "/script.txt", result_path = folder_ + "/result.txt";
        std::ofstream(script_path, std::ios::binary) << script;
        ::unlink(result_path.c_str());
        int status = 3;
        // Under a heavy load wine's console window is sometimes not made in time, and the tool
        // then runs without one: that is tried again, once.
        for (int attempt = 0; attempt < 2 && status == 3; ++attempt) {
            status = run_command({wineconsole_, driver_, windows_path(script_path), windows_path(result_path),
                                  windows_path(program_)},
                                 std::chrono::seconds(60));
        }
        WindowsRun run = parse(read_file(result_path));
        EXPECT_EQ(status, 0) << "the console tool:\n" << run.error;
        return run;
    }

    void expect_screens_alike(const WindowsRun& run) {
        for (const auto& [name, rows] : expected_) {
            const auto matched = run.matched.find(name);
            ASSERT_NE(matched, run.matched.end()) << "no screen " << name << " under wine:\n" << run.error;
            EXPECT_TRUE(matched->second) << "screen " << name << " differs; Linux:\n" << rows << "wine:\n"
                                         << run.dumps.at(name) << "(the tool's own dump holds the colors: "
                                         << folder_ << "/result.txt)";
        }
    }

    std::string program_, driver_, wineconsole_, wine_, folder_;
    std::map<std::string, std::string> expected_;
};

std::vector<Step> tour_steps() {
    std::vector<Step> steps;
    int i = 0;
    for (const screen_tour::Step& step : screen_tour::steps())
        steps.push_back({tokens_of_bytes(step.keys), "tour-" + std::to_string(++i), 0, 0, "", step.row, testing_support::seen(step.text)});
    steps.push_back({tokens_of_bytes(screen_tour::kLastKey), ""});
    return steps;
}

TEST_F(WindowsBuild, EveryScreenOfTheTourIsTheLinuxBuildsAndTheConsoleIsGivenBack) {
    const WindowsRun run = walk(tour_steps(), "end");
    expect_screens_alike(run);
    EXPECT_EQ(run.exit_code, "0");
    EXPECT_EQ(run.after, run.before);
}

// The line editor at the first prompt: every key changes what is seen (the text, the cursor's
// place or its shape), and each screen is compared.
std::vector<Step> editor_steps(const std::string& interrupt) {
    std::vector<Step> steps = {{{}, "start"}, {{"'y"}, "prompt"}};
    const std::vector<std::vector<std::string>> keys = {
        {"'1"}, {"'2"}, {"Left"}, {"'3"}, {"Home"}, {"Del"}, {"End"}, {"BS"}, {"'4"}, {"'5"}, {"Ins"}, {"Home"},
        {"'6"}, {"Ins"}, {"C-Left"}, {"Right"}, {"C-T"}, {"'7"}, {"Esc"}, {"'8"}, {"'9"}, {interrupt},
    };
    int i = 0;
    for (const auto& k : keys) steps.push_back({k, "key-" + std::to_string(++i)});
    return steps;
}

// The console's input mode while the program runs: key and window events only, no QuickEdit.
unsigned long input_mode(const std::string& state) {
    const auto at = state.find("input-mode ");
    return at == std::string::npos ? 0 : std::stoul(state.substr(at + 11), nullptr, 16);
}

TEST_F(WindowsBuild, TheLineEditorsKeysAndCtrlCShowWhatTheLinuxBuildShows) {
    std::vector<Step> steps = editor_steps("C-C");
    steps[1].then = "state";
    steps.push_back({{"'x"}, ""});  // the key that the break waits for
    const WindowsRun run = walk(steps, "end-with");
    expect_screens_alike(run);
    EXPECT_EQ(run.exit_code, "0");
    EXPECT_EQ(run.after, run.before);
    // ENABLE_WINDOW_INPUT and ENABLE_EXTENDED_FLAGS; no processed input (Ctrl+C is a key), no
    // line input, no echo, no QuickEdit (0x40), no insert mode, no mouse.
    EXPECT_EQ(input_mode(run.during), 0x08ul | 0x80ul) << run.during;
    EXPECT_NE(input_mode(run.before) & 0x40ul, 0ul) << "wine's console starts with QuickEdit: " << run.before;
}

TEST_F(WindowsBuild, CtrlBreakIsABreakAndTheConsoleIsGivenBack) {
    std::vector<Step> steps = {{{}, "start"}, {{"'y"}, "prompt"}, {{"'4", "'2"}, "typed", 0, 0, "", 20, ": 42"}, {{"Break"}, "break"}};
    steps.push_back({{"'x"}, ""});
    const WindowsRun run = walk(steps, "end-with");
    expect_screens_alike(run);
    EXPECT_EQ(run.exit_code, "0");
    EXPECT_EQ(run.after, run.before);
}

TEST_F(WindowsBuild, ANarrowerWindowShowsTheNoticeAndTheScreenComesBackWhenItIsWideAgain) {
    const std::vector<Step> steps = {{{}, "start"}, {{"'y"}, "prompt"}, {{}, "narrow", 60, 25}, {{}, "wide", 80, 25},
                                     {{"'n"}, "typed"}, {{"C-C"}, "break"}, {{"'x"}, ""}};
    const WindowsRun run = walk(steps, "end-with");
    expect_screens_alike(run);
    EXPECT_EQ(run.after, run.before);
}

// The console blinks nothing: the program draws the phases. The border blinks black on blue
// in the mini guide once its color is stepped to 16 (from 14.5, which the prompt takes as 15).
TEST_F(WindowsBuild, TheMiniGuidesBlinkingBorderBlinksInTheConsole) {
    const WindowsRun run = walk({{{}, "start"},
                                 {{"'y"}, "prompt"},
                                 {{"'1", "Enter", "'1", "'4", "'.", "'5", "Enter", "'0", "Enter", "'7", "Enter"},
                                  "guide", 0, 0, "", 3, " Current Border Color Selections"},
                                 {{"'a"}, "blinking", 0, 0, "blinks\t3\t2"}},
                                "close", false);
    expect_screens_alike(run);
    EXPECT_TRUE(run.blinked) << "row 3, column 2 did not blink";
    EXPECT_EQ(run.after, run.before);
}

TEST_F(WindowsBuild, AClosedConsoleEndsTheProgramAndGivesTheConsoleBack) {
    const WindowsRun run = walk({{{}, "start"}, {{"'y"}, "prompt"}}, "close", false);
    expect_screens_alike(run);
    EXPECT_EQ(run.after, run.before);
}

TEST_F(WindowsBuild, ACrashGivesTheConsoleBack) {
    const WindowsRun run = walk({{{}, "start"}, {{"'y"}, "prompt"}}, "crash", false);
    expect_screens_alike(run);
    EXPECT_EQ(run.exit_code, "c0000005");
    EXPECT_EQ(run.after, run.before);
}

// --- streams: the same key file gives the same bytes ---------------------------------------

class WindowsStreams : public ::testing::TestWithParam<std::string> {};

TEST_P(WindowsStreams, TheTourFromAKeyFileWritesTheLinuxBuildsBytes) {
    const std::string program = environment("TMG_WINDOWS_PROGRAM");
    const std::string wine = on_path("wine");
    ASSERT_FALSE(program.empty() || wine.empty());
    // The tour's keys with the line end under test, a Ctrl+Z among them (a key like any other
    // in a key file, not its end) and a stray key at a prompt.
    std::string keys = "x\x1ay";
    for (const char* answer : {"1", "15", "4", "14"}) keys += std::string(answer) + GetParam();
    keys += "abcdsnn" + GetParam();
    const auto linux_run = testing_support::run_streamed(keys);
    RunOptions options;
    options.binary = wine;
    options.arguments = {program};
    options.environment.push_back({"WINEDEBUG", "-all"});
    const auto windows_run = testing_support::run_streamed(keys, options, std::chrono::seconds(30));
    ASSERT_TRUE(linux_run.status && windows_run.status);
    EXPECT_EQ(windows_run.status->code, linux_run.status->code);
    EXPECT_GT(linux_run.output.size(), 1000u);
    EXPECT_EQ(windows_run.output, linux_run.output);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, WindowsStreams, ::testing::Values("\r", "\n", "\r\n"), [](const auto& info) {
    return std::string(info.param == "\r" ? "CR" : info.param == "\n" ? "LF" : "CRLF");
});

}  // namespace
