// Screenshots of a terminal window as pixels, and the cell grid found in them: the terminal's
// own drawing of 80 by 25 cells, whatever its font, padding and border.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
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
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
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

inline bool write_ppm(const Image& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.data.data()), static_cast<std::streamsize>(image.data.size()));
    return static_cast<bool>(out);
}

// A PNG of the image, for a person to look at: no compression (stored deflate blocks), which
// every viewer reads and needs no library.
inline bool write_png(const Image& image, const std::string& path) {
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (char byte : bytes) {
            c ^= static_cast<unsigned char>(byte);
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                           static_cast<char>(v & 0xFF)};
    };
    auto chunk = [&](const std::string& type, const std::string& body) {
        return be32(static_cast<std::uint32_t>(body.size())) + type + body + be32(crc(type + body));
    };
    // The rows, each behind its filter byte 0, in stored blocks of at most 65535 bytes.
    std::string raw;
    const std::size_t row = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(image.data.data()) + static_cast<std::size_t>(y) * row, row);
    }
    std::string z = "\x78\x01";
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (char byte : raw) {
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    z += be32(b << 16 | a);
    std::string header = be32(static_cast<std::uint32_t>(image.width)) + be32(static_cast<std::uint32_t>(image.height));
    header += std::string{8, 2, 0, 0, 0};  // 8 bits a channel, RGB
    std::ofstream out(path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", z) << chunk("IEND", "");
    return static_cast<bool>(out);
}

// The part of an image from (left, top), width by height, clipped to the image.
inline Image crop(const Image& image, int left, int top, int width, int height) {
    Image out;
    out.width = std::max(0, std::min(width, image.width - left));
    out.height = std::max(0, std::min(height, image.height - top));
    for (int y = top; y < top + out.height; ++y) {
        for (int x = left; x < left + out.width; ++x) {
            const Rgb c = image.at(x, y);
            out.data.push_back(static_cast<std::uint8_t>(c.r));
            out.data.push_back(static_cast<std::uint8_t>(c.g));
            out.data.push_back(static_cast<std::uint8_t>(c.b));
        }
    }
    return out;
}

// An X window dump as `xwd -root` writes it: a header of big-endian 32-bit fields, the window
// name, the colormap, then the pixels in the server's own order. Only true-color dumps of 24 or
// 32 bits a pixel, which is what Xvfb gives at depth 24.
inline std::optional<Image> read_xwd(const std::string& bytes) {
    auto field = [&](std::size_t index) -> std::uint32_t {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    if (bytes.size() < 100) return std::nullopt;
    const std::uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7),
                        bits_per_pixel = field(11), bytes_per_line = field(12), red_mask = field(14),
                        green_mask = field(15), blue_mask = field(16), colors = field(19);
    if (field(1) != 7 || field(2) != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) || width == 0 ||
        width > 16384 || height == 0 || height > 16384 || red_mask == 0 || green_mask == 0 || blue_mask == 0)
        return std::nullopt;
    const std::size_t start = std::size_t{header_size} + std::size_t{colors} * 12;
    if (bytes.size() < start + std::size_t{bytes_per_line} * height) return std::nullopt;
    struct Channel {
        std::uint32_t mask;
        int shift = 0;
        std::uint32_t top = 0;
    };
    Channel channels[3] = {{red_mask}, {green_mask}, {blue_mask}};
    for (Channel& c : channels) {
        while (((c.mask >> c.shift) & 1) == 0) ++c.shift;
        c.top = c.mask >> c.shift;
    }
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.data.resize(std::size_t{width} * height * 3);
    const std::size_t step = bits_per_pixel / 8;
    std::uint8_t* to = image.data.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + std::size_t{y} * bytes_per_line;
        for (std::uint32_t x = 0; x < width; ++x, p += step) {
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < step; ++i) {
                const std::size_t shift = byte_order == 0 ? i * 8 : (step - 1 - i) * 8;  // 0: least significant first
                pixel |= std::uint32_t{p[i]} << shift;
            }
            for (const Channel& c : channels) *to++ = static_cast<std::uint8_t>(((pixel & c.mask) >> c.shift) * 255 / c.top);
        }
    }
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

// The color most pixels of a box [x0, x1) by [y0, y1) show (of equal counts, the lowest value).
inline Rgb most_common_color(const Image& image, int x0, int x1, int y0, int y1) {
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb c = image.at(x, y);
            ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
        }
    }
    std::uint32_t best = 0;
    int most = -1;
    for (const auto& [key, n] : counts) {
        if (n > most) most = n, best = key;
    }
    return {static_cast<int>(best >> 16), static_cast<int>(best >> 8 & 0xFF), static_cast<int>(best & 0xFF)};
}

// The strokes' cores among the pixels of a box [x0, x1) by [y0, y1): of the pixels farther than
// `threshold` from `background`, those within nine tenths of the farthest (antialiased edges
// blend with the background). Their most common color, how many show it, and how many they are.
struct StrokeCores {
    std::optional<Rgb> most;
    int most_count = 0;
    int count = 0;
};

inline StrokeCores stroke_cores(const Image& image, int x0, int x1, int y0, int y1, Rgb background, int threshold) {
    std::map<std::uint32_t, int> counts;
    int farthest = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb c = image.at(x, y);
            const int d = distance(c, background);
            if (d <= threshold) continue;
            farthest = std::max(farthest, d);
            ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
        }
    }
    StrokeCores cores;
    for (const auto& [key, n] : counts) {
        const Rgb c{static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF)};
        if (distance(c, background) * 10 < farthest * 9) continue;
        cores.count += n;
        if (n > cores.most_count) cores.most = c, cores.most_count = n;
    }
    return cores;
}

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
