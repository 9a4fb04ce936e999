// The SVG drawing of a terminal screen (see screen_svg.h).
#include "tools/screen_svg.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "terminal/cp437.h"
#include "tools/screen_tour.h"

namespace screen_tour {

namespace {

using testing_support::Rgb;
using testing_support::TerminalCell;
using testing_support::TerminalColor;
using testing_support::VtermScreen;

// One cell is 10 by 20 units. A 17-unit monospace font is about as wide as a cell and its box
// drawing glyphs about as tall, so that the lines of the boxes meet.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kFontSize = 17;
constexpr int kBaseline = 15;
constexpr int kUnderlineHeight = 3;
constexpr int kBarWidth = 2;
// The PC blinks text at about two cycles a second, on for half of each.
constexpr std::string_view kBlink =
    R"(<animate attributeName="opacity" values="1;0" keyTimes="0;0.5" calcMode="discrete" dur="0.53s" repeatCount="indefinite"/>)";
constexpr std::string_view kFonts = "'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace";

constexpr int kPcBlack = 0;
constexpr int kPcLightGray = 7;

std::string hex(Rgb rgb) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    return buffer;
}

std::optional<int> pc_color_of(Rgb rgb) {
    for (int pc = 0; pc < 16; ++pc) {
        if (VtermScreen::pc_rgb(pc) == rgb) return pc;
    }
    return std::nullopt;
}

// The glyphs that fill a part of their cell are drawn as rectangles: a font's block glyphs
// rarely reach the edges of a cell, and rows of them would show seams.
struct BlockShape {
    int x, y, width, height;  // within the cell
    bool joins;               // neighbours of the same kind make one rectangle
};

std::optional<BlockShape> block_shape(char32_t glyph) {
    switch (glyph) {
    case U'\u2588': return BlockShape{0, 0, kCellWidth, kCellHeight, true};           // full block
    case U'\u2580': return BlockShape{0, 0, kCellWidth, kCellHeight / 2, true};       // upper half
    case U'\u2584': return BlockShape{0, kCellHeight / 2, kCellWidth, kCellHeight / 2, true};  // lower half
    case U'\u258C': return BlockShape{0, 0, kCellWidth / 2, kCellHeight, false};      // left half
    case U'\u2590': return BlockShape{kCellWidth / 2, 0, kCellWidth / 2, kCellHeight, false};  // right half
    default: return std::nullopt;
    }
}

bool is_blank(char32_t glyph) { return glyph == U' ' || glyph == 0 || glyph == U'\u00A0'; }

// A cell's colors as drawn.
struct CellColors {
    std::string foreground, background;
};

class Painter {
public:
    explicit Painter(const VtermScreen& screen) : screen_(screen) {}

    CellColors colors(int row, int column) {
        const TerminalCell cell = screen_.cell(row, column);
        std::string foreground = color(cell.foreground, kPcLightGray, row, column);
        std::string background = color(cell.background, kPcBlack, row, column);
        if (cell.reverse) std::swap(foreground, background);
        return {foreground, background};
    }

    // Every color met outside the PC palette, with the first cell that has it.
    std::string problems() const {
        std::string out;
        for (const auto& [color, place] : strangers_) out += color + " is not a color of the PC palette (" + place + ")\n";
        return out;
    }

private:
    std::string color(const TerminalColor& color, int default_pc, int row, int column) {
        if (color.is_default) return hex(VtermScreen::pc_rgb(default_pc));
        const std::string code = hex(color.rgb);
        if (!pc_color_of(color.rgb) && !strangers_.contains(code))
            strangers_[code] = "row " + std::to_string(row) + ", column " + std::to_string(column);
        return code;
    }

    const VtermScreen& screen_;
    std::map<std::string, std::string> strangers_;
};

std::string rect(int x, int y, int width, int height, const std::string& fill, bool blink) {
    std::string out = "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" + fill + "\"";
    if (!blink) return out + "/>\n";
    return out + ">" + std::string(kBlink) + "</rect>\n";
}

// A run of characters in one foreground: every character placed at its own cell, so that the
// columns line up whatever the font's advance.
struct TextRun {
    int row = 0;
    std::vector<int> columns;
    std::string text;  // UTF-8
    std::string fill;
    bool blink = false;

    std::string svg() const {
        std::string out = "<text x=\"";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) out += ' ';
            out += std::to_string((columns[i] - 1) * kCellWidth);
        }
        out += "\" y=\"" + std::to_string((row - 1) * kCellHeight + kBaseline) + "\" fill=\"" + fill +
               "\" xml:space=\"preserve\">";
        if (blink) out += kBlink;
        out += xml_escaped(text);
        out += "</text>\n";
        return out;
    }
};

void draw_backgrounds(const VtermScreen& screen, Painter& painter, std::string& out) {
    const std::string black = hex(VtermScreen::pc_rgb(kPcBlack));
    for (int row = 1; row <= screen.rows(); ++row) {
        int column = 1;
        while (column <= screen.columns()) {
            const std::string fill = painter.colors(row, column).background;
            int end = column;
            while (end < screen.columns() && painter.colors(row, end + 1).background == fill) ++end;
            if (fill != black) {
                out += rect((column - 1) * kCellWidth, (row - 1) * kCellHeight, (end - column + 1) * kCellWidth,
                            kCellHeight, fill, false);
            }
            column = end + 1;
        }
    }
}

void draw_glyphs(const VtermScreen& screen, Painter& painter, std::string& out) {
    for (int row = 1; row <= screen.rows(); ++row) {
        std::optional<TextRun> run;
        std::vector<int> blanks;  // blank columns since the run's last character
        auto end_run = [&] {
            if (run) out += run->svg();
            run.reset();
            blanks.clear();
        };
        for (int column = 1; column <= screen.columns(); ++column) {
            const TerminalCell cell = screen.cell(row, column);
            if (is_blank(cell.glyph)) {
                if (run) blanks.push_back(column);
                continue;
            }
            const std::string fill = painter.colors(row, column).foreground;
            if (const auto shape = block_shape(cell.glyph)) {
                end_run();
                int end = column;
                while (shape->joins && end < screen.columns()) {
                    const TerminalCell next = screen.cell(row, end + 1);
                    if (next.glyph != cell.glyph || next.blink != cell.blink ||
                        painter.colors(row, end + 1).foreground != fill)
                        break;
                    ++end;
                }
                out += rect((column - 1) * kCellWidth + shape->x, (row - 1) * kCellHeight + shape->y,
                            shape->width + (end - column) * kCellWidth, shape->height, fill, cell.blink);
                column = end;
                continue;
            }
            if (run && (run->fill != fill || run->blink != cell.blink)) end_run();
            if (!run) run = TextRun{row, {}, {}, fill, cell.blink};
            for (int blank : blanks) {
                run->columns.push_back(blank);
                run->text += ' ';
            }
            blanks.clear();
            run->columns.push_back(column);
            terminal::append_utf8(run->text, cell.glyph);
        }
        end_run();
    }
}

void draw_cursor(const VtermScreen& screen, std::string& out) {
    if (!screen.cursor_visible()) return;
    const int row = screen.cursor_row(), column = screen.cursor_column();
    if (row < 1 || row > screen.rows() || column < 1 || column > screen.columns()) return;
    const int x = (column - 1) * kCellWidth, y = (row - 1) * kCellHeight;
    // Terminals draw the cursor in a color of their own, whatever the cell under it holds.
    const std::string fill = hex(VtermScreen::pc_rgb(kPcLightGray));
    switch (screen.cursor_shape()) {
    case testing_support::TerminalCursorShape::Underline:
        out += rect(x, y + kCellHeight - kUnderlineHeight, kCellWidth, kUnderlineHeight, fill, screen.cursor_blinks());
        break;
    case testing_support::TerminalCursorShape::Block:
        // The program's block cursor stands for the PC's lower half block.
        out += rect(x, y + kCellHeight / 2, kCellWidth, kCellHeight / 2, fill, screen.cursor_blinks());
        break;
    case testing_support::TerminalCursorShape::Bar:
        out += rect(x, y, kBarWidth, kCellHeight, fill, screen.cursor_blinks());
        break;
    }
}

}  // namespace

std::string xml_escaped(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                out += '?';
            } else {
                out += c;
            }
        }
    }
    return out;
}

Picture draw_screen(const VtermScreen& screen, std::string_view title) {
    const int width = screen.columns() * kCellWidth, height = screen.rows() * kCellHeight;
    const std::string size = "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
    Painter painter(screen);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + " viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" font-family=\"" + std::string(kFonts) + "\" font-size=\"" +
           std::to_string(kFontSize) + "\" role=\"img\">\n";
    out += "<title>" + xml_escaped(title) + "</title>\n";
    out += "<rect " + size + " fill=\"" + hex(VtermScreen::pc_rgb(kPcBlack)) + "\"/>\n";
    draw_backgrounds(screen, painter, out);
    draw_glyphs(screen, painter, out);
    draw_cursor(screen, out);
    out += "</svg>\n";
    return Picture{std::move(out), painter.problems()};
}

TourPictures take_tour_pictures() {
    testing_support::RunOptions options;
    options.rows = 25;
    options.columns = 80;
    options.term = "xterm-256color";
    options.colorterm = "truecolor";
    options.locale = "C.UTF-8";
    testing_support::PtyRun run(options);
    TourPictures taken;
    taken.problems = walk(run, [&](const Stop& stop, const VtermScreen& screen) {
        Picture picture = draw_screen(screen, "tintomagravello: " + stop.title);
        if (!picture.problems.empty()) taken.problems += stop.name + ":\n" + picture.problems;
        taken.pictures.push_back({stop.name, std::move(picture.svg)});
    });
    return taken;
}

}  // namespace screen_tour
