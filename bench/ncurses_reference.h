// The yardstick: ncurses drawing the same frames in turn on an 80 by 25 xterm, with its
// line-scrolling optimisation on. Only the bench links ncurses; the program never does.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "frame.h"

namespace bench {

class NcursesReference {
public:
    // `term` names the terminfo entry ncurses draws for.
    explicit NcursesReference(const std::string& term);
    ~NcursesReference();
    NcursesReference(const NcursesReference&) = delete;
    NcursesReference& operator=(const NcursesReference&) = delete;

    // Draws `frame` with one doupdate and returns the bytes ncurses wrote for it (the first
    // call includes what its start-up wrote).
    std::string draw(const Frame& frame);
    // endwin: what ncurses writes to hand the terminal back.
    std::string finish();

private:
    std::string take_written();

    void* screen_ = nullptr;  // SCREEN*
    std::FILE* output_ = nullptr;
    std::FILE* input_ = nullptr;
    long taken_ = 0;
    Frame fed_;  // what ncurses was last given
    bool ended_ = false;
};

}  // namespace bench
