// Reads screenshots of the probe's test card and says what they show: each color row's 16
// swatches against the PC palette, whether the repeated character was repeated, and which
// blinking swatches changed between the screenshots.
//
//   realterm_card shot1 [shot2 ...]      (xwd dumps or binary PPM files)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pixels.h"

using namespace realterm;

// Loads every screenshot, finds the cell grid in the first and measures the card's cells through
// it, printing one line per check. The same grid serves all the shots, so the window must not move
// or change size between them. Row and column numbers here have to match those in the probe's
// draw_card. The exit status tells only whether the card could be read: 2 without arguments, 1 for
// an unreadable image or no grid, otherwise 0, however far the colors are off.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<Image> shots;
    for (int i = 1; i < argc; ++i) {
        // An X window dump, or a PPM.
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened gives empty bytes, goes to read_xwd and is refused there
        // for its size.
        auto image = bytes.rfind("P6", 0) == 0 ? read_ppm(argv[i]) : read_xwd(bytes);
        if (!image) {
            std::printf("cannot read %s\n", argv[i]);
            return 1;
        }
        shots.push_back(std::move(*image));
    }
    const auto grid = find_grid(shots[0]);
    if (!grid) {
        std::printf("no card found\n");
        return 1;
    }
    std::printf("cells %.2fx%.2f px from (%.0f,%.0f)\n", grid->cell_width, grid->cell_height, grid->left, grid->top);
    const struct {
        int row;
        const char* name;
    } rows[] = {{3, "24bit bg"}, {4, "24bit fg"}, {5, "256 bg"}, {6, "256 fg"},
                {7, "16 bg"},    {8, "16 fg"},    {9, "24bit ECH"}, {15, "24bit 2in1"}};
    for (const auto& r : rows) {
        int worst = 0;
        std::string line;
        for (int i = 0; i < 16; ++i) {
            // Swatch i fills columns 1 + 4i to 4 + 4i, and this samples its second cell: for i =
            // 15, column 62 of 61 to 64.
            const Rgb c = cell_color(shots[0], *grid, r.row, 2 + 4 * i);
            worst = std::max(worst, distance(c, kPcPalette[static_cast<std::size_t>(i)]));
            line += " " + hex(c);
        }
        std::printf("%-10s max %3d:%s\n", r.name, worst, line.c_str());
    }
    // The brown erase starts at column 33 and overwrites the black one from there, so column 16
    // shows black and column 50 brown.
    const Rgb el_black = cell_color(shots[0], *grid, 10, 16), el_brown = cell_color(shots[0], *grid, 10, 50);
    std::printf("24bit EL   black %s (off %d), brown %s (off %d)\n", hex(el_black).c_str(),
                distance(el_black, kPcPalette[0]), hex(el_brown).c_str(), distance(el_brown, kPcPalette[6]));
    // The card writes nothing in row 20, so it still has the color of the initial screen erase.
    const Rgb ed = cell_color(shots[0], *grid, 20, 40);
    std::printf("24bit ED   brown %s (off %d)\n", hex(ed).c_str(), distance(ed, kPcPalette[6]));
    // Full blocks: every pixel of the 2 by 20 cells should be the block's color.
    {
        const Rgb block = cell_color(shots[0], *grid, 17, 10);
        int off = 0, all = 0;
        // The bounds are cell edges: from the top of row 17 up to, but not including, the top of
        // row 19.
        for (int y = grid->y(17, 0); y < grid->y(19, 0); ++y) {
            for (int x = grid->x(1, 0); x < grid->x(21, 0); ++x, ++all) off += shots[0].at(x, y) == block ? 0 : 1;
        }
        std::printf("blocks     %s, %d of %d pixels differ (seams)\n", hex(block).c_str(), off, all);
    }
    const Rgb background = cell_color(shots[0], *grid, 13, 40);
    // Column 1 holds the block that was written; column 4 lies among the five repeats in columns 2
    // to 6.
    const Rgb first = cell_color(shots[0], *grid, 13, 1), repeated = cell_color(shots[0], *grid, 13, 4);
    // Equal colors alone prove nothing if the block was not drawn at all, hence the comparison
    // with the background.
    std::printf("REP        %s (first %s, fourth %s, background %s)\n",
                repeated == first && first != background ? "repeats" : "does not repeat", hex(first).c_str(),
                hex(repeated).c_str(), hex(background).c_str());
    const struct {
        int column;
        const char* name;
    } blinks[] = {{2, "default bg"}, {10, "SGR 44 bg"}, {18, "24bit"}, {26, "steady"}};
    for (const auto& b : blinks) {
        std::string seen;
        for (const Image& shot : shots) {
            const std::string c = hex(cell_color(shot, *grid, 11, b.column));
            // Each color is listed once, so a swatch caught in both blink phases shows two colors
            // and a steady one shows one.
            if (seen.find(c) == std::string::npos) seen += " " + c;
        }
        std::printf("blink %-10s%s\n", b.name, seen.c_str());
    }
    return 0;
}
