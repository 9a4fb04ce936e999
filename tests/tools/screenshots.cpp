// screenshots DIRECTORY: walks the real program through its screens in a pseudo-terminal of
// 80 by 25 and writes a picture of each into DIRECTORY as NAME.svg (screen_svg.h).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/screen_svg.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::string problems;
    try {
        std::filesystem::create_directories(directory);
        screen_tour::TourPictures taken = screen_tour::take_tour_pictures();
        problems = taken.problems;
        for (const screen_tour::TourPicture& picture : taken.pictures) {
            const std::filesystem::path file = directory / (picture.name + ".svg");
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << picture.svg;
            if (!out.flush()) problems += "cannot write " + file.string() + "\n";
            std::printf("%s\n", file.string().c_str());
        }
    } catch (const std::exception& error) {
        problems += error.what();
    }
    if (!problems.empty()) {
        std::fprintf(stderr, "screenshots: %s\n", problems.c_str());
        return 1;
    }
    return 0;
}
