// Screenshots of a terminal window as pixels, and the cell grid found in them: the terminal's
// own drawing of 80 by 25 cells, whatever its font, padding and border.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace realterm {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The largest difference on one channel.
inline int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

inline std::string hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

inline constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;  // RGB, row by row
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {data[i], data[i + 1], data[i + 2]};
    }
    bool operator==(const Image&) const = default;
};

// A binary PPM (P6, maxval 255), as ImageMagick writes it.
inline std::optional<Image> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Image image;
    if (!(in >> magic >> image.width >> image.height >> maxval) || magic != "P6" || maxval != 255) return std::nullopt;
    in.get();
    image.data.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    if (!in.read(reinterpret_cast<char*>(image.data.data()), static_cast<std::streamsize>(image.data.size())))
        return std::nullopt;
    return image;
}

// Where the cells lie: found from two marks in a red the terminal draws for SGR 41, one in the
// top left cell and one in the bottom right cell, with nothing else red above or below them.
struct Grid {
    double left = 0, top = 0, cell_width = 0, cell_height = 0;
    int columns = 80, rows = 25;
    // The pixel in the middle of cell (row, column), both from 1, moved by fractions of a cell.
    int x(int column, double dx = 0.5) const { return static_cast<int>(left + (column - 1 + dx) * cell_width); }
    int y(int row, double dy = 0.5) const { return static_cast<int>(top + (row - 1 + dy) * cell_height); }
};

inline bool reddish(Rgb c) { return c.r >= 0x80 && c.r - std::max(c.g, c.b) >= 0x50; }

inline std::optional<Grid> find_grid(const Image& image, int columns = 80, int rows = 25) {
    int first = -1, last = -1;
    for (int i = 0; i < image.width * image.height; ++i) {
        if (reddish(image.at(i % image.width, i / image.width))) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0 || first == last) return std::nullopt;
    Grid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.left = first % image.width;
    grid.top = first / image.width;
    const double right = last % image.width + 1, bottom = last / image.width + 1;
    grid.cell_width = (right - grid.left) / columns;
    grid.cell_height = (bottom - grid.top) / rows;
    if (grid.cell_width < 3 || grid.cell_height < 5) return std::nullopt;
    return grid;
}

// The color most pixels of a cell's middle show (a third of the cell each way): a glyph's
// foreground for a full block, the background for a blank.
inline Rgb cell_color(const Image& image, const Grid& grid, int row, int column) {
    std::vector<std::pair<std::uint32_t, int>> counts;
    for (int y = grid.y(row, 1.0 / 3); y <= grid.y(row, 2.0 / 3); ++y) {
        for (int x = grid.x(column, 1.0 / 3); x <= grid.x(column, 2.0 / 3); ++x) {
            const Rgb c = image.at(x, y);
            const std::uint32_t key = static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
            auto found = std::find_if(counts.begin(), counts.end(), [&](auto& p) { return p.first == key; });
            if (found == counts.end()) counts.emplace_back(key, 1); else ++found->second;
        }
    }
    const auto best = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return {static_cast<int>(best->first >> 16), static_cast<int>(best->first >> 8 & 0xFF), static_cast<int>(best->first & 0xFF)};
}

}  // namespace realterm
