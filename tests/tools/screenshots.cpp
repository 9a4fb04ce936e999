// screenshots DIRECTORY: walks the real program through its screens in a pseudo-terminal of
// 80 by 25 and writes a picture of each into DIRECTORY as NAME.svg. The program runs in
// 24-bit color mode, so that the pictures carry exactly the colors it sends.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty_run.h"
#include "tools/screen_svg.h"
#include "tools/screen_tour.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::string problems;
    try {
        std::filesystem::create_directories(directory);
        testing_support::RunOptions options;
        options.rows = 25;
        options.columns = 80;
        options.term = "xterm-256color";
        options.colorterm = "truecolor";
        options.locale = "C.UTF-8";
        testing_support::PtyRun run(options);
        problems = screen_tour::walk(run, [&](const screen_tour::Stop& stop, const testing_support::VtermScreen& screen) {
            const screen_tour::Picture picture = screen_tour::draw_screen(screen, "tintomagravello: " + stop.title);
            if (!picture.problems.empty()) problems += stop.name + ":\n" + picture.problems;
            const std::filesystem::path file = directory / (stop.name + ".svg");
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << picture.svg;
            if (!out.flush()) problems += "cannot write " + file.string() + "\n";
            std::printf("%s\n", file.string().c_str());
        });
    } catch (const std::exception& error) {
        problems += error.what();
    }
    if (!problems.empty()) {
        std::fprintf(stderr, "screenshots: %s\n", problems.c_str());
        return 1;
    }
    return 0;
}
