// The program in xterm.js, the terminal of web front ends, on a page in headless Chromium: the
// current release from the npm registry and the 3.8.1 Debian ships. Each walks the program's
// screens as a person types them on the page, and every cell on the screenshots is judged
// against the screens the program should show (screen_judge.h).
//
// REALTERM_TERMINALS picks them: "xtermjs" both, "xtermjs-current" or "xtermjs-3.8.1" one, or
// "all"; none when unset, so that the short run stays short.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "answers.h"
#include "screen_judge.h"
#include "walk_case.h"

namespace {

using namespace realterm;
using namespace std::chrono_literals;

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::u32string utf8_to_u32(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : static_cast<char32_t>(c & (0x3F >> (n - 1)));
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
            v = v << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += v;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// The page with the program: host.mjs, spoken to over its standard input and output.
class WebTerminal : public RealScreen {
public:
    // The marks give the cell grid on the screenshots; then the program, then the shell.
    static std::string walk_session(const std::string& flag) {
        return shell_quoted(REALTERM_PROBE) + " --marks " + shell_quoted(flag) + "; " + shell_quoted(TMG_BINARY) +
               "; PS1='$ ' exec sh -i";
    }

    WebTerminal(const std::string& version, const std::filesystem::path& dir, const std::string& session)
        : dir_(dir), version_(version) {
        int to_host[2], from_host[2];
        if (pipe(to_host) != 0 || pipe(from_host) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(to_host[0], STDIN_FILENO);
            dup2(from_host[1], STDOUT_FILENO);
            const int log = open((dir_ / "host.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) dup2(log, STDERR_FILENO);
            for (int fd : {to_host[0], to_host[1], from_host[0], from_host[1]}) close(fd);
            const std::string host = std::string(REALTERM_SOURCE_DIR) + "/xtermjs/host.mjs";
            execlp("node", "node", host.c_str(), "--xterm", version.c_str(), "--npm", REALTERM_NPM_DIR, "--work",
                   dir_.c_str(), "--", "sh", "-c", session.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_host[0]);
        close(from_host[1]);
        to_ = fdopen(to_host[1], "w");
        from_ = fdopen(from_host[0], "r");
    }
    ~WebTerminal() override {
        if (to_) {
            std::fputs("quit\n", to_);
            std::fclose(to_);
        }
        if (from_) std::fclose(from_);
        end_group(pid_);  // the browser's own processes with it
    }

    // The grid from the marks that `flag` drew, then the marks give way to the program.
    std::optional<Grid> find_cells(const std::string& flag) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(flag + ".ready") && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(50ms);
        std::optional<Grid> found;
        while (!found && std::chrono::steady_clock::now() < give_up) {
            if (auto image = screenshot()) found = find_grid(*image);
        }
        std::ofstream(flag + ".done").close();
        grid_ = found;
        return found;
    }

    void type(const std::string& keys) override {
        std::string json = "\"";
        for (char c : keys) json += c == '\r' ? std::string("\\r") : c == '"' ? std::string("\\\"") : std::string(1, c);
        command("type " + json + "\"");
    }

    std::optional<Look> look() override {
        auto image = screenshot();
        if (!image || !grid_) return std::nullopt;
        Look look;
        look.image = std::move(*image);
        look.grid = *grid_;
        const std::string path = (dir_ / "rows.txt").string();
        if (!command("rows " + path)) return std::nullopt;
        std::ifstream in(path);
        std::string line;
        for (int row = 0; row < kRows && std::getline(in, line); ++row) {
            std::u32string text = utf8_to_u32(line);
            text.resize(kColumns, U' ');
            look.glyphs.insert(look.glyphs.end(), text.begin(), text.end());
        }
        if (look.glyphs.size() != static_cast<std::size_t>(kRows * kColumns)) return std::nullopt;
        std::string word;
        int visible = 1;
        if (in >> word >> look.cursor_row >> look.cursor_column >> visible) look.cursor_visible = visible != 0;
        return look;
    }

    // The lines above the screen, in the terminal's scrollback.
    std::vector<std::string> scrollback() {
        const std::string path = (dir_ / "scrollback.txt").string();
        std::vector<std::string> lines;
        if (!command("scrollback " + path)) return lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // xterm.js's default theme.
    Rgb default_foreground() const override { return {0xFF, 0xFF, 0xFF}; }
    Rgb default_background() const override { return {0, 0, 0}; }
    std::string prompt() const override { return "$ "; }

private:
    bool command(const std::string& line) {
        if (!to_ || !from_) return false;
        std::fputs((line + "\n").c_str(), to_);
        std::fflush(to_);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, from_) != nullptr) {
            const std::string answer = buffer;
            if (answer.rfind("ended", 0) == 0) continue;
            if (answer.rfind("ok", 0) == 0) return true;
            std::cerr << "host: " << answer;
            return false;
        }
        return false;
    }
    std::optional<Image> screenshot() {
        const std::string path = (dir_ / "shot.ppm").string();
        if (!command("shot " + path)) return std::nullopt;
        return read_ppm(path);
    }

    std::filesystem::path dir_;
    std::string version_;
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    std::optional<Grid> grid_;
};

struct Version {
    const char* name;     // the case's name in REALTERM_TERMINALS
    const char* version;  // host.mjs's --xterm
    // The closest this xterm.js comes to the PC palette: a solid color, and a glyph's strokes
    // (which the font's antialiasing may blend a little more).
    Tolerance best;
};

// A file name in `dir` for a probe to write, with nothing of an earlier run left under it.
std::string fresh_flag(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    const std::string flag = (dir / name).string();
    for (const char* suffix : {"", ".ready", ".phase2", ".ready2", ".done"}) std::filesystem::remove(flag + suffix);
    return flag;
}

// The version the npm package holds, from its package.json.
std::string current_version() {
    std::ifstream in(std::string(REALTERM_NPM_DIR) + "/node_modules/@xterm/xterm/package.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"version\"");
    if (at == std::string::npos) return {};
    const auto open = text.find('"', text.find(':', at) + 1), close = text.find('"', open + 1);
    return text.substr(open + 1, close - open - 1);
}

// Why the case cannot run here, or nothing.
std::optional<std::string> missing(const Version& v) {
    if (auto why = not_selected(v.name, "xtermjs")) return why;
    for (const char* tool : {"node", "chromium", "script"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
            return tool + std::string(" is not installed (make test-terminals installs it)");
    }
    if (!std::filesystem::exists(std::string(REALTERM_NPM_DIR) + "/node_modules/playwright-core/package.json") ||
        current_version().empty())
        return std::string("the npm packages are not installed (make test-terminals runs xtermjs/install-npm.sh)");
    if (std::string(v.version) == "3.8.1" && std::system("dpkg-query -W node-xterm >/dev/null 2>&1") != 0)
        return std::string("node-xterm is not installed (make test-terminals installs it)");
    return std::nullopt;
}

void PrintTo(const Version& v, std::ostream* out) { *out << v.name; }

class XtermJs : public ::testing::TestWithParam<Version> {};

// The answers kept for the replay tests are what this xterm.js really answers.
TEST_P(XtermJs, AnswersTheQueriesAsRecorded) {
    const Version& v = GetParam();
    if (const auto why = missing(v)) GTEST_SKIP() << *why;
    const std::string version = std::string(v.version) == "current" ? current_version() : v.version;
    const std::string recorded_path = std::string(REALTERM_SOURCE_DIR) + "/answers/xtermjs-" + version + ".txt";
    std::ifstream recorded_file(recorded_path);
    ASSERT_TRUE(recorded_file) << "no answers recorded for xterm.js " << version << ": " << recorded_path;
    const auto dir = std::filesystem::path(REALTERM_WORK_DIR) / (std::string(v.name) + "-answers");
    const std::string out = fresh_flag(dir, "answers");
    WebTerminal terminal(v.version, dir, shell_quoted(REALTERM_PROBE) + " " + shell_quoted(out));
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(out + ".ready") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(50ms);
    std::ofstream(out + ".phase2").close();
    std::ofstream(out + ".done").close();
    std::ifstream measured_file(out);
    ASSERT_TRUE(std::filesystem::exists(out + ".ready")) << "the probe never finished its queries";
    EXPECT_EQ(answers_difference(answers_by_query(recorded_file), answers_by_query(measured_file)), "")
        << "xterm.js " << version << " answers otherwise than " << recorded_path << " says";
}

TEST_P(XtermJs, ShowsEveryScreenAsThePcWould) {
    const Version& v = GetParam();
    if (const auto why = missing(v)) GTEST_SKIP() << *why;
    const auto started = std::chrono::steady_clock::now();
    const Reference reference = reference_walk();
    ASSERT_EQ(reference.failure, "");
    const auto dir = std::filesystem::path(REALTERM_WORK_DIR) / v.name;
    const std::string flag = fresh_flag(dir, "marks");
    WebTerminal terminal(v.version, dir, WebTerminal::walk_session(flag));
    ASSERT_TRUE(terminal.find_cells(flag)) << "the page never showed the cell grid's marks";
    expect_every_stop_right(v.name, terminal, reference, v.best, dir);
    // Nothing of the start-up queries is left in the scrollback either.
    for (const std::string& line : terminal.scrollback()) {
        for (const char* query : {"+q", "$q", "$p", "]4;", ">q", ">c", "[c"})
            EXPECT_EQ(line.find(query), std::string::npos) << "the scrollback holds a query: " << line;
    }
    std::cout << v.name << ": the whole case took "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Versions, XtermJs,
                         ::testing::Values(
                             // Draws 24-bit colors exactly.
                             Version{"xtermjs-current", "current", Tolerance{0, 8}},
                             // Draws a 24-bit color as the nearest of its 256-color palette (measured:
                             // #AA5500 shows #AF5F00), so that is its best: 10 off.
                             Version{"xtermjs-3.8.1", "3.8.1", Tolerance{10, 12}}),
                         [](const ::testing::TestParamInfo<Version>& info) {
                             return std::string(info.param.version) == "current" ? std::string("Current")
                                                                                  : std::string("Debian_3_8_1");
                         });

}  // namespace
