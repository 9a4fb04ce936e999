// Palettes that terminals report to OSC 4 (as measured, in the answer's own order and its
// "rrrr/gggg/bbbb" form), for tests of what the program learns from them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// OSC 4 answers for the 16 palette entries, each "rrrr/gggg/bbbb".
inline std::string palette_answers(const std::vector<std::string>& entries, const std::string& terminator) {
    std::string bytes;
    for (std::size_t i = 0; i < entries.size(); ++i) bytes += "\x1b]4;" + std::to_string(i) + ";rgb:" + entries[i] + terminator;
    return bytes;
}

inline const std::vector<std::string> kXtermPalette = {
    "0000/0000/0000", "cdcd/0000/0000", "0000/cdcd/0000", "cdcd/cdcd/0000", "0000/0000/eeee", "cdcd/0000/cdcd",
    "0000/cdcd/cdcd", "e5e5/e5e5/e5e5", "7f7f/7f7f/7f7f", "ffff/0000/0000", "0000/ffff/0000", "ffff/ffff/0000",
    "5c5c/5c5c/ffff", "ffff/0000/ffff", "0000/ffff/ffff", "ffff/ffff/ffff"};
inline const std::vector<std::string> kPcPalette = {
    "0000/0000/0000", "aaaa/0000/0000", "0000/aaaa/0000", "aaaa/5555/0000", "0000/0000/aaaa", "aaaa/0000/aaaa",
    "0000/aaaa/aaaa", "aaaa/aaaa/aaaa", "5555/5555/5555", "ffff/5555/5555", "5555/ffff/5555", "ffff/ffff/5555",
    "5555/5555/ffff", "ffff/5555/ffff", "5555/ffff/ffff", "ffff/ffff/ffff"};
inline const std::vector<std::string> kTangoPalette = {
    "2e2e/3434/3636", "cccc/0000/0000", "4e4e/9a9a/0606", "c4c4/a0a0/0000", "3434/6565/a4a4", "7575/5050/7b7b",
    "0606/9898/9a9a", "d3d3/d7d7/cfcf", "5555/5757/5353", "efef/2929/2929", "8a8a/e2e2/3434", "fcfc/e9e9/4f4f",
    "7272/9f9f/cfcf", "adad/7f7f/a8a8", "3434/e2e2/e2e2", "eeee/eeee/ecec"};

// PuTTY's default palette (pterm 0.78): brown as #BBBB00, light gray as #BBBBBB.
inline const std::vector<std::string> kPuttyPalette = {
    "0000/0000/0000", "bbbb/0000/0000", "0000/bbbb/0000", "bbbb/bbbb/0000", "0000/0000/bbbb", "bbbb/0000/bbbb",
    "0000/bbbb/bbbb", "bbbb/bbbb/bbbb", "5555/5555/5555", "ffff/5555/5555", "5555/ffff/5555", "ffff/ffff/5555",
    "5555/5555/ffff", "ffff/5555/ffff", "5555/ffff/ffff", "ffff/ffff/ffff"};

}  // namespace testing_support
