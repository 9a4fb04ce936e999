// The real program in real terminal emulators under a private X server, judged by the pixels a
// person would see: each terminal starts with the environment it sets itself, with only TERM
// and the locale as an ssh session leaves it, or with its own and 24-bit colors forced; the keys are typed into its window; the mini color
// guide's swatch lines are stepped through all 16 foreground and 8 background colors, and every
// color on the screenshots is compared with the PC palette; a blinking color must blink.
//
// A second suite walks the whole program, from its title to the shell after its end, in GNU
// screen and mosh inside xterm, pterm, zutty, xfce4-terminal, Eterm and over ssh through a
// delaying relay, and judges every screen cell by cell (RealScreens, below).
//
// REALTERM_TERMINALS picks the terminals: a list (xterm,kitty,...; tmux is tmux inside xterm;
// the whole walks are named xterm-screens, screen, screen-bce, mosh, mosh-truecolor, pterm,
// zutty, xfce4-terminal, Eterm, ssh-0, ssh-150, ssh-700) or "all"; xterm alone when unset. A terminal that is not installed is skipped. REALTERM_STRICT=1 holds every terminal
// to the goal (every color within 8 on each channel, or the nearest the terminal can draw, and
// blinking that shows); otherwise a check fails only where the table below says it passed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pixels.h"
#include "screen_judge.h"
#include "support/x_environment.h"

namespace {

using namespace realterm;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a run shows today, per terminal and environment: every color within the terminal's best
// distance of the palette, and the blinking color blinking.
struct Shows {
    bool exact;
    bool blinks;
};

struct Terminal {
    const char* name;    // as launch.sh names it
    const char* binary;  // the command that shows it is installed
    // The closest the terminal comes to the PC palette in any color mode: mlterm draws 24-bit
    // colors through its 256-color palette.
    int best;
    Shows own;        // with the environment it sets itself
    Shows ssh;        // with only TERM and the locale
    Shows truecolor;  // with its own environment and COLORTERM=truecolor: what 24-bit shows
};

// What the program shows now that it asks the terminal; the reasons are what the screenshots
// showed. Every terminal meets the goal with its own environment and with only TERM and the
// locale: each color within 8 of the palette (mlterm: within 10, the nearest it has), and the
// blinking color blinking, by the terminal's own blink or by the program's. A check is a hard
// failure wherever the table says the goal is met.
const std::vector<Terminal> kTerminals = {
    // 24-bit colors: xterm keeps them in its DECRQSS answer, and names itself by XTVERSION.
    {"xterm", "xterm", 8, {true, true}, {true, true}, {true, true}},
    // 24-bit colors by its TERM; it blinks only on the default background, and the program
    // always sets one, so the program blinks the cells itself.
    {"rxvt-unicode", "urxvt", 8, {true, true}, {true, true}, {true, true}},
    // 24-bit colors by its TERM (st answers none of the queries but DA1).
    {"stterm", "stterm", 8, {true, true}, {true, true}, {true, true}},
    // The 256-color cube, 10 off: mlterm draws 24-bit colors through its 256-color palette
    // anyway. Forced to 24-bit colors (COLORTERM wins) it loses the background of an SGR that
    // gives both colors, so it gets them in two: as close, and blinking.
    {"mlterm", "mlterm", 10, {true, true}, {true, true}, {true, true}},
    // COLORTERM=truecolor; over ssh VTE is known by its DA2 answer.
    {"sakura", "sakura", 8, {true, true}, {true, true}, {true, true}},
    {"lxterminal", "lxterminal", 8, {true, true}, {true, true}, {true, true}},
    // kitty and alacritty never blink by themselves: the program blinks the cells. 24-bit by
    // COLORTERM, over ssh by their TERM (and kitty's XTVERSION).
    {"kitty", "kitty", 8, {true, true}, {true, true}, {true, true}},
    {"alacritty", "alacritty", 8, {true, true}, {true, true}, {true, true}},
    // COLORTERM=truecolor; over ssh by its XTVERSION.
    {"konsole", "konsole", 8, {true, true}, {true, true}, {true, true}},
    // tmux 3.3a inside xterm, as configured by default: 24-bit colors inside tmux (TMUX set;
    // over ssh tmux's own XTVERSION and DA2), which tmux passes on to xterm exactly; xterm blinks.
    {"tmux", "tmux", 8, {true, true}, {true, true}, {true, true}},
};

enum class Environment { Own, Ssh, Truecolor };

struct Case {
    Terminal terminal;
    Environment environment;
    std::string suffix() const {
        return environment == Environment::Own ? "" : environment == Environment::Ssh ? "-ssh" : "-truecolor";
    }
    std::string description() const {
        return environment == Environment::Own   ? "its own"
               : environment == Environment::Ssh ? "TERM and locale only"
                                                 : "its own + COLORTERM=truecolor";
    }
    Shows expected() const {
        return environment == Environment::Own ? terminal.own : environment == Environment::Ssh ? terminal.ssh : terminal.truecolor;
    }
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.terminal.name << c.suffix(); }

std::string env_or(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

bool selected(const std::string& name) {
    const std::string list = "," + env_or("REALTERM_TERMINALS", "xterm") + ",";
    return list == ",all," || list.find("," + name + ",") != std::string::npos;
}

bool strict() { return env_or("REALTERM_STRICT", "0") == "1"; }

bool installed(const std::string& binary) {
    return std::system(("command -v " + binary + " >/dev/null 2>&1").c_str()) == 0;
}

// --- processes -----------------------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so that ending it ends what it started
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void end_group(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    const auto give_up = Clock::now() + 3s;
    while (Clock::now() < give_up) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // what it left behind
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs a command to its end; its standard output.
std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// --- the X server --------------------------------------------------------------------------

using testing_support::x_server;

// The X server, once the tools the tests drive it with are there; after the tests, the table of
// what every terminal showed.
class XEnvironment : public testing_support::XEnvironment {
public:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
            if (!installed(tool)) {
                x_server().why_not = std::string(tool) + " is not installed (make test-terminals installs it)";
                return;
            }
        }
        testing_support::XEnvironment::SetUp();
    }
    void TearDown() override {
        testing_support::XEnvironment::TearDown();
        print_table();
    }

    static void print_table();
};

// --- screenshots ---------------------------------------------------------------------------

std::optional<Image> screenshot() { return read_xwd(capture("xwd -root -silent")); }

// Waits until `condition` holds on a screenshot; the last screenshot either way.
std::optional<Image> wait_screen(const std::function<bool(const Image&)>& condition, std::chrono::milliseconds limit,
                                 bool* held) {
    const auto give_up = Clock::now() + limit;
    std::optional<Image> image;
    *held = false;
    do {
        image = screenshot();
        if (image && condition(*image)) {
            *held = true;
            return image;
        }
        std::this_thread::sleep_for(30ms);
    } while (Clock::now() < give_up);
    return image;
}

// A text's foreground in a run of cells: of the pixels farthest from `background` (the strokes'
// cores, not the edges that antialiasing blends with the background), the color most show.
// None when no pixel is farther than 64 from the background on some channel, or fewer than
// `fewest` are in the cores.
std::optional<Rgb> text_color(const Image& image, const Grid& grid, int row, int first, int last, Rgb background,
                              int fewest = 10) {
    const StrokeCores cores =
        stroke_cores(image, grid.x(first, 0), grid.x(last, 1), grid.y(row, 0), grid.y(row, 1), background, 64);
    if (!cores.most || cores.count < fewest) return std::nullopt;
    return cores.most;
}

// Some text stands in the cells: enough pixels unlike the cell at `blank`.
bool has_text(const Image& image, const Grid& grid, int row, int first, int last, int blank) {
    return text_color(image, grid, row, first, last, cell_color(image, grid, row, blank)).has_value();
}

// --- one terminal --------------------------------------------------------------------------

struct Result {
    std::string terminal;
    std::string variant;              // which environment, in words
    std::string environment;          // TERM and COLORTERM as the program saw them
    std::array<std::optional<Rgb>, 16> foreground;  // PC colors as drawn
    std::array<std::optional<Rgb>, 8> background;
    std::optional<bool> blinks;
    int worst = -1;                   // the largest distance from the palette; -1: unmeasured
    std::string worst_at;
    std::string failure;              // what stopped the walk
    bool exact = false, expected_exact = false, expected_blinks = false;
};

std::vector<Result>& results() {
    static std::vector<Result> all;
    return all;
}

std::filesystem::path work_dir() {
    std::filesystem::path dir = REALTERM_WORK_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

// What runs in the terminal: the marks of the cell grid, then the program with the environment
// `before` leaves it (only TERM and the locale where `only_term_and_locale`), then `after`.
struct Script {
    std::string before;
    bool only_term_and_locale = false;
    std::string after;
};

class Session {
public:
    Session(const Case& c)
        : Session(std::string(c.terminal.name) + c.suffix(), c.terminal.name,
                  {c.environment == Environment::Truecolor ? "export COLORTERM=truecolor\n" : "",
                   c.environment == Environment::Ssh, ""}) {}
    // `name` names the files of the run; `terminal` is launch.sh's name.
    Session(const std::string& name, const std::string& terminal, const Script& run) : terminal_(terminal), name_(name) {
        const auto dir = work_dir();
        flag_ = (dir / (name_ + ".marks")).string();
        env_file_ = (dir / (name_ + ".env")).string();
        started_file_ = (dir / (name_ + ".started")).string();
        for (const std::string& file : {flag_ + ".ready", flag_ + ".done", env_file_, started_file_, ended_file(), done_file()})
            std::filesystem::remove(file);
        const std::string script = (dir / (name_ + ".sh")).string();
        std::ofstream out(script);
        out << run.before;
        // What the program will see.
        if (run.only_term_and_locale)
            out << "printf 'TERM=%s COLORTERM=\\n' \"$TERM\" > '" << env_file_ << "'\n";
        else
            out << "printf 'TERM=%s COLORTERM=%s\\n' \"$TERM\" \"${COLORTERM:-}\" > '" << env_file_ << "'\n";
        out << "'" << REALTERM_PROBE << "' --marks-run '" << flag_ << "'\n";
        // When the program starts, by the clock every process here shares.
        out << "date +%s%N > '" << started_file_ << "'\n";
        const std::string program = run.only_term_and_locale ? "env -i TERM=\"$TERM\" LANG=C.UTF-8 '" + std::string(TMG_BINARY) + "'"
                                                            : "'" + std::string(TMG_BINARY) + "'";
        if (run.after.empty()) {
            out << "exec " << program << "\n";
        } else {
            // The shell after the end: what it writes, then the terminal stays until the test
            // has looked (a minute at most).
            out << program << "\n" << run.after << "touch '" << ended_file() << "'\n"
                << "i=0; while [ ! -e '" << done_file() << "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n";
        }
        out.close();
        pid_ = spawn({"sh", std::string(REALTERM_SOURCE_DIR) + "/launch.sh", terminal, script},
                     (dir / (name_ + ".log")).string());
    }
    ~Session() {
        end_group(pid_);
        // tmux's server outlives the terminal it was started in.
        if (terminal_.rfind("tmux", 0) == 0)
            std::system(("tmux -L realterm-" + terminal_ + " kill-server >/dev/null 2>&1").c_str());
    }

    // The cell grid from the marks; then the marks give way to the program.
    std::optional<Grid> grid() {
        const auto give_up = Clock::now() + 30s;
        while (!std::filesystem::exists(flag_ + ".ready") && Clock::now() < give_up) std::this_thread::sleep_for(20ms);
        if (!std::filesystem::exists(flag_ + ".ready")) return std::nullopt;
        bool held = false;
        std::optional<Grid> found;
        wait_screen(
            [&](const Image& image) {
                found = find_grid(image);
                if (found) marks_ = image;
                return found.has_value();
            },
            5s, &held);
        std::ofstream(flag_ + ".done").close();
        return found;
    }

    std::string environment() const {
        std::ifstream in(env_file_);
        std::string line;
        std::getline(in, line);
        return line;
    }

    // Gives the window the keyboard: without a window manager nothing else does, and xterm
    // blinks only while it has the focus.
    void focus() {
        const std::string windows = capture("xdotool search --onlyvisible --name . 2>/dev/null");
        std::istringstream in(windows);
        std::string id, last;
        while (in >> id) last = id;
        if (!last.empty()) std::system(("xdotool windowfocus " + last + " >/dev/null 2>&1").c_str());
    }

    // Types text; "\r" as the Return key. (xdotool's type takes every word after it as text,
    // so each piece is a command of its own.)
    void type(const std::string& keys) {
        std::string chunk;
        auto flush = [&] {
            if (!chunk.empty()) std::system(("xdotool type --delay 15 '" + chunk + "' >/dev/null 2>&1").c_str());
            chunk.clear();
        };
        for (char c : keys) {
            if (c == '\r') {
                flush();
                std::system("xdotool key Return >/dev/null 2>&1");
            } else {
                chunk += c;
            }
        }
        flush();
    }

    // When the program started (the wall clock), once it has.
    std::optional<std::chrono::system_clock::time_point> started() const {
        std::ifstream in(started_file_);
        long long nanoseconds = 0;
        if (!(in >> nanoseconds)) return std::nullopt;
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
    }
    // The screenshot the cell grid was found in: the marks, and the line in the terminal's
    // own colors.
    const std::optional<Image>& marks() const { return marks_; }
    // The program has ended and the shell has written what it writes after it.
    bool ended() const { return std::filesystem::exists(ended_file()); }
    void finish() const { std::ofstream(done_file()).close(); }

private:
    std::string ended_file() const { return flag_ + ".ended"; }
    std::string done_file() const { return flag_ + ".finished"; }
    std::string terminal_, name_, flag_, env_file_, started_file_;
    std::optional<Image> marks_;
    pid_t pid_ = -1;
};

// --- the screens as the test reads them ----------------------------------------------------

// The mini guide's swatch lines: " Current Border Color Selections" and the menu's, 44 cells
// each from column 1, their last 12 cells blank.
constexpr int kBorderRow = 3, kMenuRow = 4, kTextFirst = 2, kTextLast = 32, kBlankColumn = 40;

bool light_gray(Rgb c) {
    return std::min({c.r, c.g, c.b}) >= 0x90 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 0x28;
}

class RealTerminal : public ::testing::TestWithParam<Case> {};

TEST_P(RealTerminal, MiniGuideShowsThePcColorsAndBlinks) {
    const Case& c = GetParam();
    if (!selected(c.terminal.name))
        GTEST_SKIP() << c.terminal.name << " is not in REALTERM_TERMINALS (" << env_or("REALTERM_TERMINALS", "xterm")
                     << ")";
    if (!x_server().why_not.empty()) GTEST_SKIP() << x_server().why_not;
    if (!installed(c.terminal.binary)) GTEST_SKIP() << c.terminal.binary << " is not installed";

    Result& result = results().emplace_back();
    result.terminal = c.terminal.name;
    result.variant = c.description();
    Session session(c);
    const auto grid = session.grid();
    if (!grid) {
        result.failure = "the terminal never showed its cell grid";
        FAIL() << result.failure;
    }
    // Types the keys, then waits for the screen they lead to: its screenshot, or none when it
    // never came (the last screenshot is kept for a person to look at).
    auto step = [&](const std::string& keys, const char* what, const std::function<bool(const Image&)>& condition,
                    std::chrono::milliseconds limit = 10s) -> std::optional<Image> {
        if (!keys.empty()) session.type(keys);
        bool held = false;
        auto image = wait_screen(condition, limit, &held);
        if (held) return image;
        if (result.failure.empty()) {
            const auto path = work_dir() / (std::string(c.terminal.name) + c.suffix() + "-failed.ppm");
            if (image) write_ppm(*image, path.string());
            result.failure = std::string("never saw ") + what + " (last screenshot: " + path.filename().string() + ")";
        }
        return std::nullopt;
    };

    // The title's question on row 23.
    if (!step("", "the title screen", [&](const Image& i) { return has_text(i, *grid, 23, 2, 60, 79); }, 20s))
        FAIL() << result.failure;
    result.environment = session.environment();
    session.focus();
    // Y: the color options menu, its first prompt on row 20 and nothing yet on row 23.
    if (!step("y", "the color options menu",
              [&](const Image& i) { return has_text(i, *grid, 20, 2, 40, 79) && !has_text(i, *grid, 23, 2, 60, 79); }))
        FAIL() << result.failure;
    // Border: PC color 1 on 0. Menu: 14.5 on 7, shown as 14, yellow on light gray.
    // The guide: the menu line's blanks light gray, text on the border line and on row 8.
    const auto guide = step("0\r1\r7\r14.5\r", "the mini color guide", [&](const Image& i) {
        return light_gray(cell_color(i, *grid, kMenuRow, kBlankColumn)) &&
               has_text(i, *grid, kBorderRow, kTextFirst, kTextLast, kBlankColumn) && has_text(i, *grid, 8, 2, 60, 1);
    });
    if (!guide) FAIL() << result.failure;
    // The guide as this terminal showed it, for a person to look at.
    write_ppm(crop(*guide, grid->x(1, 0), grid->y(1, 0), grid->x(81, 0) - grid->x(1, 0), grid->y(26, 0) - grid->y(1, 0)),
              (work_dir() / (std::string(c.terminal.name) + c.suffix() + "-guide.ppm")).string());

    // C steps the menu foreground to 15.5, code 16: black blinking on light gray. Its text
    // comes and goes between screenshots.
    {
        const Rgb gray = cell_color(*guide, *grid, kMenuRow, kBlankColumn);
        const auto yellow = text_color(*guide, *grid, kMenuRow, kTextFirst, kTextLast, gray);
        if (!step("c", "the menu foreground step",
                  [&](const Image& i) { return text_color(i, *grid, kMenuRow, kTextFirst, kTextLast, gray) != yellow; }))
            FAIL() << result.failure;
        result.background[7] = gray;
        std::optional<Rgb> black;
        bool shown = false, hidden = false, held = false;
        wait_screen(
            [&](const Image& i) {
                const auto text = text_color(i, *grid, kMenuRow, kTextFirst, kTextLast, gray);
                if (text) {
                    shown = true;
                    black = text;
                } else {
                    hidden = true;
                }
                return shown && hidden;
            },
            2500ms, &held);
        result.blinks = shown && hidden;
        result.foreground[0] = black;
    }

    // A steps the border foreground 1 to 15 on black.
    auto measure_border = [&](const Image& i, int foreground) {
        const Rgb background = cell_color(i, *grid, kBorderRow, kBlankColumn);
        result.background[0] = background;
        result.foreground[static_cast<std::size_t>(foreground)] =
            text_color(i, *grid, kBorderRow, kTextFirst, kTextLast, background);
    };
    measure_border(*guide, 1);
    for (int foreground = 2; foreground <= 15; ++foreground) {
        const auto before = result.foreground[static_cast<std::size_t>(foreground - 1)];
        const auto shot = step("a", "the border foreground step", [&](const Image& i) {
            const Rgb background = cell_color(i, *grid, kBorderRow, kBlankColumn);
            return text_color(i, *grid, kBorderRow, kTextFirst, kTextLast, background) != before;
        });
        if (!shot) break;
        measure_border(*shot, foreground);
    }
    // B steps the border background 1 to 7 under bright white.
    for (int background = 1; background <= 7 && result.failure.empty(); ++background) {
        const auto before = result.background[static_cast<std::size_t>(background - 1)];
        const auto shot = step("b", "the border background step",
                               [&](const Image& i) { return cell_color(i, *grid, kBorderRow, kBlankColumn) != before; });
        if (!shot) break;
        result.background[static_cast<std::size_t>(background)] = cell_color(*shot, *grid, kBorderRow, kBlankColumn);
    }

    // Judged against the palette.
    int worst = 0;
    std::string worst_at;
    auto judge = [&](const std::optional<Rgb>& seen, int pc, const char* what) {
        const int d = seen ? distance(*seen, kPcPalette[static_cast<std::size_t>(pc)]) : 255;
        if (d > worst) {
            worst = d;
            worst_at = std::string(what) + " " + std::to_string(pc) + " as " + (seen ? hex(*seen) : "nothing") +
                       " (" + hex(kPcPalette[static_cast<std::size_t>(pc)]) + ")";
        }
    };
    for (int pc = 0; pc < 16; ++pc) judge(result.foreground[static_cast<std::size_t>(pc)], pc, "foreground");
    for (int pc = 0; pc < 8; ++pc) judge(result.background[static_cast<std::size_t>(pc)], pc, "background");
    result.worst = worst;
    result.worst_at = worst_at;

    ASSERT_EQ(result.failure, "") << "the program did not react as expected in " << c.terminal.name;
    const Shows expected = c.expected();
    const bool exact = worst <= c.terminal.best;
    result.exact = exact;
    result.expected_exact = expected.exact;
    result.expected_blinks = expected.blinks;
    if (strict() || expected.exact) {
        EXPECT_TRUE(exact) << "a color is " << worst << " off the PC palette: " << worst_at << "; " << result.environment;
    }
    if (strict() || expected.blinks) {
        EXPECT_TRUE(*result.blinks) << "the blinking color does not blink";
    }
    if (exact != expected.exact || *result.blinks != expected.blinks)
        std::cout << "NOTE " << c.terminal.name << " with " << c.description() << ": now " << (exact ? "exact" : "not exact")
                  << ", " << (*result.blinks ? "blinks" : "does not blink") << "; the table says "
                  << (expected.exact ? "exact" : "not exact") << ", " << (expected.blinks ? "blinks" : "does not blink")
                  << "\n";
}

// --- the whole run, screen by screen ---------------------------------------------------------
//
// The program walked from its title to the shell after its end in a real terminal (or a link
// to one), each screen judged cell by cell against the same walk in libvterm, where the cells
// carry the PC colors exactly: every background and block, every run of text in its color,
// no mark where a blank belongs, the blinking cells blinking; before the first frame nothing of
// the queries may show; after the end the shell's text comes in the terminal's own colors, with
// the cursor visible, and nothing of the queries is left in the scrollback.

// The colors a terminal can show at best, and so the colors a run is held to.
enum class Best {
    Exact,    // 24-bit colors: the PC palette itself
    Xterm16,  // 16 colors of xterm's default palette (a terminal inside xterm that passes no more)
    Eterm16,  // 16 colors of Eterm's default palette
};

struct ScreensCase {
    const char* name;      // in REALTERM_TERMINALS
    const char* terminal;  // as launch.sh names it
    const char* binary;    // the command that shows it is installed
    Best best;
    int delay_ms;          // each way, for the links
    const char* before;    // shell lines before the program: the environment a user gives it
    // The glyphs of code page 437 may be shown as ASCII look-alikes: a block or a shade is
    // judged as a character, not by its shape.
    bool look_alikes;
};

// The terminals and links, and what a person must see there. The names end in the program's
// environment where one terminal runs more than once.
const std::vector<ScreensCase> kScreensCases = {
    // xterm itself, where every screen is known right: the check of the judge.
    {"xterm-screens", "xterm", "xterm", Best::Exact, 0, "", false},
    // GNU screen 4.9 inside xterm passes neither 24-bit colors nor (with xterm's TERM outside)
    // 256, so 16 colors are its best; without bce by default, with it as configured.
    {"screen", "screen", "screen", Best::Xterm16, 0, "", false},
    {"screen-bce", "screen-bce", "screen", Best::Xterm16, 0, "", false},
    // mosh passes 24-bit colors, but says nothing of them: 16 colors unless COLORTERM says so.
    {"mosh", "mosh", "mosh-client", Best::Xterm16, 0, "", false},
    {"mosh-truecolor", "mosh", "mosh-client", Best::Exact, 0, "export COLORTERM=truecolor\n", false},
    // PuTTY's terminal, zutty and VTE draw 24-bit colors exactly.
    {"pterm", "pterm", "pterm", Best::Exact, 0, "", false},
    {"zutty", "zutty", "zutty", Best::Exact, 0, "", false},
    {"xfce4-terminal", "xfce4-terminal", "xfce4-terminal", Best::Exact, 0, "", false},
    // Eterm has no UTF-8 and no 24-bit colors; its users run it in a locale of single bytes,
    // here the C locale.
    {"Eterm", "Eterm", "Eterm", Best::Eterm16, 0, "unset LANG LC_ALL LC_CTYPE\n", true},
    // ssh to xterm through a relay: on loopback, on a land link, on a satellite hop.
    {"ssh-0", "ssh-0", "sshd", Best::Exact, 0, "", false},
    {"ssh-150", "ssh-150", "sshd", Best::Exact, 150, "", false},
    {"ssh-700", "ssh-700", "sshd", Best::Exact, 700, "", false},
};

void PrintTo(const ScreensCase& c, std::ostream* out) { *out << c.name; }

// The 16 colors of a terminal's palette as SGR 30-37 and 90-97 show them, in SGR order.
constexpr std::array<Rgb, 16> kXtermSgr = {{
    {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00}, {0xCD, 0xCD, 0x00}, {0x00, 0x00, 0xEE}, {0xCD, 0x00, 0xCD},
    {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5}, {0x7F, 0x7F, 0x7F}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x5C, 0x5C, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};
constexpr std::array<Rgb, 16> kEtermSgr = {{
    {0x00, 0x00, 0x00}, {0xCC, 0x00, 0x00}, {0x00, 0xCC, 0x00}, {0xCC, 0xCC, 0x00}, {0x00, 0x00, 0xCC}, {0xCC, 0x00, 0xCC},
    {0x00, 0xCC, 0xCC}, {0xAA, 0xAA, 0xAA}, {0x33, 0x33, 0x33}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

// PC color `pc` as the case's best shows it.
Rgb best_shown(Best best, int pc) {
    if (best == Best::Exact) return kPcPalette[static_cast<std::size_t>(pc)];
    // PC order to SGR order: the PC swaps red and blue.
    constexpr std::array<int, 8> kSgrOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
    const auto sgr = static_cast<std::size_t>(kSgrOfPc[static_cast<std::size_t>(pc & 7)] + (pc & 8));
    return best == Best::Xterm16 ? kXtermSgr[sgr] : kEtermSgr[sgr];
}

// How far a shown color may be from the expected one: none for a background, which fills the
// cell; a little for text, whose strokes' cores a font's rendering may shade.
constexpr int kBackgroundSlack = 2, kTextSlack = 8;

// What the shell writes after the end, at the cursor the program left; and the name of that
// last look, at the screen as the program leaves it.
constexpr const char* kShellText = "after the end";
constexpr const char* kAfterTheEnd = "after the end";

const ExpectedCell& cell_at(const ExpectedScreen& screen, int row, int column) {
    return screen[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
}

bool is_blank(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0' || glyph == 0; }
bool is_shade(char32_t glyph) { return glyph >= U'\u2591' && glyph <= U'\u2593'; }
bool is_full_block(char32_t glyph) { return glyph == U'\u2588'; }
bool is_box_line(char32_t glyph) { return glyph >= U'\u2500' && glyph <= U'\u257F'; }
// The half blocks: which half holds the foreground.
enum class Half { None, Top, Bottom, Left, Right };
Half half_of(char32_t glyph) {
    switch (glyph) {
    case U'\u2580': return Half::Top;
    case U'\u2584': return Half::Bottom;
    case U'\u258C': return Half::Left;
    case U'\u2590': return Half::Right;
    default: return Half::None;
    }
}

// The color most pixels of a part of a cell show: fractions of the cell from its top left.
Rgb part_color(const Image& image, const Grid& grid, int row, int column, double x0, double y0, double x1, double y1) {
    return most_common_color(image, grid.x(column, x0), grid.x(column, x1), grid.y(row, y0), grid.y(row, y1));
}

// Pixels of a cell far from `background`: a mark of some glyph.
int marks_in_cell(const Image& image, const Grid& grid, int row, int column, Rgb background) {
    int n = 0;
    for (int y = grid.y(row, 0.1); y < grid.y(row, 0.9); ++y) {
        for (int x = grid.x(column, 0.1); x < grid.x(column, 0.9); ++x) n += distance(image.at(x, y), background) > 64;
    }
    return n;
}

// Pixels of a cell near `color`: the strokes of a glyph drawn in it.
int strokes_in_cell(const Image& image, const Grid& grid, int row, int column, Rgb color) {
    int n = 0;
    for (int y = grid.y(row, 0.1); y < grid.y(row, 0.9); ++y) {
        for (int x = grid.x(column, 0.1); x < grid.x(column, 0.9); ++x) n += distance(image.at(x, y), color) <= kTextSlack;
    }
    return n;
}

// What a screenshot shows wrong against the expected screen: one line a fault, the first few
// of each kind, and how many cells were wrong in all. Cells in `skip` (row, column) are not
// judged (the cursor, the shell's text).
struct PixelJudgement {
    int wrong_cells = 0;
    std::vector<std::string> faults;
    bool right() const { return wrong_cells == 0; }
    std::string summary() const {
        std::string s = std::to_string(wrong_cells) + " cells wrong";
        for (std::size_t i = 0; i < faults.size() && i < 8; ++i) s += "\n    " + faults[i];
        return s;
    }
};

std::string cell_name(int row, int column) { return "row " + std::to_string(row) + " column " + std::to_string(column); }

PixelJudgement judge_screen(const Image& image, const Grid& grid, const ExpectedScreen& expected, const ScreensCase& c,
                       const std::vector<std::pair<int, int>>& skip = {}) {
    PixelJudgement j;
    std::vector<bool> wrong(25 * 80, false);
    // A fault in cells `first` to `last` of `row`: each cell counts once however many it has.
    auto fault_in = [&](int row, int first, int last, std::string text) {
        bool counted = false;
        for (int column = first; column <= last; ++column) {
            const auto at = static_cast<std::size_t>((row - 1) * 80 + column - 1);
            if (!wrong[at]) {
                ++j.wrong_cells;
                wrong[at] = true;
                counted = true;
            }
        }
        if (counted && j.faults.size() < 12) j.faults.push_back(std::move(text));
    };
    auto skipped = [&](int row, int column) {
        return std::find(skip.begin(), skip.end(), std::pair{row, column}) != skip.end();
    };
    for (int row = 1; row <= 25; ++row) {
        // Runs of characters in one pair of colors, for their text color.
        int run_start = 0;
        for (int column = 1; column <= 81; ++column) {
            const bool in_row = column <= 80;
            const ExpectedCell* e = in_row ? &cell_at(expected, row, column) : nullptr;
            const bool character = in_row && !skipped(row, column) && !is_blank(e->glyph) &&
                                   (c.look_alikes || (!is_shade(e->glyph) && !is_full_block(e->glyph) && half_of(e->glyph) == Half::None));
            // A run ends where the colors change or the characters stop.
            if (run_start != 0) {
                const ExpectedCell& first = cell_at(expected, row, run_start);
                if (!character || e->foreground != first.foreground || e->background != first.background || e->blink != first.blink) {
                    const Rgb background = best_shown(c.best, first.background);
                    // A dot or a dash has only a few pixels.
                    const auto seen = text_color(image, grid, row, run_start, column - 1, background, 1);
                    const Rgb want = best_shown(c.best, first.foreground);
                    bool lines = true;
                    for (int k = run_start; k < column; ++k) lines = lines && is_box_line(cell_at(expected, row, k).glyph);
                    if ((lines || column - run_start <= 4) && seen) {
                        // Lines one pixel thin, and the strokes of a few letters, are shaded by
                        // the font's rendering: of the colors the terminal shows, the nearest is
                        // enough (the backgrounds and the longer runs hold the colors exact).
                        bool nearest = true;
                        for (int other = 0; other < 16; ++other) {
                            const Rgb shown = best_shown(c.best, other);
                            if (shown != want && distance(*seen, shown) < distance(*seen, want)) nearest = false;
                        }
                        if (!nearest)
                            fault_in(row, run_start, column - 1, "lines at " + cell_name(row, run_start) + " to " + std::to_string(column - 1) + " are " + hex(*seen) +
                                  ", nearer another color than " + hex(want));
                    } else if (first.blink) {
                        // In its hidden phase a blinking text shows nothing: only a wrong color is wrong.
                        if (seen && distance(*seen, want) > kTextSlack)
                            fault_in(row, run_start, column - 1, "text at " + cell_name(row, run_start) + " to " + std::to_string(column - 1) + " is " + hex(*seen) +
                                  ", not " + hex(want) + " (blinking)");
                    } else if (!seen) {
                        fault_in(row, run_start, column - 1, "no text at " + cell_name(row, run_start) + " to " + std::to_string(column - 1) + " (" + hex(want) +
                              " on " + hex(background) + " expected)");
                    } else if (distance(*seen, want) > kTextSlack) {
                        fault_in(row, run_start, column - 1, "text at " + cell_name(row, run_start) + " to " + std::to_string(column - 1) + " is " + hex(*seen) +
                              ", not " + hex(want));
                    }
                    run_start = 0;
                }
            }
            if (character && run_start == 0) run_start = column;
            if (!in_row || skipped(row, column)) continue;
            const Rgb foreground = best_shown(c.best, e->foreground), background = best_shown(c.best, e->background);
            // The cell's own color where the glyph fills it, or the background around a character.
            auto expect_part = [&](double x0, double y0, double x1, double y1, Rgb want, const char* what) {
                const Rgb seen = part_color(image, grid, row, column, x0, y0, x1, y1);
                const bool blink_hidden = e->blink && distance(seen, background) <= kBackgroundSlack;
                if (distance(seen, want) > kBackgroundSlack && !blink_hidden)
                    fault_in(row, column, column, std::string(what) + " at " + cell_name(row, column) + " is " + hex(seen) + ", not " + hex(want));
            };
            const Half half = c.look_alikes ? Half::None : half_of(e->glyph);
            if (is_blank(e->glyph)) {
                const Rgb seen = part_color(image, grid, row, column, 0.1, 0.1, 0.9, 0.9);
                // A bright color that fills a cell is a full block in that color. A terminal of
                // look-alikes has no such glyph, nor (Eterm) bright backgrounds: its best is the
                // block's look-alike in the color, which is then what must show.
                const bool look_alike_block = c.look_alikes && e->background >= 8 &&
                                              strokes_in_cell(image, grid, row, column, background) > 2;
                if (look_alike_block && distance(seen, background) > kBackgroundSlack)
                    continue;
                if (distance(seen, background) > kBackgroundSlack)
                    fault_in(row, column, column, "background at " + cell_name(row, column) + " is " + hex(seen) + ", not " + hex(background));
                else if (marks_in_cell(image, grid, row, column, seen) > 2)
                    fault_in(row, column, column, "a mark at " + cell_name(row, column) + ", where a blank belongs");
            } else if (is_full_block(e->glyph) && !c.look_alikes) {
                expect_part(0.1, 0.1, 0.9, 0.9, foreground, "block");
            } else if (half == Half::Top || half == Half::Bottom) {
                expect_part(0.1, 0.05, 0.9, 0.4, half == Half::Top ? foreground : background, "upper half");
                expect_part(0.1, 0.6, 0.9, 0.95, half == Half::Top ? background : foreground, "lower half");
            } else if (half == Half::Left || half == Half::Right) {
                expect_part(0.05, 0.1, 0.4, 0.9, half == Half::Left ? foreground : background, "left half");
                expect_part(0.6, 0.1, 0.95, 0.9, half == Half::Left ? background : foreground, "right half");
            } else if (!is_shade(e->glyph)) {
                // A character, or a look-alike: the background around it, unless it fills its cell.
                const Rgb seen = part_color(image, grid, row, column, 0, 0, 1, 1);
                if (distance(seen, background) > kBackgroundSlack && !(c.look_alikes && distance(seen, foreground) <= kBackgroundSlack))
                    fault_in(row, column, column, "background at " + cell_name(row, column) + " is " + hex(seen) + ", not " + hex(background));
            }
        }
    }
    return j;
}

// The runs of blinking characters of a screen, each (row, first column, last column).
std::vector<std::array<int, 3>> blinking_runs(const ExpectedScreen& expected) {
    std::vector<std::array<int, 3>> runs;
    for (int row = 1; row <= 25; ++row) {
        int start = 0;
        for (int column = 1; column <= 81; ++column) {
            const bool blinking = column <= 80 && cell_at(expected, row, column).blink && !is_blank(cell_at(expected, row, column).glyph);
            if (blinking && start == 0) start = column;
            if (!blinking && start != 0) {
                runs.push_back({row, start, column - 1});
                start = 0;
            }
        }
    }
    return runs;
}

struct ScreensResult {
    std::string name;
    std::vector<std::pair<std::string, std::string>> stops;  // each stop: "right" or what was wrong
    std::string timing;
};

std::vector<ScreensResult>& screens_results() {
    static std::vector<ScreensResult> all;
    return all;
}

double seconds_between(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class RealScreens : public ::testing::TestWithParam<ScreensCase> {};

TEST_P(RealScreens, EveryScreenAsThePcShowsIt) {
    const ScreensCase& c = GetParam();
    if (!selected(c.name))
        GTEST_SKIP() << c.name << " is not in REALTERM_TERMINALS (" << env_or("REALTERM_TERMINALS", "xterm") << ")";
    if (!x_server().why_not.empty()) GTEST_SKIP() << x_server().why_not;
    if (!installed(c.binary)) GTEST_SKIP() << c.binary << " is not installed";
    // The same walk in libvterm, once for every case.
    static const Reference reference = reference_walk();
    ASSERT_EQ(reference.failure, "");

    ScreensResult& result = screens_results().emplace_back();
    result.name = c.name;
    setenv("REALTERM_RELAY", REALTERM_RELAY, 1);
    Session session(c.name, c.terminal, {c.before, false, std::string("printf '") + kShellText + "'\n"});
    const auto grid = session.grid();
    if (!grid) {
        const auto shot = screenshot();
        const std::string path = (work_dir() / (std::string(c.name) + "-no-grid.png")).string();
        if (shot) write_png(*shot, path);
        FAIL() << "the terminal never showed its cell grid (" << path << ")";
    }
    // The terminal's own colors, from the line the marks left: the shell's after the end.
    const Rgb own_background = cell_color(*session.marks(), *grid, 12, 60);
    const std::optional<Rgb> own_foreground = text_color(*session.marks(), *grid, 12, 3, 46, own_background);
    ASSERT_TRUE(own_foreground.has_value()) << "no text in the terminal's own colors on the marks' screen";
    const auto link = std::chrono::milliseconds(c.delay_ms);
    // A screen comes within this, or it is judged as it stands then.
    const auto limit = 6s + 4 * link;
    const std::string stem = (work_dir() / c.name).string();
    auto save = [&](const Image& image, const std::string& what) {
        std::string file = what;
        for (char& ch : file) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        }
        const std::string path = stem + "-" + file + ".png";
        write_png(crop(image, grid->x(1, 0), grid->y(1, 0), grid->x(81, 0) - grid->x(1, 0), grid->y(26, 0) - grid->y(1, 0)), path);
        return path;
    };

    // Before the first frame: a clean screen. Then the title, and when it came.
    // Each between the last screenshot without it and the first with it.
    std::optional<std::chrono::system_clock::time_point> first_frame_after, first_frame_by, exact_after, exact_by;
    std::optional<Image> last;
    std::string leftover;
    const std::string title_stop = walk_steps().front().stop;
    const ExpectedScreen& title = reference.stops.at(title_stop);
    {
        const auto give_up = Clock::now() + limit + 2 * link + 2s;
        auto previous = std::chrono::system_clock::now();
        while (Clock::now() < give_up) {
            const auto taken = std::chrono::system_clock::now();
            last = screenshot();
            const auto shown_by = std::chrono::system_clock::now();
            if (!last) continue;
            // The title's first frame holds its question on row 23.
            const bool framed = has_text(*last, *grid, 23, 2, 60, 79);
            const auto started = session.started();
            if (started && !first_frame_after && framed) {
                first_frame_after = std::max(previous, *started);
                first_frame_by = shown_by;
            }
            // The marks' screen is cleared before the program starts, and the clearing takes
            // the link's one way to show.
            if (started && !framed && leftover.empty() && taken > *started + link + 50ms) {
                for (int row = 1; row <= 25 && leftover.empty(); ++row) {
                    if (has_text(*last, *grid, row, 1, 80, 80))
                        leftover = "text on row " + std::to_string(row) + " before the first frame (" + save(*last, "before-title") + ")";
                }
            }
            if (framed && judge_screen(*last, *grid, title, c).right()) {
                if (started) {
                    exact_after = std::max(previous, *started);
                    exact_by = shown_by;
                }
                break;
            }
            previous = taken;
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(last.has_value()) << "no screenshot";
    session.focus();
    const auto started = session.started();
    std::vector<std::string> failures;
    if (!leftover.empty()) failures.push_back("queries showed: " + leftover);

    // Each screen: wait until it is right, or judge it as it stands.
    auto judge_stop = [&](const std::string& name, const ExpectedScreen& screen, const std::optional<Image>& already,
                          const std::vector<std::pair<int, int>>& skip = {}) -> std::optional<Image> {
        std::optional<Image> image = already;
        PixelJudgement verdict;
        if (image) verdict = judge_screen(*image, *grid, screen, c, skip);
        if (!image || !verdict.right()) {
            bool held = false;
            image = wait_screen([&](const Image& i) { return (verdict = judge_screen(i, *grid, screen, c, skip)).right(); },
                                std::chrono::duration_cast<std::chrono::milliseconds>(limit), &held);
        }
        if (!image) {
            result.stops.emplace_back(name, "no screenshot");
            failures.push_back(name + ": no screenshot");
            return image;
        }
        const std::string path = save(*image, name);
        if (verdict.right()) {
            result.stops.emplace_back(name, "right");
        } else {
            result.stops.emplace_back(name, std::to_string(verdict.wrong_cells) + " cells wrong");
            failures.push_back(name + " (" + path + "): " + verdict.summary());
        }
        return image;
    };
    // The cells the cursor may cover: a waiting prompt's.
    auto cursor_cell = [&](const std::string& name) {
        std::vector<std::pair<int, int>> skip;
        if (const auto at = reference.cursors.find(name); at != reference.cursors.end()) skip.push_back(at->second);
        return skip;
    };
    judge_stop(title_stop, title, exact_after ? last : std::nullopt, cursor_cell(title_stop));

    for (std::size_t i = 1; i < walk_steps().size(); ++i) {
        const WalkStep& step = walk_steps()[i];
        session.type(step.keys);
        if (step.stop.empty()) {
            // Not judged: given the time to get there.
            std::this_thread::sleep_for(300ms + 2 * link);
            continue;
        }
        const ExpectedScreen& screen = reference.stops.at(step.stop);
        const auto image = judge_stop(step.stop, screen, std::nullopt, cursor_cell(step.stop));
        const auto runs = blinking_runs(screen);
        if (!image || runs.empty()) continue;
        // The blinking text comes and goes; each run is looked at over two and a half seconds.
        std::vector<std::pair<bool, bool>> seen(runs.size());  // shown, hidden
        bool held = false;
        wait_screen(
            [&](const Image& shot) {
                bool all = true;
                for (std::size_t r = 0; r < runs.size(); ++r) {
                    const auto& [row, first, end] = runs[r];
                    // Against the background the cells show, whether it is the right one or not.
                    const Rgb background = part_color(shot, *grid, row, first, 0, 0, 1, 1);
                    (text_color(shot, *grid, row, first, end, background) ? seen[r].first : seen[r].second) = true;
                    all = all && seen[r].first && seen[r].second;
                }
                return all;
            },
            2500ms, &held);
        if (!held) {
            for (std::size_t r = 0; r < runs.size(); ++r) {
                if (seen[r].first && seen[r].second) continue;
                const auto& [row, first, end] = runs[r];
                failures.push_back(step.stop + ": the blinking text at " + cell_name(row, first) + " to " + std::to_string(end) +
                                   (seen[r].first ? " stays" : " never shows"));
                result.stops.back().second += ", no blink";
                break;
            }
        }
    }

    // The end, and the shell after it: the closing screen kept, the shell's text in the
    // terminal's own colors where the program left the cursor, the cursor visible after it.
    session.type(kLastKey);
    {
        const auto give_up = Clock::now() + limit;
        while (!session.ended() && Clock::now() < give_up) std::this_thread::sleep_for(20ms);
    }
    const auto [end_row, end_column] = reference.end_cursor;
    std::vector<std::pair<int, int>> shell_cells;
    const int text_length = static_cast<int>(std::string(kShellText).size());
    for (int column = end_column; column <= end_column + text_length && column <= kColumns; ++column)
        shell_cells.push_back({end_row, column});
    if (!session.ended()) {
        failures.push_back("the program did not end after the closing screen");
    } else {
        std::this_thread::sleep_for(200ms + link);
        const auto image = judge_stop(kAfterTheEnd, reference.end, std::nullopt, shell_cells);
        if (image) {
            const int row = end_row, first = end_column, last_text = first + text_length - 1;
            // The blank between its words, against the same cell on the marks' screen (a
            // terminal's own background may be a picture).
            const int blank = first + static_cast<int>(std::string(kShellText).find(' '));
            const Rgb background = part_color(*image, *grid, row, blank, 0.1, 0.1, 0.9, 0.9);
            const Rgb own_there = part_color(*session.marks(), *grid, row, blank, 0.1, 0.1, 0.9, 0.9);
            const auto text = text_color(*image, *grid, row, first, last_text, background);
            if (distance(background, own_there) > kBackgroundSlack || !text || distance(*text, *own_foreground) > kTextSlack)
                failures.push_back("the shell's text is " + (text ? hex(*text) : std::string("not there")) + " on " + hex(background) +
                                   ", not the terminal's own " + hex(*own_foreground) + " on " + hex(own_there));
            // The cursor after the text: its cell not as the program left it, in one of the
            // shots (some terminals blink it).
            bool cursor = false;
            const int column = std::min(last_text + 1, 80);
            const Rgb left = best_shown(c.best, cell_at(reference.end, row, column).background);
            wait_screen(
                [&](const Image& shot) {
                    return marks_in_cell(shot, *grid, row, column, left) > 4 ||
                           distance(part_color(shot, *grid, row, column, 0.1, 0.1, 0.9, 0.9), left) > 64;
                },
                1500ms, &cursor);
            if (!cursor) failures.push_back("no cursor after the shell's text");
            // The top of the scrollback (the marks' screen erased it): what the queries left
            // would come first, as text in the terminal's own colors before the program's first
            // screen.
            std::system("xdotool key --delay 20 --repeat 40 shift+Prior >/dev/null 2>&1");
            std::this_thread::sleep_for(300ms);
            if (const auto back = screenshot()) {
                for (int r = 1; r <= 25; ++r) {
                    // The characters of the row on the terminal's own background, and whether
                    // they are in its own foreground; any other character is the program's.
                    int own = 0, others = 0;
                    for (int column = 1; column <= 80; ++column) {
                        const Rgb cell = part_color(*back, *grid, r, column, 0.1, 0.1, 0.9, 0.9);
                        if (marks_in_cell(*back, *grid, r, column, cell) <= 2) continue;
                        const auto shown = text_color(*back, *grid, r, column, column, cell, 1);
                        const bool in_own = distance(cell, own_background) <= kBackgroundSlack && shown &&
                                            distance(*shown, *own_foreground) <= kTextSlack;
                        ++(in_own ? own : others);
                    }
                    if (own == 0 && others == 0) continue;
                    if (own > others)
                        failures.push_back("text in the terminal's own colors at the top of the scrollback, row " + std::to_string(r) +
                                           " (" + save(*back, "scrollback") + ")");
                    break;
                }
            }
        }
    }
    session.finish();

    // How soon: the first frame, and the exact colors.
    if (started && first_frame_after) {
        const double first = seconds_between(*started, *first_frame_after);
        const double exact = exact_after ? seconds_between(*started, *exact_after) : -1;
        const double one_way = c.delay_ms / 1000.0;
        char line[200];
        if (exact_after)
            std::snprintf(line, sizeof line, "first frame %.3f-%.3f s, exact colors %.3f-%.3f s", first,
                          seconds_between(*started, *first_frame_by), exact, seconds_between(*started, *exact_by));
        else
            std::snprintf(line, sizeof line, "first frame %.3f-%.3f s, exact colors never", first,
                          seconds_between(*started, *first_frame_by));
        result.timing = line;
        // Seen on the screen, a frame has also come the one way back; the screenshots add their
        // own time, up to 50 ms.
        if (c.delay_ms > 0) {
            if (first > 3 * one_way + 0.005 + 0.05)
                failures.push_back("the first frame came " + std::to_string(first) + " s after the start; one round trip and " +
                                   "5 ms, and its way back, is " + std::to_string(3 * one_way + 0.005));
            if (!exact_after || exact > 2 + one_way + 0.05)
                failures.push_back("the exact colors came " + (exact_after ? std::to_string(exact) + " s" : std::string("never")) +
                                   " after the start; the goal is 2 s, and the way back " + std::to_string(one_way) + " s");
        }
    }
    std::string all;
    for (const std::string& f : failures) all += "\n  " + f;
    EXPECT_TRUE(failures.empty()) << c.name << " (" << session.environment() << "):" << all;
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealScreens, ::testing::ValuesIn(kScreensCases),
                         [](const ::testing::TestParamInfo<ScreensCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

void XEnvironment::print_table() {
    if (!screens_results().empty()) {
        std::cout << "\n| terminal | title | color menu | mini guide, code 30 blinking | sample menu | closing screen | after the end | timing |\n"
                     "|---|---|---|---|---|---|---|---|\n";
        for (const ScreensResult& r : screens_results()) {
            std::cout << "| " << r.name;
            for (const auto& [stop, verdict] : r.stops) std::cout << " | " << verdict;
            for (std::size_t i = r.stops.size(); i < 6; ++i) std::cout << " | -";
            std::cout << " | " << r.timing << " |\n";
        }
    }
    if (results().empty()) return;
    std::cout << "\n| terminal | environment | program saw | worst distance (where) | exact | blinks | the table said |\n"
                 "|---|---|---|---|---|---|---|\n";
    for (const Result& r : results()) {
        std::cout << "| " << r.terminal << " | " << r.variant << " | "
                  << r.environment << " | ";
        if (!r.failure.empty())
            std::cout << "walk failed: " << r.failure;
        else
            std::cout << r.worst << (r.worst_at.empty() ? "" : " (" + r.worst_at + ")");
        std::cout << " | " << (r.failure.empty() ? (r.exact ? "yes" : "no") : "-") << " | "
                  << (r.blinks ? (*r.blinks ? "yes" : "no") : "-") << " | " << (r.expected_exact ? "exact" : "not exact")
                  << ", " << (r.expected_blinks ? "blinks" : "no blink") << " |\n";
    }
    std::cout << "\nforeground 0-15 and background 0-7 as drawn:\n";
    for (const Result& r : results()) {
        std::cout << r.terminal << " (" << r.variant << "):";
        for (const auto& c : r.foreground) std::cout << " " << (c ? hex(*c) : "------");
        std::cout << " /";
        for (const auto& c : r.background) std::cout << " " << (c ? hex(*c) : "------");
        std::cout << "\n";
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Terminal& t : kTerminals) {
        for (Environment e : {Environment::Own, Environment::Ssh, Environment::Truecolor}) cases.push_back({t, e});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminal, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.terminal.name;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             switch (info.param.environment) {
                             case Environment::Own: return name + "_OwnEnvironment";
                             case Environment::Ssh: return name + "_OverSsh";
                             case Environment::Truecolor: return name + "_Truecolor";
                             }
                             return name;
                         });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
