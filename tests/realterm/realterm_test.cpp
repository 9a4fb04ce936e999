// The real program in real terminal emulators under a private X server, judged by the pixels a
// person would see: each terminal starts with the environment it sets itself, with only TERM
// and the locale as an ssh session leaves it, or with its own and 24-bit colors forced; the keys are typed into its window; the mini color
// guide's swatch lines are stepped through all 16 foreground and 8 background colors, and every
// color on the screenshots is compared with the PC palette; a blinking color must blink.
//
// REALTERM_TERMINALS picks the terminals: a list (xterm,kitty,...; tmux is tmux inside xterm)
// or "all"; xterm alone when unset. A terminal that is not installed is skipped. REALTERM_STRICT=1 holds every terminal
// to the goal (every color within 8 on each channel, or the nearest the terminal can draw, and
// blinking that shows); otherwise a check fails only where the table below says it passed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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

struct XServer {
    pid_t pid = -1;
    std::string display;
    std::string why_not;  // set when there is none
};

XServer& x_server() {
    static XServer server;
    return server;
}

class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        XServer& x = x_server();
        for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
            if (!installed(tool)) {
                x.why_not = std::string(tool) + " is not installed (make test-terminals installs it)";
                return;
            }
        }
        // Xvfb picks a free display itself and writes its number to the pipe.
        int fds[2];
        if (pipe(fds) != 0) return;
        x.pid = fork();
        if (x.pid == 0) {
            setpgid(0, 0);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            x.why_not = "Xvfb did not start";
            return;
        }
        x.display = ":" + number;
        setenv("DISPLAY", x.display.c_str(), 1);
    }
    void TearDown() override {
        end_group(x_server().pid);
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
// None when no pixel is farther than 64 from the background on some channel.
std::optional<Rgb> text_color(const Image& image, const Grid& grid, int row, int first, int last, Rgb background) {
    std::map<std::uint32_t, int> counts;
    int farthest = 0;
    for (int y = grid.y(row, 0); y < grid.y(row, 1); ++y) {
        for (int x = grid.x(first, 0); x < grid.x(last, 1); ++x) {
            const Rgb c = image.at(x, y);
            const int d = distance(c, background);
            if (d <= 64) continue;
            farthest = std::max(farthest, d);
            ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
        }
    }
    auto best = counts.end();
    int in_core = 0;
    for (auto i = counts.begin(); i != counts.end(); ++i) {
        const Rgb c{static_cast<int>(i->first >> 16), static_cast<int>(i->first >> 8 & 0xFF), static_cast<int>(i->first & 0xFF)};
        if (distance(c, background) * 10 < farthest * 9) continue;
        in_core += i->second;
        if (best == counts.end() || i->second > best->second) best = i;
    }
    if (best == counts.end() || in_core < 10) return std::nullopt;
    return Rgb{static_cast<int>(best->first >> 16), static_cast<int>(best->first >> 8 & 0xFF),
               static_cast<int>(best->first & 0xFF)};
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

class Session {
public:
    Session(const Case& c) : terminal_(c.terminal.name), name_(std::string(c.terminal.name) + c.suffix()) {
        const auto dir = work_dir();
        flag_ = (dir / (name_ + ".marks")).string();
        env_file_ = (dir / (name_ + ".env")).string();
        std::filesystem::remove(flag_ + ".ready");
        std::filesystem::remove(flag_ + ".done");
        std::filesystem::remove(env_file_);
        const std::string script = (dir / (name_ + ".sh")).string();
        std::ofstream out(script);
        if (c.environment == Environment::Truecolor) out << "export COLORTERM=truecolor\n";
        // What the program will see.
        if (c.environment == Environment::Ssh)
            out << "printf 'TERM=%s COLORTERM=\\n' \"$TERM\" > '" << env_file_ << "'\n";
        else
            out << "printf 'TERM=%s COLORTERM=%s\\n' \"$TERM\" \"${COLORTERM:-}\" > '" << env_file_ << "'\n";
        out << "'" << REALTERM_PROBE << "' --marks '" << flag_ << "'\n";
        if (c.environment == Environment::Ssh)
            out << "exec env -i TERM=\"$TERM\" LANG=C.UTF-8 '" << TMG_BINARY << "'\n";
        else
            out << "exec '" << TMG_BINARY << "'\n";
        out.close();
        pid_ = spawn({"sh", std::string(REALTERM_SOURCE_DIR) + "/launch.sh", c.terminal.name, script},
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
        wait_screen([&](const Image& image) { return (found = find_grid(image)).has_value(); }, 5s, &held);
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

private:
    std::string terminal_, name_, flag_, env_file_;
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

void XEnvironment::print_table() {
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
