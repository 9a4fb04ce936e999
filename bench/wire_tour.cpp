// Bytes on the wire: the real program through a fixed tour of every screen, each frame
// beside what ncurses sends to draw the same screen and beside the least any renderer could.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "terminal/capabilities.h"
#include "ncurses_reference.h"
#include "support/pseudo_terminal.h"
#include "support/recorded_answers.h"
#include "screen_checks.h"

namespace bench {

namespace {

// ncurses needs a terminfo entry with 16 colors; xterm's own has 8. The program sends the
// same bytes for both names.
constexpr const char* kReferenceTerm = "xterm-16color";

// Limits for one wait point and for the program's exit; running past either ends the tour as lost.
constexpr std::chrono::seconds kStepWait{20};
constexpr std::chrono::seconds kEndWait{60};

// The kind selects the targets in targets_of and the way run_wire waits. Echo and GuideKey carry a
// limit of their own, End waits for the exit instead of a frame, and Screen and Enter are held to
// the comparison with ncurses alone.
enum class Kind { Screen, Echo, Enter, GuideKey, End };

// `keys` is sent first, then `ready` is awaited on the emulated screen. `ready` is null for the
// End step, which has no frame to wait for.
struct Step {
    std::string label;
    std::string keys;
    Kind kind;
    Condition ready;
};

// Types `text` at a prompt whose typed text starts at (row, column).
void type_at(std::vector<Step>& steps, int row, int column, const std::string& text) {
    // One step per character, so that each echo is measured alone. The condition wants both the
    // glyph and the cursor one column past it: for "14" at column 45, the first step waits for '1'
    // at 45 with the cursor at 46, the second for '4' at 46 with the cursor at 47. The lambda
    // captures by value because it runs long after this loop has ended.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = column + static_cast<int>(i);
        const char32_t glyph = static_cast<unsigned char>(text[i]);
        steps.push_back({"typed '" + text.substr(i, 1) + "'", text.substr(i, 1), Kind::Echo,
                         [row, c, glyph](const VtermScreen& s) { return s.cell(row, c).glyph == glyph && cursor_at(s, row, c + 1); }});
    }
}

// The prompts passed in are 44 characters wide, so an empty answer line has its cursor at column
// 45. Waiting for the cursor as well as the text keeps the step from being taken as finished while
// the prompt is still being drawn.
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
    // No Enter follows the fourth answer here: it leads to the mini guide rather than to another
    // prompt, so the caller adds that step with its own condition.
    type_at(steps, 23, 45, answers[3]);
}

// The steps form one continuous session: each one's keys make sense only on the screen the step
// before has left, so inserting, removing or reordering steps means checking the conditions after
// them.
std::vector<Step> tour() {
    std::vector<Step> steps;
    // No keys are sent here; the step measures what the program draws by itself at its start.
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
    // The rejected line was typed on row 22, so the message lands on row 23 and the repeated
    // prompt on row 24, the row the next answer must be typed on.
    steps.push_back({"Enter: Redo from start", "\r", Kind::Enter, [](const VtermScreen& s) {
                         return row_has(s, 23, "Redo from start") && row_has(s, 24, " SELECT MENU BACKGROUND") && cursor_at(s, 24, 45);
                     }});
    type_at(steps, 24, 45, "1");
    // The prompt for the fourth answer needs a row below 24, so the window moves up by one: the
    // third prompt goes from row 24 to row 23 and the fourth takes row 24, which is why the next
    // answer is typed on row 24 again.
    steps.push_back({"Enter: 4th prompt (scrolls)", "\r", Kind::Enter, [](const VtermScreen& s) {
                         return row_has(s, 23, " SELECT MENU BACKGROUND") && row_has(s, 24, " SELECT MENU FOREGROUND") && cursor_at(s, 24, 45);
                     }});
    type_at(steps, 24, 45, "12");

    // Mirrors the selections the program should now hold: the four accepted answers, without the
    // rejected "abc". It has to be stepped along with every guide key sent, or the later
    // conditions would wait for a screen that does not come.
    Selections sel{5, 14, 1, 12};
    steps.push_back({"Enter: mini guide", "\r", Kind::Screen, guide_shows(sel)});
    for (char key : std::string("abcdabcdab")) {
        // Stepped before the condition is built, so that the step waits for the guide as it looks
        // after the key and not before it.
        sel.step(key);
        steps.push_back({std::string("guide key ") + key, std::string(1, key), Kind::GuideKey, guide_shows(sel)});
    }
    steps.push_back({"s: sample menu", "s", Kind::Screen, [](const VtermScreen& s) {
                         return row_has(s, 11, "THE ANSI NUMBERS FOR THIS MENU CONFIGURATION ARE:") &&
                                row_has(s, 12, "RETURN TO MINI COLOR GUIDE <Y/N?>");
                     }});
    // The visit to the sample menu changes no selection, so the guide must come back exactly as
    // the ten keys left it.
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

// One wait point's byte counts. `bound` and `floor` are measured against the wait point before;
// `program` and `reference` are what the two renderers sent to get from there to here.
struct Row {
    std::string label;
    Kind kind;
    std::size_t program = 0, reference = 0, bound = 0, floor = 0;
    std::string verdicts;  // empty: all met
};

// `against_ncurses`: the program erases in the background as ncurses does (see erases_as_ncurses).
std::string targets_of(const Row& row, bool against_ncurses) {
    std::string missed;
    auto miss = [&missed](const char* what) {
        if (!missed.empty()) missed += ", ";
        missed += what;
    };
    if (against_ncurses && row.program > row.reference) miss("worse than ncurses");
    if (row.kind == Kind::Echo && row.program > 2) miss("echo > 2 bytes");
    if (row.kind == Kind::GuideKey && static_cast<double>(row.program) > 1.3 * static_cast<double>(row.bound)) miss("> 1.3 x bound");
    return missed;
}

// Control bytes as \xNN, for looking at what was sent.
std::string printable(const std::string& bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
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

// A terminal the tour runs on: the environment it gives the program, and how it answers.
struct TourTerminal {
    std::string label;
    std::vector<std::string> environment;  // TERM and the rest
    const testing_support::RecordedTerminal* answers = nullptr;  // none: DA1 alone
};

// Whether the program erases in the current background there (bce), as ncurses does from its
// terminfo entry: the program's own decision, from the same environment and answers. Where
// the terminal did not say it has bce, the program writes the blanks that ncurses erases, and
// a comparison with ncurses measures only that.
bool erases_as_ncurses(const TourTerminal& terminal) {
    terminal::TerminalEnvironment environment;
    for (const std::string& entry : terminal.environment) {
        const std::string_view text = entry;
        const std::string_view name = text.substr(0, text.find('=')), value = text.substr(text.find('=') + 1);
        if (name == "TERM") environment.term = value;
        if (name == "COLORTERM") environment.colorterm = value;
        if (name == "TERM_PROGRAM") environment.term_program = value;
        if (name == "VTE_VERSION") environment.vte = true;
    }
    terminal::ReplyReader replies;
    const terminal::ReplyReader::TimePoint asked{};
    replies.expect(terminal::ProbePlan{}, asked);
    if (terminal.answers != nullptr) replies.feed(terminal.answers->replies, asked);
    return terminal::decide_capabilities(replies.answers(), environment).renderer.erase_in_background;
}

// The environment of a recorded terminal: the bench's own, with the terminal's TERM and the
// variables it sets itself.
std::vector<std::string> environment_of(const testing_support::RecordedTerminal& t) {
    std::vector<std::string> environment = program_environment();
    for (std::string& entry : environment)
        if (entry.starts_with("TERM=")) entry = "TERM=" + t.term;
    if (!t.colorterm.empty()) environment.push_back("COLORTERM=" + t.colorterm);
    if (!t.term_program.empty()) environment.push_back("TERM_PROGRAM=" + t.term_program);
    if (t.vte) environment.push_back("VTE_VERSION=7006");
    return environment;
}

const testing_support::RecordedTerminal* recording(std::string_view name_start) {
    static const std::vector<testing_support::RecordedTerminal> recorded = testing_support::recorded_terminals();
    for (const auto& t : recorded)
        if (std::string_view(t.name).starts_with(name_start)) return &t;
    return nullptr;
}

// What the tour ran on at each wait point.
struct TourRun {
    bool against_ncurses = true;  // the program erases as ncurses does: their bytes compare
    std::vector<Row> rows;
    int mismatched_frames = 0;
    bool lost = false;
    long max_rss_kib = -1;
    std::size_t total(std::size_t Row::*figure) const {
        std::size_t sum = 0;
        for (const Row& row : rows) sum += row.*figure;
        return sum;
    }
};

// Takes the program to the next wait point of `step`; ncurses draws the screen it shows.
bool reach(testing_support::PtyRun& program, const Step& step, NcursesReference& reference, std::string& reference_bytes) {
    if (step.kind == Kind::End) {
        if (!program.wait_exit(kEndWait)) return false;
        reference_bytes = reference.draw(frame_of(program.screen()));
        reference_bytes += reference.finish();
        return true;
    }
    if (!program.wait_for_frame(step.ready, kStepWait)) {
        std::fprintf(stderr, "The tour lost its way at \"%s\". The screen shows:\n", step.label.c_str());
        for (int r = 1; r <= kRows; ++r) std::fprintf(stderr, "  |%s|\n", program.screen().row_text(r).c_str());
        return false;
    }
    reference_bytes = reference.draw(frame_of(program.screen()));
    return true;
}

TourRun run_tour(const Setup& setup, const TourTerminal& terminal) {
    const bool against_ncurses = erases_as_ncurses(terminal);
    testing_support::RunOptions options = launch({setup.program});
    options.launcher = setup.launcher;
    options.whole_environment = terminal.environment;
    if (terminal.answers != nullptr) {
        options.answers = testing_support::Answers::Scripted;
        options.scripted_answer = {terminal.answers->replies};
    }
    testing_support::PtyRun program(options);
    NcursesReference reference(kReferenceTerm);
    // What ncurses's bytes draw, to check that it drew the same. ncurses switches to the
    // alternate screen and back at its end; the program draws on the one screen: both are
    // compared on one screen.
    VtermScreen reference_screen(kRows, kColumns, false);

    TourRun run;
    run.against_ncurses = against_ncurses;
    Frame previous;  // a terminal starts blank
    for (const Step& step : tour()) {
        program.send(step.keys);
        std::string reference_bytes;
        if (!reach(program, step, reference, reference_bytes)) {
            run.lost = true;
            break;
        }
        Row row;
        row.label = step.label;
        row.kind = step.kind;
        const Frame now = frame_of(program.screen());
        const std::string program_bytes = program.take_output();
        row.program = program_bytes.size();
        row.reference = reference_bytes.size();
        row.bound = changed_cell_bytes(previous, now);
        row.floor = changed_content_bytes(previous, now);
        reference_screen.feed(reference_bytes);
        const int differing = changed_cells(frame_of(reference_screen), now);
        if (differing != 0) ++run.mismatched_frames;
        if (std::getenv("TMG_BENCH_DEBUG") != nullptr) {
            std::fprintf(stderr, "== %s: %d cells differ between the two screens\n", step.label.c_str(), differing);
            std::fprintf(stderr, "program: %s\nncurses: %s\n", printable(program_bytes).c_str(), printable(reference_bytes).c_str());
        }
        previous = now;
        row.verdicts = targets_of(row, against_ncurses);
        run.rows.push_back(row);
    }
    if (!run.lost) program.wait_exit(kEndWait);
    run.max_rss_kib = program.max_rss_kib();
    return run;
}

double over(std::size_t a, std::size_t b) { return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b); }

// The terminal of TMG_BENCH_TERM (xterm when not set), answering as the recording that
// TMG_BENCH_ANSWERS begins (xterm: xterm 379), or with DA1 alone.
TourTerminal terminal_from_environment() {
    TourTerminal terminal;
    terminal.environment = program_environment();
    const char* term = std::getenv("TMG_BENCH_TERM");
    terminal.label = std::string("program TERM=") + (term != nullptr && *term != '\0' ? term : "xterm");
    const char* answers = std::getenv("TMG_BENCH_ANSWERS");
    if (answers != nullptr && *answers != '\0') terminal.answers = recording(answers);
    if (terminal.answers != nullptr) terminal.label += std::string(", answers of ") + terminal.answers->name;
    return terminal;
}

// The table of every wait point.
bool print_wait_points(const TourTerminal& terminal, const TourRun& run) {
    std::printf("Bytes on the wire: the tour on an 80x25 terminal (%s, ncurses %s)\n\n", terminal.label.c_str(), kReferenceTerm);
    std::printf("%-3s %-30s %8s %8s %8s %7s  %s\n", "#", "wait point", "program", "ncurses", "bound", "ratio", "targets");
    int number = 0;
    bool all_met = true, foreground_only_missed = false;
    for (const Row& row : run.rows) {
        std::printf("%-3d %-30s %8zu %8zu %8zu %7.2f  %s\n", ++number, row.label.c_str(), row.program, row.reference, row.bound,
                    over(row.program, row.reference), row.verdicts.empty() ? "met" : ("NOT met: " + row.verdicts).c_str());
        if (!row.verdicts.empty()) all_met = false;
        if (row.kind == Kind::GuideKey && !row.verdicts.empty()) foreground_only_missed = true;
    }
    const std::size_t total_program = run.total(&Row::program), total_reference = run.total(&Row::reference);
    const double total_ratio = over(total_program, total_reference);
    const bool total_met = !run.against_ncurses || total_ratio <= 0.8;
    if (!total_met || run.lost) all_met = false;
    const char* total_verdict = !run.against_ncurses ? "not compared: no bce known (see below)"
                                : total_met          ? "met (<= 0.80 of ncurses)"
                                                     : "NOT met: above 0.80 of ncurses";
    std::printf("%-3s %-30s %8zu %8zu %8zu %7.2f  %s\n", "", "total", total_program, total_reference, run.total(&Row::bound),
                total_ratio, total_verdict);
    std::printf("    content floor %zu, program over it %.2f\n", run.total(&Row::floor), over(total_program, run.total(&Row::floor)));
    std::printf("\nbound: the UTF-8 bytes of the cells that look different from the wait point before.\n");
    std::printf("content floor: the same without the blanks, which an erase covers.\n");
    std::printf("targets: no wait point above ncurses; a typed character at most 2 bytes; a guide key at most\n"
                "1.3 times its bound; the tour at most 0.80 of ncurses.\n");
    if (!run.against_ncurses)
        std::printf("This terminal did not say it erases in the current background (bce), so the program writes\n"
                    "every blank that ncurses, whose terminfo entry promises bce, erases: the two are not compared.\n");
    if (foreground_only_missed)
        std::printf("Keys a and c change only a foreground, so only the letters of the line change: the bound is\n"
                    "28 or 26 bytes. Any renderer must also send the blanks between the words and a color change,\n"
                    "at least 36 or 34 bytes before a cursor move, against 36.4 or 33.8 allowed.\n");
    return all_met;
}

// What the user on a slow link waits: a serial line sends ten bits a byte (8N1).
void print_slow_link(const TourRun& run) {
    std::printf("\nSeconds on a slow link (10 bits a byte), screens of more than a few bytes:\n\n");
    std::printf("%-3s %-30s %9s %9s %9s %9s\n", "#", "wait point", "2400 prog", "2400 nc", "9600 prog", "9600 nc");
    const auto seconds = [](std::size_t bytes, int baud) { return static_cast<double>(bytes) * 10.0 / baud; };
    int number = 0;
    for (const Row& row : run.rows) {
        ++number;
        if (row.program <= 2 && row.reference <= 40) continue;  // an echoed key: no wait to speak of
        std::printf("%-3d %-30s %9.2f %9.2f %9.2f %9.2f\n", number, row.label.c_str(), seconds(row.program, 2400),
                    seconds(row.reference, 2400), seconds(row.program, 9600), seconds(row.reference, 9600));
    }
    const std::size_t total_program = run.total(&Row::program), total_reference = run.total(&Row::reference);
    std::printf("%-3s %-30s %9.2f %9.2f %9.2f %9.2f\n", "", "the whole tour", seconds(total_program, 2400),
                seconds(total_reference, 2400), seconds(total_program, 9600), seconds(total_reference, 9600));
}

void print_warnings(const TourRun& run) {
    if (run.mismatched_frames != 0)
        std::printf("WARNING: at %d wait points the screen ncurses drew differs from the program's.\n", run.mismatched_frames);
    if (run.lost) std::printf("WARNING: the tour did not finish; the figures above are partial.\n");
}

// The tour's bytes on xterm 379 with its own answers before the table of terminals decided
// them, and how far above them it may go.
constexpr std::size_t kXtermTourBefore = 7980;
constexpr double kXtermTourAllowance = 1.05;

// The tour on three terminals: xterm with its answers, the row a terminal gets that says
// nothing of itself, and one that repeats every glyph. False when the xterm target is not met.
bool print_terminal_rows(const Setup& setup) {
    std::vector<TourTerminal> terminals;
    if (const auto* xterm = recording("xterm 379")) terminals.push_back({"xterm 379, its answers", environment_of(*xterm), xterm});
    terminals.push_back({"the safe row: TERM=xterm, DA1 only", program_environment(), nullptr});
    if (const auto* vte = recording("xfce4-terminal"))
        terminals.push_back({"VTE (xfce4-terminal), its answers", environment_of(*vte), vte});
    std::printf("The tour on three terminals (ncurses %s, which assumes bce from its terminfo):\n\n", kReferenceTerm);
    std::printf("%-36s %8s %8s %8s %11s  %s\n", "terminal", "program", "ncurses", "floor", "over floor", "target");
    bool met = true;
    std::vector<TourRun> runs;
    for (const TourTerminal& terminal : terminals) {
        const TourRun run = run_tour(setup, terminal);
        const std::size_t program = run.total(&Row::program), floor = run.total(&Row::floor);
        std::string target;
        if (terminal.answers != nullptr && std::string_view(terminal.answers->name) == "xterm 379") {
            const auto most = static_cast<std::size_t>(static_cast<double>(kXtermTourBefore) * kXtermTourAllowance);
            const bool ok = !run.lost && program <= most;
            met = met && ok;
            target = std::string(verdict(ok)) + " (at most " + std::to_string(most) + ", " + std::to_string(kXtermTourBefore) +
                     " before)";
        }
        std::printf("%-36s %8zu %8zu %8zu %11.2f  %s\n", terminal.label.c_str(), program, run.total(&Row::reference), floor,
                    over(program, floor), target.c_str());
        runs.push_back(run);
    }
    std::printf("\nfloor: the content floor of the tour; below 1.00 only by REP.\n");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].mismatched_frames == 0 && !runs[i].lost) continue;
        std::printf("%s:\n", terminals[i].label.c_str());
        print_warnings(runs[i]);
    }
    std::printf("\n");
    return met;
}

}  // namespace

WireSummary run_wire(const Setup& setup, bool print) {
    const TourTerminal terminal = terminal_from_environment();
    const TourRun run = run_tour(setup, terminal);
    WireSummary summary;
    summary.max_rss_kib = run.max_rss_kib;
    if (!print) return summary;
    summary.all_met = print_wait_points(terminal, run);
    print_slow_link(run);
    print_warnings(run);
    std::printf("\n");
    summary.all_met = print_terminal_rows(setup) && summary.all_met;
    return summary;
}

}  // namespace bench
