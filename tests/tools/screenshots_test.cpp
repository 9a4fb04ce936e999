// The screen pictures: the tour through the real program still runs to its end, every picture
// is written and shows its screen's texts in the PC palette; and the drawing of a screen into
// SVG, judged on a few cells of known content.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/vterm_screen.h"
#include "support/screen_texts.h"
#include "tools/screen_svg.h"

extern char** environ;

namespace {

using testing_support::VtermScreen;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the picture tool into `directory`; its exit status, or -1 when it did not exit.
int run_tool(const std::string& directory, std::string& output_path) {
    output_path = directory + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string binary = TMG_SCREENSHOTS;
    std::vector<char*> argv = {binary.data(), const_cast<char*>(directory.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::set<std::string> pc_palette() {
    std::set<std::string> colors;
    for (const char* hex : {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
                            "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"})
        colors.insert(hex);
    return colors;
}

struct ExpectedPicture {
    std::string name;
    std::vector<std::string> texts;   // as they stand in the SVG, escaped
    std::vector<std::string> fills;   // colors that must be painted somewhere
};

TEST(ScreenPictures, TheTourRunsAndEveryScreenIsDrawnWithItsTexts) {
    const std::string directory = ::testing::TempDir() + "tmg_screens_" + std::to_string(::getpid());
    std::filesystem::remove_all(directory);
    std::string log;
    const int status = run_tool(directory, log);
    ASSERT_EQ(status, 0) << read_file(log);

    namespace texts = testing_support::texts;
    // A screen's text as the picture holds it: its glyphs, escaped, without the blanks at its ends.
    auto svg_text = [](std::string_view cp437) {
        return screen_tour::xml_escaped(testing_support::seen(testing_support::words_of(cp437)));
    };
    const std::vector<ExpectedPicture> pictures = {
        {"title",
         {svg_text(texts::kTitleLine), svg_text(texts::kIntroductionTop), svg_text(texts::kDisclaimer2)},
         {"#5555FF", "#AA5500", "#00AAAA", "#AA0000"}},
        {"disclaimer", {svg_text(texts::kDisclaimer2)}, {"#AA0000"}},
        {"menu",
         {svg_text(texts::kBackgroundBoxTop), svg_text(texts::kForegroundColors.back()),
          svg_text(texts::kPrompts.back() + "14")},
         {"#55FFFF", "#FF55FF"}},
        {"mini-guide",
         {svg_text(texts::kMiniGuideTitle), svg_text(texts::kBorderSwatch), svg_text(texts::kGuideKeys.back())},
         {"#0000AA", "#AA0000", "#FFFFFF", "#FFFF55"}},
        {"sample-menu",
         {svg_text(texts::kSampleTitle), svg_text(texts::kSampleChoices[0]), "1  15  4  14", svg_text(texts::kReturnQuestion)},
         {"#0000AA", "#AA0000"}},
        {"closing", {svg_text(texts::kBoardName), svg_text(texts::kReturnToDos)}, {"#FFFF55", "#AA5500"}},
    };

    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) written.insert(entry.path().filename());
    std::set<std::string> expected_files;
    for (const ExpectedPicture& picture : pictures) expected_files.insert(picture.name + ".svg");
    EXPECT_EQ(written, expected_files);

    const std::set<std::string> palette = pc_palette();
    const std::regex fill_attribute("fill=\"([^\"]*)\"");
    for (const ExpectedPicture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::string svg = read_file(std::filesystem::path(directory) / (picture.name + ".svg"));
        ASSERT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
        EXPECT_TRUE(svg.ends_with("</svg>\n"));
        for (const std::string& text : picture.texts) EXPECT_NE(svg.find(text), std::string::npos) << text;
        std::set<std::string> fills;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill_attribute); it != std::sregex_iterator(); ++it)
            fills.insert((*it)[1]);
        for (const std::string& fill : fills) EXPECT_TRUE(palette.contains(fill)) << fill << " is not a PC color";
        for (const std::string& fill : picture.fills) EXPECT_TRUE(fills.contains(fill)) << fill << " is not painted";
    }
    std::filesystem::remove_all(directory);
    std::filesystem::remove(log);
}

// The README shows docs/screens/*.svg: they must be what the program draws now, or a change of a
// screen leaves them telling something else.
TEST(ScreenPictures, TheReadmesPicturesAreWhatTheProgramDrawsNow) {
    const screen_tour::TourPictures taken = screen_tour::take_tour_pictures();
    ASSERT_EQ(taken.problems, "");
    const std::filesystem::path kept = std::filesystem::path(TMG_SOURCE_DIR) / "docs" / "screens";
    std::set<std::string> drawn;
    for (const screen_tour::TourPicture& picture : taken.pictures) {
        drawn.insert(picture.name + ".svg");
        const std::string file = read_file(kept / (picture.name + ".svg"));
        if (file == picture.svg) continue;
        // The first line that differs says where.
        std::size_t line = 1, at = 0;
        while (at < file.size() && at < picture.svg.size() && file[at] == picture.svg[at]) line += file[at++] == '\n';
        ADD_FAILURE() << "docs/screens/" << picture.name << ".svg is not what the program draws now (from line " << line
                      << " on); run `make screenshots` to draw the pictures again";
    }
    for (const auto& entry : std::filesystem::directory_iterator(kept))
        EXPECT_TRUE(drawn.contains(entry.path().filename().string()))
            << "docs/screens/" << entry.path().filename().string() << " is no screen of the tour any more";
}

// Yellow "<a&"b>" on blue, a blinking red X, three light blue full blocks and a letter in a
// color the PC does not have.
TEST(ScreenPictures, CellsBecomeRectanglesAndPlacedEscapedText) {
    VtermScreen screen(2, 12);
    screen.feed("\x1b[38;2;255;255;85;48;2;0;0;170m<a&\"b>\x1b[0m  \x1b[5;38;2;255;85;85mX\x1b[0m\r\n");
    screen.feed("\x1b[38;2;85;85;255m\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88 \x1b[38;2;1;2;3mq\x1b[?25l");
    const screen_tour::Picture picture = screen_tour::draw_screen(screen, "a <test>");
    const std::string& svg = picture.svg;

    EXPECT_NE(svg.find("<title>a &lt;test&gt;</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("width=\"120\" height=\"40\""), std::string::npos) << svg;
    // The blue run covers the six cells of the text; the blanks after it are black, as the
    // whole picture is to begin with.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"60\" height=\"20\" fill=\"#0000AA\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<text x=\"0 10 20 30 40 50\" y=\"15\" fill=\"#FFFF55\" xml:space=\"preserve\">"
                       "&lt;a&amp;&quot;b&gt;</text>"),
              std::string::npos)
        << svg;
    // The blink: the X alone, at column 9.
    const std::size_t blink = svg.find("<animate");
    ASSERT_NE(blink, std::string::npos) << svg;
    EXPECT_EQ(svg.find("<animate", blink + 1), std::string::npos) << svg;
    EXPECT_NE(svg.find("<text x=\"80\" y=\"15\" fill=\"#FF5555\""), std::string::npos) << svg;
    // The blocks as one rectangle in their foreground, no block glyph left in the text.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"20\" width=\"30\" height=\"20\" fill=\"#5555FF\"/>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("\xE2\x96\x88"), std::string::npos) << svg;
    // The stranger is drawn but reported.
    EXPECT_NE(svg.find("fill=\"#010203\""), std::string::npos) << svg;
    EXPECT_NE(picture.problems.find("#010203"), std::string::npos) << picture.problems;
    EXPECT_NE(picture.problems.find("row 2, column 5"), std::string::npos) << picture.problems;
}

}  // namespace
