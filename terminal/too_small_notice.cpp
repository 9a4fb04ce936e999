// The too-small notice's words: from a full sentence down to the bare sizes, so that every
// terminal from one cell up shows as much as it can hold.
#include "terminal/too_small_notice.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace terminal {

namespace {

std::string size_text(int columns, int rows) { return std::to_string(columns) + "x" + std::to_string(rows); }

std::vector<std::string> wordings(const TooSmall& s) {
    const std::string present = size_text(s.columns, s.rows);
    const std::string needed = size_text(s.needed_columns, s.needed_rows);
    std::vector<std::string> texts;
    if (s.narrow_start_possible) {
        texts.push_back("This terminal is " + present + ". The screen needs " + needed +
                        " or larger, or a start at exactly 40 columns. Please enlarge the terminal, or press Ctrl+C to end.");
        texts.push_back("Terminal " + present + ", needs " + needed + " (or a start at 40 columns). Enlarge it, or Ctrl+C ends.");
    } else {
        texts.push_back("This terminal is " + present + ". The screen needs " + needed +
                        " or larger. Please enlarge the terminal, or press Ctrl+C to end.");
    }
    texts.push_back("Terminal " + present + ", needs " + needed + ". Ctrl+C ends.");
    texts.push_back(present + ", needs " + needed + ". Ctrl+C ends.");
    texts.push_back(present + " < " + needed);
    texts.push_back(needed);
    return texts;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Greedy wrapping at blanks; nothing when a word is wider than the width or the lines
// outnumber the height.
std::optional<std::vector<std::string>> wrapped(const std::string& text, std::size_t width, std::size_t height) {
    std::vector<std::string> lines;
    for (const std::string& word : words_of(text)) {
        if (word.size() > width) return std::nullopt;
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= width) {
            lines.back() += ' ';
            lines.back() += word;
        } else {
            lines.push_back(word);
        }
        if (lines.size() > height) return std::nullopt;
    }
    return lines;
}

// The last resort: the text cut into rows of the width, as many as there are.
std::vector<std::string> cut(const std::string& text, std::size_t width, std::size_t height) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size() && lines.size() < height; at += width) {
        lines.push_back(text.substr(at, width));
    }
    return lines;
}

}  // namespace

std::vector<std::string> too_small_notice_lines(const TooSmall& sizes, int width, int height) {
    if (width < 1 || height < 1) return {};
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::vector<std::string> texts = wordings(sizes);
    for (const std::string& text : texts) {
        if (auto lines = wrapped(text, w, h)) return *lines;
    }
    return cut(texts.back(), w, h);
}

}  // namespace terminal
