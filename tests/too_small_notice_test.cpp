// The words of the too-small notice on every terminal size from one cell up: no line wider
// than the terminal, no more lines than it has rows, no word cut where the words can fit, the
// sizes named, and the way out said wherever there is room for it.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/too_small_notice.h"

namespace {

using terminal::too_small_notice_lines;
using terminal::TooSmall;

// Puts one blank at each line break, so that a wrapped sentence can be compared as a whole. A word
// cut at a break stays visibly cut: "80" and "x2" become "80 x2".
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Only the needed width varies. With 40 the narrow screen is itself the one that does not fit, so
// a start at 40 columns is no longer possible as a way out.
TooSmall sizes_of(int columns, int rows, int needed_columns = 80) {
    TooSmall sizes;
    sizes.columns = columns;
    sizes.rows = rows;
    sizes.needed_columns = needed_columns;
    sizes.needed_rows = 24;
    sizes.narrow_start_possible = needed_columns != 40;
    return sizes;
}

// The range goes past 80x24 on purpose, so the limits are also checked for terminals with room to
// spare. The empty check is an ASSERT, which ends the test at the first size without a notice.
TEST(TooSmallNotice, FitsEveryTerminalFromOneCellUp) {
    for (int rows = 1; rows <= 30; ++rows) {
        for (int columns = 1; columns <= 100; ++columns) {
            const auto lines = too_small_notice_lines(sizes_of(columns, rows), columns, rows);
            ASSERT_FALSE(lines.empty()) << columns << "x" << rows;
            EXPECT_LE(lines.size(), static_cast<std::size_t>(rows)) << columns << "x" << rows;
            for (const std::string& line : lines) {
                EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << columns << "x" << rows << ": " << line;
                // The test for an empty line comes first, since front() and back() need at least
                // one character.
                EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ') << columns << "x" << rows;
            }
        }
    }
}

// A word of the notice as a person reads it: a size (60x20), or one of its English words.
bool is_whole_word(std::string word) {
    while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ')')) word.pop_back();
    if (!word.empty() && word.front() == '(') word.erase(0, 1);
    // A size needs digits on both sides of the x: "60x20" passes, while the fragments "80x" and
    // "x24" do not. "exactly" has an x too, but its other letters send it on to the word list.
    const auto x = word.find('x');
    if (x != std::string::npos && x > 0 && x + 1 < word.size() &&
        word.find_first_not_of("0123456789x") == std::string::npos)
        return true;
    // The comparison is exact, including capitals, so a new word in the notice has to be added
    // here, in each spelling it is used in.
    static const std::vector<std::string> english = {
        "This", "terminal", "is", "The", "screen", "needs", "or", "larger", "a", "start", "at", "exactly",
        "40", "columns", "Please", "enlarge", "Enlarge", "the", "press", "Ctrl+C", "to", "end", "Terminal", "it", "ends", "<"};
    for (const std::string& known : english) {
        if (word == known) return true;
    }
    return false;
}

// Wherever the needed size fits on a line, the notice is made of whole words, the needed size
// among them.
TEST(TooSmallNotice, NeverCutsAWordWhereTheWordsFit) {
    for (int rows = 1; rows <= 30; ++rows) {
        // Five columns is the width of "80x24", the narrowest terminal that can hold the needed
        // size on one line.
        for (int columns = 5; columns <= 100; ++columns) {
            const auto lines = too_small_notice_lines(sizes_of(columns, rows), columns, rows);
            const std::string text = joined(lines);
            // Searching the joined text also shows that the size was not split, as a line break
            // would have put a blank inside it.
            EXPECT_NE(text.find("80x24"), std::string::npos) << columns << "x" << rows << ": " << text;
            for (const std::string& word : words(text)) {
                EXPECT_TRUE(is_whole_word(word)) << columns << "x" << rows << ": \"" << word << "\" in " << text;
            }
        }
    }
}

TEST(TooSmallNotice, NamesThePresentSizeAndTheWayOutWhereThereIsRoom) {
    for (int rows = 2; rows <= 30; ++rows) {
        for (int columns = 20; columns <= 100; ++columns) {
            const std::string text = joined(too_small_notice_lines(sizes_of(columns, rows), columns, rows));
            const std::string present = std::to_string(columns) + "x" + std::to_string(rows);
            EXPECT_NE(text.find(present), std::string::npos) << columns << "x" << rows << ": " << text;
            EXPECT_NE(text.find("Ctrl+C"), std::string::npos) << columns << "x" << rows << ": " << text;
        }
    }
}

TEST(TooSmallNotice, ASixtyByTwentyTerminalReadsTheWholeSentence) {
    const auto lines = too_small_notice_lines(sizes_of(60, 20), 60, 20);
    EXPECT_EQ(joined(lines),
              "This terminal is 60x20. The screen needs 80x24 or larger, or a start at exactly 40 columns. "
              "Please enlarge the terminal, or press Ctrl+C to end.");
    // The sentence has 144 characters, and two lines of 60 hold at most 121 with the blank between
    // them, so three lines is the fewest possible.
    EXPECT_EQ(lines.size(), 3u);
}

TEST(TooSmallNotice, TheNarrowScreenAsksForItsOwnWidthAndOffersNoOther) {
    const std::string text = joined(too_small_notice_lines(sizes_of(30, 20, 40), 30, 20));
    EXPECT_NE(text.find("40x24"), std::string::npos) << text;
    // "40x24" must be there, so a search for "40" alone would prove nothing; "40 columns" occurs
    // only in the offer of a narrow start.
    EXPECT_EQ(text.find("40 columns"), std::string::npos) << text;
    EXPECT_EQ(text.find("80x"), std::string::npos) << text;
}

// Below five columns the needed size is cut to fill the cells in reading order: two by two cells
// show "80" and "x2", and the 4 is dropped for want of a third row.
TEST(TooSmallNotice, TheTiniestShowWhatFitsOfTheNeededSize) {
    EXPECT_EQ(too_small_notice_lines(sizes_of(1, 1), 1, 1), std::vector<std::string>{"8"});
    EXPECT_EQ(too_small_notice_lines(sizes_of(2, 2), 2, 2), (std::vector<std::string>{"80", "x2"}));
    EXPECT_EQ(too_small_notice_lines(sizes_of(5, 1), 5, 1), std::vector<std::string>{"80x24"});
}

// Which displays are too small for a screen, and what the notice is then told.
TEST(TooSmallOf, ADisplayOneRowShortStillShowsTheScreenAndANarrowScreenStaysNarrow) {
    struct Case { int screen_rows, screen_columns, rows, columns; bool too_small; };
    const Case cases[] = {
        {25, 80, 25, 80, false}, {25, 80, 24, 80, false}, {25, 80, 23, 80, true}, {25, 80, 25, 79, true},
        {25, 40, 24, 40, false}, {25, 40, 24, 39, true},  {50, 80, 49, 80, false}, {50, 80, 48, 132, true},
    };
    for (const Case& c : cases) {
        const console::Geometry screen{console::Row{c.screen_rows}, console::Column{c.screen_columns}};
        const TooSmall sizes = TooSmall::of(screen, c.rows, c.columns);
        EXPECT_EQ(sizes.too_small(), c.too_small) << c.screen_rows << "x" << c.screen_columns << " on " << c.rows << "x" << c.columns;
        EXPECT_EQ(sizes.rows, c.rows);
        EXPECT_EQ(sizes.columns, c.columns);
        EXPECT_EQ(sizes.needed_rows, c.screen_rows - 1);
        EXPECT_EQ(sizes.needed_columns, c.screen_columns);
        EXPECT_EQ(sizes.narrow_start_possible, c.screen_columns != 40);
    }
}

}  // namespace
