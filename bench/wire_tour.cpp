// Bytes on the wire: the real program through a fixed tour of every screen, each frame
// beside what ncurses sends to draw the same screen and beside the least any renderer could.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "ncurses_reference.h"
#include "support/pseudo_terminal.h"
#include "support/recorded_answers.h"
#include "screen_checks.h"

namespace bench {

namespace {

// ncurses needs a terminfo entry with 16 colors; xterm's own has 8. The program sends the
// same bytes for both names.
constexpr const char* kReferenceTerm = "xterm-16color";

constexpr std::chrono::seconds kStepWait{20};
constexpr std::chrono::seconds kEndWait{60};

enum class Kind { Screen, Echo, Enter, GuideKey, End };

struct Step {
    std::string label;
    std::string keys;
    Kind kind;
    Condition ready;
};

// Types `text` at a prompt whose typed text starts at (row, column).
void type_at(std::vector<Step>& steps, int row, int column, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = column + static_cast<int>(i);
        const char32_t glyph = static_cast<unsigned char>(text[i]);
        steps.push_back({"typed '" + text.substr(i, 1) + "'", text.substr(i, 1), Kind::Echo,
                         [row, c, glyph](const VtermScreen& s) { return s.cell(row, c).glyph == glyph && cursor_at(s, row, c + 1); }});
    }
}

Step prompt_step(const std::string& label, int row, const std::string& prompt) {
    return {label, "\r", Kind::Enter, [row, prompt](const VtermScreen& s) { return row_has(s, row, prompt) && cursor_at(s, row, 45); }};
}

// Answers the four prompts of the color options menu, which start on row 20.
void answer_menu(std::vector<Step>& steps, const std::array<std::string, 4>& answers) {
    type_at(steps, 20, 45, answers[0]);
    steps.push_back(prompt_step("Enter: 2nd prompt", 21, " SELECT BORDER FOREGROUND COLOR BY NUMBER : "));
    type_at(steps, 21, 45, answers[1]);
    steps.push_back(prompt_step("Enter: 3rd prompt", 22, " SELECT MENU BACKGROUND COLOR BY NUMBER   : "));
    type_at(steps, 22, 45, answers[2]);
    steps.push_back(prompt_step("Enter: 4th prompt", 23, " SELECT MENU FOREGROUND COLOR BY NUMBER   : "));
    type_at(steps, 23, 45, answers[3]);
}

std::vector<Step> tour() {
    std::vector<Step> steps;
    steps.push_back({"title and disclaimer", "", Kind::Screen, disclaimer});
    steps.push_back({"x: disclaimer again", "x", Kind::Screen,
                     [](const VtermScreen& s) { return row_has(s, 1, "This software carries") && row_has(s, 2, "Do you wish"); }});
    steps.push_back({"y: color menu, 1st prompt", "y", Kind::Screen, first_prompt});

    // First pass: a rejected line at the third prompt, then the prompts scroll the window.
    type_at(steps, 20, 45, "5");
    steps.push_back(prompt_step("Enter: 2nd prompt", 21, " SELECT BORDER FOREGROUND COLOR BY NUMBER : "));
    type_at(steps, 21, 45, "14");
    steps.push_back(prompt_step("Enter: 3rd prompt", 22, " SELECT MENU BACKGROUND COLOR BY NUMBER   : "));
    type_at(steps, 22, 45, "abc");
    steps.push_back({"Enter: Redo from start", "\r", Kind::Enter, [](const VtermScreen& s) {
                         return row_has(s, 23, "Redo from start") && row_has(s, 24, " SELECT MENU BACKGROUND") && cursor_at(s, 24, 45);
                     }});
    type_at(steps, 24, 45, "1");
    steps.push_back({"Enter: 4th prompt (scrolls)", "\r", Kind::Enter, [](const VtermScreen& s) {
                         return row_has(s, 23, " SELECT MENU BACKGROUND") && row_has(s, 24, " SELECT MENU FOREGROUND") && cursor_at(s, 24, 45);
                     }});
    type_at(steps, 24, 45, "12");

    Selections sel{5, 14, 1, 12};
    steps.push_back({"Enter: mini guide", "\r", Kind::Screen, guide_shows(sel)});
    for (char key : std::string("abcdabcdab")) {
        sel.step(key);
        steps.push_back({std::string("guide key ") + key, std::string(1, key), Kind::GuideKey, guide_shows(sel)});
    }
    steps.push_back({"s: sample menu", "s", Kind::Screen, [](const VtermScreen& s) {
                         return row_has(s, 11, "THE ANSI NUMBERS FOR THIS MENU CONFIGURATION ARE:") &&
                                row_has(s, 12, "RETURN TO MINI COLOR GUIDE <Y/N?>");
                     }});
    steps.push_back({"y: back to the guide", "y", Kind::Screen, guide_shows(sel)});
    steps.push_back({"q: another menu?", "q", Kind::Screen,
                     [](const VtermScreen& s) { return row_has(s, 11, "COLOR ANOTHER MENU <Y/N?>"); }});
    steps.push_back({"y: color menu again", "y", Kind::Screen, first_prompt});

    // Second pass: one digit at each prompt.
    answer_menu(steps, {"3", "9", "4", "7"});
    sel = Selections{3, 9, 4, 7};
    steps.push_back({"Enter: mini guide", "\r", Kind::Screen, guide_shows(sel)});
    steps.push_back({"q: another menu?", "q", Kind::Screen,
                     [](const VtermScreen& s) { return row_has(s, 11, "COLOR ANOTHER MENU <Y/N?>"); }});
    steps.push_back({"n: closing screen", "n", Kind::Screen,
                     [](const VtermScreen& s) { return row_has(s, 14, "Press <ENTER> to return to DOS..."); }});
    steps.push_back({"Enter: the end", "\r", Kind::End, nullptr});
    return steps;
}

struct Row {
    std::string label;
    Kind kind;
    std::size_t program = 0, reference = 0, bound = 0, floor = 0;
    std::string verdicts;  // empty: all met
};

std::string targets_of(const Row& row) {
    std::string missed;
    auto miss = [&missed](const char* what) {
        if (!missed.empty()) missed += ", ";
        missed += what;
    };
    if (row.program > row.reference) miss("worse than ncurses");
    if (row.kind == Kind::Echo && row.program > 2) miss("echo > 2 bytes");
    if (row.kind == Kind::GuideKey && static_cast<double>(row.program) > 1.3 * static_cast<double>(row.bound)) miss("> 1.3 x bound");
    return missed;
}

// Control bytes as \xNN, for looking at what was sent.
std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 32 || c == 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

WireSummary run_wire(const Setup& setup, bool print) {
    WireSummary summary;
    testing_support::RunOptions options = launch({setup.program});
    options.launcher = setup.launcher;
    // TMG_BENCH_ANSWERS=NAME: the terminal answers the program's queries as the recorded
    // terminal whose name begins so did (xterm: xterm 379), instead of with DA1 alone.
    const char* answers = std::getenv("TMG_BENCH_ANSWERS");
    for (const auto& recorded : testing_support::recorded_terminals()) {
        if (answers == nullptr || *answers == '\0' || !std::string_view(recorded.name).starts_with(answers)) continue;
        options.answers = testing_support::Answers::Scripted;
        options.scripted_answer = {recorded.replies};
        break;
    }
    testing_support::PtyRun program(options);
    NcursesReference reference(kReferenceTerm);
    // What ncurses's bytes draw, to check that it drew the same. ncurses switches to the
    // alternate screen and back at its end; the program draws on the one screen: both are
    // compared on one screen.
    VtermScreen reference_screen(kRows, kColumns, false);

    std::vector<Row> rows;
    Frame previous;  // a terminal starts blank
    int mismatched_frames = 0;
    bool lost = false;
    for (const Step& step : tour()) {
        program.send(step.keys);
        Row row;
        row.label = step.label;
        row.kind = step.kind;
        std::string reference_bytes;
        if (step.kind == Kind::End) {
            if (!program.wait_exit(kEndWait)) {
                lost = true;
                break;
            }
            reference_bytes = reference.draw(frame_of(program.screen()));
            reference_bytes += reference.finish();
        } else {
            if (!program.wait_for_frame(step.ready, kStepWait)) {
                std::fprintf(stderr, "The tour lost its way at \"%s\". The screen shows:\n", step.label.c_str());
                for (int r = 1; r <= kRows; ++r) std::fprintf(stderr, "  |%s|\n", program.screen().row_text(r).c_str());
                lost = true;
                break;
            }
            reference_bytes = reference.draw(frame_of(program.screen()));
        }
        const Frame now = frame_of(program.screen());
        const std::string program_bytes = program.take_output();
        row.program = program_bytes.size();
        row.reference = reference_bytes.size();
        row.bound = changed_cell_bytes(previous, now);
        row.floor = changed_content_bytes(previous, now);
        reference_screen.feed(reference_bytes);
        if (changed_cells(frame_of(reference_screen), now) != 0) ++mismatched_frames;
        if (std::getenv("TMG_BENCH_DEBUG") != nullptr) {
            std::fprintf(stderr, "== %s: %d cells differ between the two screens\n", step.label.c_str(),
                         changed_cells(frame_of(reference_screen), now));
            std::fprintf(stderr, "program: %s\nncurses: %s\n", printable(program_bytes).c_str(), printable(reference_bytes).c_str());
        }
        previous = now;
        row.verdicts = targets_of(row);
        rows.push_back(row);
    }
    if (!lost) program.wait_exit(kEndWait);
    summary.max_rss_kib = program.max_rss_kib();
    if (!print) return summary;

    const char* term = std::getenv("TMG_BENCH_TERM");
    std::printf("Bytes on the wire: the tour on an 80x25 terminal (program TERM=%s%s%s, ncurses %s)\n\n",
                term != nullptr && *term != '\0' ? term : "xterm", options.scripted_answer.empty() ? "" : ", answers of ",
                options.scripted_answer.empty() ? "" : answers, kReferenceTerm);
    std::printf("%-3s %-30s %8s %8s %8s %7s  %s\n", "#", "wait point", "program", "ncurses", "bound", "ratio", "targets");
    std::size_t total_program = 0, total_reference = 0, total_bound = 0, total_floor = 0;
    int number = 0;
    bool foreground_only_missed = false;
    for (const Row& row : rows) {
        total_program += row.program;
        total_reference += row.reference;
        total_bound += row.bound;
        total_floor += row.floor;
        const double ratio = row.reference == 0 ? 0.0 : static_cast<double>(row.program) / static_cast<double>(row.reference);
        std::printf("%-3d %-30s %8zu %8zu %8zu %7.2f  %s\n", ++number, row.label.c_str(), row.program, row.reference, row.bound,
                    ratio, row.verdicts.empty() ? "met" : ("NOT met: " + row.verdicts).c_str());
        if (!row.verdicts.empty()) summary.all_met = false;
        if (row.kind == Kind::GuideKey && !row.verdicts.empty()) foreground_only_missed = true;
    }
    const double total_ratio = total_reference == 0 ? 0.0 : static_cast<double>(total_program) / static_cast<double>(total_reference);
    const bool total_met = total_ratio <= 0.8;
    if (!total_met || lost) summary.all_met = false;
    std::printf("%-3s %-30s %8zu %8zu %8zu %7.2f  %s\n", "", "total", total_program, total_reference, total_bound, total_ratio,
                total_met ? "met (<= 0.80 of ncurses)" : "NOT met: above 0.80 of ncurses");
    std::printf("    content floor %zu, program over it %.2f\n", total_floor,
                total_floor == 0 ? 0.0 : static_cast<double>(total_program) / static_cast<double>(total_floor));
    std::printf("\nbound: the UTF-8 bytes of the cells that look different from the wait point before.\n");
    std::printf("content floor: the same without the blanks, which an erase covers.\n");
    std::printf("targets: no wait point above ncurses; a typed character at most 2 bytes; a guide key at most\n"
                "1.3 times its bound; the tour at most 0.80 of ncurses.\n");
    if (foreground_only_missed)
        std::printf("Keys a and c change only a foreground, so only the letters of the line change: the bound is\n"
                    "28 or 26 bytes. Any renderer must also send the blanks between the words and a color change,\n"
                    "at least 36 or 34 bytes before a cursor move, against 36.4 or 33.8 allowed.\n");

    // What the user on a slow link waits: a serial line sends ten bits a byte (8N1).
    std::printf("\nSeconds on a slow link (10 bits a byte), screens of more than a few bytes:\n\n");
    std::printf("%-3s %-30s %9s %9s %9s %9s\n", "#", "wait point", "2400 prog", "2400 nc", "9600 prog", "9600 nc");
    const auto seconds = [](std::size_t bytes, int baud) { return static_cast<double>(bytes) * 10.0 / baud; };
    number = 0;
    for (const Row& row : rows) {
        ++number;
        if (row.program <= 2 && row.reference <= 40) continue;  // an echoed key: no wait to speak of
        std::printf("%-3d %-30s %9.2f %9.2f %9.2f %9.2f\n", number, row.label.c_str(), seconds(row.program, 2400),
                    seconds(row.reference, 2400), seconds(row.program, 9600), seconds(row.reference, 9600));
    }
    std::printf("%-3s %-30s %9.2f %9.2f %9.2f %9.2f\n", "", "the whole tour", seconds(total_program, 2400),
                seconds(total_reference, 2400), seconds(total_program, 9600), seconds(total_reference, 9600));
    if (mismatched_frames != 0)
        std::printf("WARNING: at %d wait points the screen ncurses drew differs from the program's.\n", mismatched_frames);
    if (lost) std::printf("WARNING: the tour did not finish; the figures above are partial.\n");
    std::printf("\n");
    return summary;
}

}  // namespace bench
