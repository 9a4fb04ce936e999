// The three measurements of the bench and what they share.
#pragma once

#include <string>
#include <vector>

#include "support/pseudo_terminal.h"

namespace bench {

struct Setup {
    std::string program;   // the tintomagravello binary
    std::string launcher;  // spawn_rss
    std::string valgrind;  // empty: not found
    std::string work_dir;  // scratch files
};

// The environment every run of the program gets: an 80 by 25 xterm in a UTF-8 locale.
std::vector<std::string> program_environment();
// How the bench starts `argv` (the program, and its arguments): with that environment, on an
// 80 by 25 pseudo-terminal.
testing_support::RunOptions launch(std::vector<std::string> argv);

// A target's verdict as the tables print it.
inline const char* verdict(bool met) { return met ? "met" : "NOT met"; }

struct WireSummary {
    bool all_met = true;
    long max_rss_kib = -1;
};

// Bytes on the wire through the tour; prints its table unless `print` is false. Also takes
// the tour's peak memory.
WireSummary run_wire(const Setup& setup, bool print = true);

// Instructions per key and at start-up, wall time at start-up, beside the peak memory of the
// tour; prints its table. False when a target is not met.
bool run_work(const Setup& setup, long tour_max_rss_kib);

// Stream mode: output speed into /dev/null and a pipe, write calls, instructions per key;
// prints its table. False when a target is not met.
bool run_stream(const Setup& setup);

}  // namespace bench
