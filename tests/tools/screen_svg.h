// A terminal screen as an SVG picture: the cells' backgrounds as rectangles, their characters
// as text in a monospace font, in the colors the terminal shows. Nothing but SVG: no font
// files, no scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/vterm_screen.h"

namespace screen_tour {

struct Picture {
    std::string svg;
    // What could not be drawn faithfully (a color outside the PC palette, for one); empty
    // when the picture is exact.
    std::string problems;
};

// The screen's colors must be the 16 of the PC palette, as the program sends them in 24-bit
// mode; a cell in the terminal's default colors is drawn light gray on black.
Picture draw_screen(const testing_support::VtermScreen& screen, std::string_view title);

// The picture of every stop of the tour (screen_tour.h), taken in a pseudo-terminal of 80 by
// 25 in 24-bit color mode, so that the pictures carry exactly the colors the program sends.
struct TourPicture {
    std::string name;  // the file's name without ".svg"
    std::string svg;
};
struct TourPictures {
    std::vector<TourPicture> pictures;
    std::string problems;  // what went wrong on the tour or in a picture; empty when all is well
};
TourPictures take_tour_pictures();

// The text with &, <, > and " written as XML entities; characters XML cannot hold become "?".
std::string xml_escaped(std::string_view utf8);

}  // namespace screen_tour
