// Runs inside a real terminal: asks it the questions a program can ask a terminal about itself,
// writes down what came back and how fast, then draws a test card of colors, blinking text and a
// repeated character for screenshots to judge. The card stays until the file `<out>.done`
// appears, so that whoever drives the terminal decides when it has seen enough.
//
//   realterm_probe --marks <flag>   only the marks of the cell grid, until "<flag>.done"
//   realterm_probe --marks-run <flag>   the same before a whole run judged to its end: with a
//                            line in the terminal's own colors, its scrollback erased after
//   realterm_probe <out>     answers to <out>, then "<out>.ready" once the card is drawn;
//                            "<out>.phase2" makes the cursor blink, answered by "<out>.ready2"
//   realterm_probe --full <out>   the same, with the colors, the cursor position reports and
//                            the program's own start-up write asked too (as measure.sh records)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "terminal/probe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::array<int, 3>, 16> kPc = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// The nearest entries of the 256-color cube and gray ramp, the same choice the program makes.
constexpr std::array<int, 16> k256 = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// PC color order to SGR color order (the PC swaps red and blue).
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

int tty = -1;

void put(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(tty, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string escaped(const std::string& bytes) {
    std::string out;
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// True when `bytes` holds a whole answer to DA1: CSI ? ... c (or CSI = ... c from BBS terminals).
bool has_da1(const std::string& bytes) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        if (i >= bytes.size() || (bytes[i] != '?' && bytes[i] != '=')) continue;
        for (++i; i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';'); ++i) {
        }
        if (i < bytes.size() && bytes[i] == 'c') return true;
    }
    return false;
}

// Inside tmux with REALTERM_PASSTHROUGH set, every query goes to the outer terminal in tmux's
// passthrough wrapper (its escapes doubled); DA1, the sentinel, stays plain, for tmux itself.
std::string wrapped(const std::string& query) {
    if (query.empty() || std::getenv("REALTERM_PASSTHROUGH") == nullptr) return query;
    std::string out = "\x1bPtmux;";
    for (char c : query) {
        if (c == '\x1b') out += '\x1b';
        out += c;
    }
    return out + "\x1b\\";
}

// Sends `query` and DA1 behind it in one write (or only `query` when it ends in DA1 itself),
// reads until DA1's answer or two seconds. One line: the name, the query as sent, the times
// and the answer, the bytes escaped.
void ask(std::ofstream& out, const char* name, const std::string& query, bool ends_in_da1 = false) {
    const auto start = Clock::now();
    const std::string sent = ends_in_da1 ? query : wrapped(query) + "\x1b[c";
    put(sent);
    std::string got;
    long first = -1;
    const auto deadline = start + std::chrono::seconds(2);
    while (!has_da1(got) && Clock::now() < deadline) {
        pollfd p{tty, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(tty, buffer, sizeof buffer);
        if (n <= 0) break;
        if (first < 0)
            first = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        got.append(buffer, static_cast<std::size_t>(n));
    }
    const auto total = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    out << name << "\t" << escaped(sent) << "\t" << (has_da1(got) ? "" : "NO-DA1 ") << "first " << first << "us, all "
        << total << "us\t" << escaped(got) << "\n";
    out.flush();
}

std::string csi(const std::string& s) { return "\x1b[" + s; }
std::string at(int row, int column) { return csi(std::to_string(row) + ";" + std::to_string(column) + "H"); }
std::string rgb(bool fg, int i) {
    const auto& c = kPc[static_cast<std::size_t>(i)];
    return std::string(fg ? "38;2;" : "48;2;") + std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" + std::to_string(c[2]);
}
std::string sgr16(bool fg, int i) {
    const int base = fg ? (i >= 8 ? 90 : 30) : (i >= 8 ? 100 : 40);
    return std::to_string(base + kAnsi[i & 7]);
}
const std::string kBlock = "\xe2\x96\x88";  // U+2588, full block

// The card, on 80 by 25. Red marks (SGR 41) at the top left and bottom right cells give the
// cell grid in a screenshot. Each color row has 16 swatches of 4 cells from column 1.
void draw_card() {
    // The whole screen erased (ED) in a 24-bit brown: what is left blank shows whether the
    // terminal erases with a 24-bit background.
    std::string s = csi("?25l") + csi("0;" + rgb(false, 6) + "m") + csi("2J") + csi("0m") + csi("H");
    s += csi("41m") + " " + csi("0m");
    auto row = [&](int r, const char* label, auto&& swatch) {
        s += at(r, 66) + csi("0m") + label;
        for (int i = 0; i < 16; ++i) s += at(r, 1 + 4 * i) + swatch(i) + csi("0m");
    };
    row(3, "24bit bg", [](int i) { return csi(rgb(false, i) + "m") + "    "; });
    row(4, "24bit fg", [](int i) { return csi(rgb(true, i) + "m") + kBlock + kBlock + kBlock + kBlock; });
    row(5, "256 bg", [](int i) { return csi("48;5;" + std::to_string(k256[static_cast<std::size_t>(i)]) + "m") + "    "; });
    row(6, "256 fg", [](int i) { return csi("38;5;" + std::to_string(k256[static_cast<std::size_t>(i)]) + "m") + kBlock + kBlock + kBlock + kBlock; });
    row(7, "16 bg", [](int i) { return csi(sgr16(false, i) + "m") + "    "; });
    row(8, "16 fg", [](int i) { return csi(sgr16(true, i) + "m") + kBlock + kBlock + kBlock + kBlock; });
    // Blanks erased (ECH), not written, in a 24-bit background.
    row(9, "24bit ECH", [](int i) { return csi(rgb(false, i) + "m") + csi("4X"); });
    // Erased to the end of the line in a 24-bit background: black from column 1 (drawn over
    // by the swatches), brown from column 33.
    s += at(10, 1) + csi(rgb(false, 0) + "m") + csi("K") + at(10, 33) + csi(rgb(false, 6) + "m") + csi("K") + csi("0m");
    s += at(10, 66) + "24bit EL";
    // Blinking: on the default background, on a 16-color background, in 24-bit colors.
    s += at(11, 1) + csi("5m") + kBlock + kBlock + kBlock + kBlock + csi("0m");
    s += at(11, 9) + csi("5;37;44m") + kBlock + kBlock + kBlock + kBlock + csi("0m");
    s += at(11, 17) + csi("5;" + rgb(true, 15) + ";" + rgb(false, 1) + "m") + kBlock + kBlock + kBlock + kBlock + csi("0m");
    s += at(11, 25) + csi("0;97m") + kBlock + kBlock + kBlock + kBlock + csi("0m");  // steady reference
    s += at(11, 66) + "blink";
    // REP: one block, then repeated five times.
    s += at(13, 1) + csi("0;91m") + kBlock + csi("5b") + csi("0m") + at(13, 66) + "REP";
    // Both colors 24-bit in one SGR, the background second: blanks show the background.
    row(15, "24bit 2in1", [](int i) { return csi("0;" + rgb(true, 15 - i) + ";" + rgb(false, i) + "m") + "    "; });
    // Full blocks in two rows, for seams between the cells of a font's block glyph.
    for (int r : {17, 18}) {
        s += at(r, 1) + csi("0;" + rgb(true, 6) + "m");
        for (int i = 0; i < 20; ++i) s += kBlock;
        s += csi("0m");
    }
    s += at(17, 66) + "blocks";
    s += at(25, 80) + csi("41m") + " " + csi("0m");
    put(s);
}

// Only the two red marks, until "<flag>.done" appears: a screenshot then finds the cell grid
// before another program takes the terminal.
// With `whole_run`, also a line in the terminal's own colors on row 12, for what the shell shows
// after a run, and at the end the scrollback erased too (ED pushes the screen into some
// terminals' scrollback), so that what is found there afterwards is the program's, with the
// cursor left hidden: the program shows it at its end.
int draw_marks(const std::string& flag, bool whole_run) {
    put(csi("?25l") + csi("0m") + csi("2J") + csi("H") + csi("41m") + " " + at(25, 80) + " " + csi("0m"));
    if (whole_run) put(at(12, 3) + "########  the terminal's own colors  ########");
    { std::ofstream ready(flag + ".ready"); }
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (access((flag + ".done").c_str(), F_OK) != 0 && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    put(whole_run ? csi("2J") + csi("3J") + csi("H") : csi("2J") + csi("H") + csi("?25h"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0) return 1;
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "--marks" || mode == "--marks-run") return draw_marks(argv[2], mode == "--marks-run");
    const bool full = mode == "--full";
    if (argc != 2 && !full) return 2;
    const std::string out_path = argv[argc - 1];
    termios saved{};
    tcgetattr(tty, &saved);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty, TCSANOW, &raw);

    std::ofstream out(out_path);
    for (const char* name : {"TERM", "COLORTERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "VTE_VERSION", "KONSOLE_VERSION"}) {
        const char* v = std::getenv(name);
        out << "env " << name << "\t" << (v ? v : "(unset)") << "\n";
    }
    ask(out, "DA1", "");
    if (std::getenv("REALTERM_PASSTHROUGH") != nullptr) ask(out, "DA1 passed through", "\x1b[c");
    ask(out, "DA2", "\x1b[>c");
    ask(out, "XTVERSION", "\x1b[>q");
    ask(out, "XTGETTCAP RGB", "\x1bP+q524742\x1b\\");
    ask(out, "XTGETTCAP Tc", "\x1bP+q5463\x1b\\");
    ask(out, "DECRQSS SGR after 38;2;170;85;0", "\x1b[0;38;2;170;85;0m\x1bP$qm\x1b\\\x1b[0m");
    ask(out, "DECRQSS SGR after 38:2::170:85:0", "\x1b[0;38:2::170:85:0m\x1bP$qm\x1b\\\x1b[0m");
    ask(out, "DECRQM 2026", "\x1b[?2026$p");
    ask(out, "DECRQSS DECSCUSR", "\x1bP$q q\x1b\\");
    std::string osc4;
    for (int i = 0; i < 16; ++i) osc4 += "\x1b]4;" + std::to_string(i) + ";?\x1b\\";
    ask(out, "OSC 4 0-15", osc4);
    if (full) {
        ask(out, "OSC 10 11 foreground background", "\x1b]10;?\x1b\\\x1b]11;?\x1b\\");
        // The character set: where the cursor stands after a glyph of three bytes in UTF-8, one
        // cell in a UTF-8 terminal and three in a terminal of single bytes. The line is erased
        // after, so nothing of it stays.
        ask(out, "CPR after U+2591", "\r\x1b[K\xe2\x96\x91\x1b[6n\r\x1b[K");
        ask(out, "CPR", "\x1b[6n");
        // The program's own start-up queries in the one write it sends them in, DA1 last, and the
        // answers as they came, for replaying them.
        ask(out, "program start-up", terminal::probe_queries(terminal::ProbePlan{true, true, true}), true);
        ask(out, "program start-up without DCS", terminal::probe_queries(terminal::ProbePlan{true, false, true}), true);
    }
    out.close();

    draw_card();
    { std::ofstream ready(out_path + ".ready"); }
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    auto wait_for = [&](const char* suffix) {
        while (access((out_path + suffix).c_str(), F_OK) != 0 && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // Some terminals blink text only while their cursor blinks: a second look with a blinking
    // cursor shape.
    wait_for(".phase2");
    put(csi("1 q"));
    { std::ofstream ready(out_path + ".ready2"); }
    wait_for(".done");
    put(csi("0m") + csi("2J") + csi("?25h"));
    tcsetattr(tty, TCSANOW, &saved);
    return 0;
}
