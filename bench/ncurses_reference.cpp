// The ncurses yardstick (see ncurses_reference.h).
#include "ncurses_reference.h"

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace bench {

namespace {

// Every color has a pair of its own. Pair 0, the terminal's default colors, is left out: going
// back to it costs ncurses a full attribute reset each time. A bright background comes only
// under blanks (a full block drawn as a blank in its color), whose foreground nobody sees, so
// each has one pair: all 256 would not fit in xterm-16color's 256 pairs beside pair 0.
constexpr int kDarkPairs = 16 * 8;
short pair_for(int foreground, int background) {
    if (background >= 8) return static_cast<short>(1 + kDarkPairs + background - 8);
    return static_cast<short>(1 + foreground + 16 * background);
}

// The cell ncurses is given for the wanted one. A blank's foreground is never seen, so it is
// chosen the way that costs ncurses least: a blank between two cells of the same colors takes
// their colors and so does not break the run; any other blank that looks as it did keeps what
// ncurses was given for it before; a new one follows the cell before it (or after it) where
// that has the same background, and is light gray otherwise.
Cell resolve_blank(const Frame& wanted, const Frame& fed, int r, int c) {
    const std::size_t i = static_cast<std::size_t>((r - 1) * kColumns + c - 1);
    Cell cell = wanted.cells[i];
    auto same_ground = [&cell](const Cell& other) { return other.background == cell.background && other.blink == cell.blink; };
    int left = c - 1, right = c + 1;
    while (left >= 1 && is_blank(wanted.at(r, left)) && same_ground(wanted.at(r, left))) --left;
    while (right <= kColumns && is_blank(wanted.at(r, right)) && same_ground(wanted.at(r, right))) ++right;
    const Cell* before = left >= 1 && same_ground(wanted.at(r, left)) ? &wanted.at(r, left) : nullptr;
    const Cell* after = right <= kColumns && same_ground(wanted.at(r, right)) ? &wanted.at(r, right) : nullptr;
    if (before != nullptr && after != nullptr && before->foreground == after->foreground) {
        cell.foreground = before->foreground;
        return cell;
    }
    if (looks_same(fed.cells[i], cell)) return fed.cells[i];
    if (c > 1 && same_ground(fed.at(r, c - 1))) {
        cell.foreground = fed.at(r, c - 1).foreground;  // already resolved for this frame
    } else if (after != nullptr) {
        cell.foreground = after->foreground;
    } else {
        cell.foreground = 7;
    }
    return cell;
}

}  // namespace

NcursesReference::NcursesReference(const std::string& term) {
    // The output is a file, so ncurses learns the size from here.
    ::setenv("LINES", std::to_string(kRows).c_str(), 1);
    ::setenv("COLUMNS", std::to_string(kColumns).c_str(), 1);
    // ncursesw writes wide characters as UTF-8 only in a UTF-8 locale.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) throw std::runtime_error("ncurses reference: no C.UTF-8 locale");
    output_ = std::tmpfile();
    input_ = std::fopen("/dev/null", "r");
    if (output_ == nullptr || input_ == nullptr) throw std::runtime_error("ncurses reference: no files");
    SCREEN* screen = newterm(term.c_str(), output_, input_);
    if (screen == nullptr) throw std::runtime_error("ncurses reference: no terminfo entry for " + term);
    screen_ = screen;
    set_term(screen);
    start_color();
    for (int background = 0; background < 16; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            init_pair(pair_for(foreground, background), static_cast<short>(foreground), static_cast<short>(background));
        }
    }
    // Its best effort: scroll lines that moved (insert/delete line, scroll regions) and
    // insert or delete characters.
    idlok(stdscr, TRUE);
    idcok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    // The screen starts out light gray on black, as the program's first frame takes it.
    cchar_t blank;
    const wchar_t space[2] = {L' ', L'\0'};
    setcchar(&blank, space, A_NORMAL, pair_for(7, 0), nullptr);
    wbkgrndset(stdscr, &blank);
    werase(stdscr);
}

NcursesReference::~NcursesReference() {
    if (!ended_ && screen_ != nullptr) endwin();
    if (screen_ != nullptr) delscreen(static_cast<SCREEN*>(screen_));
    if (output_ != nullptr) std::fclose(output_);
    if (input_ != nullptr) std::fclose(input_);
}

std::string NcursesReference::take_written() {
    std::fflush(output_);
    const int fd = fileno(output_);
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, taken_);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        taken_ += n;
    }
    return out;
}

std::string NcursesReference::draw(const Frame& frame) {
    std::vector<cchar_t> row(kColumns);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const std::size_t i = static_cast<std::size_t>((r - 1) * kColumns + c - 1);
            const Cell given = is_blank(frame.cells[i]) ? resolve_blank(frame, fed_, r, c) : frame.cells[i];
            fed_.cells[i] = given;
            wchar_t text[2] = {static_cast<wchar_t>(given.glyph), L'\0'};
            setcchar(&row[static_cast<std::size_t>(c - 1)], text, given.blink ? A_BLINK : A_NORMAL,
                     pair_for(given.foreground, given.background), nullptr);
        }
        mvwadd_wchnstr(stdscr, r - 1, 0, row.data(), kColumns);
    }
    if (frame.cursor_visible) {
        curs_set(1);
        leaveok(stdscr, FALSE);
        wmove(stdscr, frame.cursor_row - 1, frame.cursor_column - 1);
    } else {
        curs_set(0);
        leaveok(stdscr, TRUE);
    }
    fed_.cursor_row = frame.cursor_row;
    fed_.cursor_column = frame.cursor_column;
    fed_.cursor_visible = frame.cursor_visible;
    wnoutrefresh(stdscr);
    doupdate();
    return take_written();
}

std::string NcursesReference::finish() {
    endwin();
    ended_ = true;
    return take_written();
}

}  // namespace bench
