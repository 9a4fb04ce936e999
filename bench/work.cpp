// Work per key and at start-up: instructions counted by callgrind, start-up wall time, and
// the peak resident memory of the tour.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "support/pseudo_terminal.h"
#include "screen_checks.h"

namespace bench {

namespace {

// Guards, not targets: work that no user can feel is not worth code of its own, but a change
// that multiplies it is worth knowing of. The streamed figures have none.
constexpr long kGuideKeyFrameTarget = 20'000;
// An echo's frame compares all 25 rows with the shadow and looks at the changed one cell by
// cell (about 3,900), and the typed byte goes through the reply reader on its way to the key
// decoder over three looks at the input (about 1,350): 5,600 in all for the plain code, and a
// guard above it.
constexpr long kEchoTarget = 6'000;
constexpr long kFirstFrameTarget = 500'000;
constexpr long kRssTargetKib = 2 * 1024 + 512;
// The first frame against the time of a program that does nothing at all.
constexpr double kStartRatioTarget = 1.3;

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs `argv` with standard input from `input` (a file) and standard output on an 80 by 25
// terminal, as when keys are piped into the program at the console, and waits for its end.
// Returns how long it ran, from the start to its terminal's hang-up.
std::optional<std::chrono::nanoseconds> run_streamed(const Setup& setup, std::vector<std::string> argv, const std::string& input,
                                                     const std::string& stderr_path) {
    const std::string input_path = setup.work_dir + "/input";
    write_file(input_path, input);
    testing_support::RunOptions options = launch(std::move(argv));
    options.stdin_path = input_path;
    options.stderr_path = stderr_path;
    options.emulate = false;
    testing_support::PtyRun session(options);
    if (!session.wait_exit(std::chrono::minutes(5))) return std::nullopt;
    return session.ended() - session.started();
}

// One key typed at the terminal and what its frame shows.
struct Press {
    std::string keys;
    Condition ready;
};

std::string callgrind_out_path(const Setup& setup) { return setup.work_dir + "/callgrind.out"; }

// With TMG_BENCH_PROFILE naming a directory, every callgrind profile is kept there, numbered
// in the order of the runs, for callgrind_annotate.
void keep_profile(const std::string& out_file) {
    static int kept = 0;
    const char* dir = std::getenv("TMG_BENCH_PROFILE");
    if (dir == nullptr || *dir == '\0') return;
    std::ifstream in(out_file, std::ios::binary);
    std::ofstream out(std::string(dir) + "/callgrind." + std::to_string(++kept) + ".out", std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

long long callgrind_total(const std::string& out_file) {
    keep_profile(out_file);
    std::ifstream in(out_file);
    std::string line;
    long long summary = -1;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) summary = std::stoll(line.substr(line.find(':') + 1));
    }
    return summary;
}

// The instructions of a run in which the keys are typed at the terminal one at a time, each
// once the frame of the one before has been drawn, so that every key costs a frame. The run
// is ended by SIGTERM, the same way every time.
long long typed_instructions(const Setup& setup, const std::vector<Press>& presses) {
    if (setup.valgrind.empty()) return -1;
    const std::string out_file = callgrind_out_path(setup);
    std::remove(out_file.c_str());
    testing_support::RunOptions options =
        launch({setup.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file, setup.program});
    options.stderr_path = setup.work_dir + "/valgrind.log";
    testing_support::PtyRun session(options);
    for (const Press& press : presses) {
        session.send(press.keys);
        if (!session.wait_for_frame(press.ready, std::chrono::seconds(60))) return -1;
    }
    session.kill(SIGTERM);
    if (!session.wait_exit(std::chrono::minutes(2))) return -1;
    return callgrind_total(out_file);
}

std::vector<Press> to_first_prompt() { return {{"", disclaimer}, {"y", first_prompt}}; }

std::vector<Press> typed_guide_keys(int count) {
    std::vector<Press> presses = to_first_prompt();
    Selections sel{5, 14, 1, 12};
    presses.push_back({"5\r14\r1\r12\r", guide_shows(sel)});
    for (int i = 0; i < count; ++i) {
        const char key = "abcd"[i % 4];
        sel.step(key);
        presses.push_back({std::string(1, key), guide_shows(sel)});
    }
    return presses;
}

// `rounds` times: `length` characters typed at the first prompt, then Ctrl+U to erase them.
// The text starts at row 20, column 45, and stays clear of the window's bottom.
std::vector<Press> typed_characters(int rounds, int length) {
    std::vector<Press> presses = to_first_prompt();
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < length; ++k) {
            const int at = 44 + k;  // cells from row 20, column 1
            presses.push_back({"x", [at](const VtermScreen& s) {
                                   return s.cell(20 + at / 80, at % 80 + 1).glyph == U'x' &&
                                          cursor_at(s, 20 + (at + 1) / 80, (at + 1) % 80 + 1);
                               }});
        }
        presses.push_back({"\x15", [](const VtermScreen& s) { return cursor_at(s, 20, 45) && s.cell(20, 45).glyph == U' '; }});
    }
    return presses;
}

// The instructions callgrind counts for one streamed run; -1 when it could not be had. With
// `only`, only those inside the functions it names (a callgrind pattern) count.
long long instructions(const Setup& setup, const std::string& binary, const std::string& input, const std::string& only = "") {
    if (setup.valgrind.empty()) return -1;
    const std::string out_file = callgrind_out_path(setup);
    std::remove(out_file.c_str());
    std::vector<std::string> argv = {setup.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file};
    if (!only.empty()) argv.push_back("--toggle-collect=" + only);
    argv.push_back(binary);
    if (!run_streamed(setup, argv, input, setup.work_dir + "/valgrind.log"))
        return -1;
    return callgrind_total(out_file);
}

// The keys that take the program from the start to the mini guide: the disclaimer answered,
// the four prompts answered.
const std::string kToGuide = "y5\r14\r1\r12\r";

std::string guide_keys(int count) {
    std::string keys;
    for (int i = 0; i < count; ++i) keys += "abcd"[i % 4];
    return kToGuide + keys;
}

// `lines` rejected lines of `length` typed characters each at the first prompt: each line is
// answered with "Redo from start" and the prompt again, so the editor never leaves.
std::string typed_lines(int lines, int length) {
    std::string keys = "y";
    for (int i = 0; i < lines; ++i) keys += std::string(static_cast<std::size_t>(length), 'x') + "\r";
    return keys;
}

double median_ms(std::vector<std::chrono::nanoseconds> times) {
    if (times.empty()) return -1;
    std::sort(times.begin(), times.end());
    return std::chrono::duration<double, std::milli>(times[times.size() / 2]).count();
}

struct Figure {
    std::string name;
    std::string value;
    std::string target;
    std::string verdict;
};

std::string with_commas(long long n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

bool run_work(const Setup& setup, long tour_max_rss_kib) {
    std::vector<Figure> figures;
    bool all_met = true;
    auto judge = [&all_met](bool known, bool met) {
        if (!known) {
            all_met = false;
            return std::string("unknown");
        }
        if (!met) all_met = false;
        return std::string(verdict(met));
    };

    // Per mini-guide key: N and 2N keys, the difference over N.
    constexpr int kKeys = 2000;
    const long long guide_n = instructions(setup, setup.program, guide_keys(kKeys));
    const long long guide_2n = instructions(setup, setup.program, guide_keys(2 * kKeys));
    const bool guide_known = guide_n > 0 && guide_2n > 0;
    const long long per_key = guide_known ? (guide_2n - guide_n) / kKeys : -1;
    figures.push_back({"instructions per mini-guide key, streamed", guide_known ? with_commas(per_key) : "-", "", ""});

    // The same with a frame drawn for every key: the keys typed one at a time at the terminal.
    constexpr int kTypedKeys = 200;
    const long long frames_n = typed_instructions(setup, typed_guide_keys(kTypedKeys));
    const long long frames_2n = typed_instructions(setup, typed_guide_keys(2 * kTypedKeys));
    const bool frames_known = frames_n > 0 && frames_2n > 0;
    const long long per_frame_key = frames_known ? (frames_2n - frames_n) / kTypedKeys : -1;
    figures.push_back({"  keys typed, a frame drawn per key", frames_known ? with_commas(per_frame_key) : "-",
                       "<= " + with_commas(kGuideKeyFrameTarget), judge(frames_known, per_frame_key <= kGuideKeyFrameTarget)});

    // Per typed character: the same rejected lines, typed twice as long.
    constexpr int kLines = 30, kLength = 100;
    const long long typed_1 = instructions(setup, setup.program, typed_lines(kLines, kLength));
    const long long typed_2 = instructions(setup, setup.program, typed_lines(kLines, 2 * kLength));
    const bool typed_known = typed_1 > 0 && typed_2 > 0;
    const long long per_character = typed_known ? (typed_2 - typed_1) / (kLines * kLength) : -1;
    figures.push_back({"instructions per typed character, streamed", typed_known ? with_commas(per_character) : "-", "", ""});

    constexpr int kRounds = 4, kRun = 100;
    const long long echo_1 = typed_instructions(setup, typed_characters(kRounds, kRun));
    const long long echo_2 = typed_instructions(setup, typed_characters(kRounds, 2 * kRun));
    const bool echo_known = echo_1 > 0 && echo_2 > 0;
    const long long per_echo = echo_known ? (echo_2 - echo_1) / (kRounds * kRun) : -1;
    figures.push_back({"  typed, echoed frame by frame", echo_known ? with_commas(per_echo) : "-",
                       "<= " + with_commas(kEchoTarget), judge(echo_known, per_echo <= kEchoTarget)});

    // Start-up: the title screen drawn once and the program gone (its input is empty).
    const long long start_program = instructions(setup, setup.program, "");
    const long long start_true = instructions(setup, "/bin/true", "");
    char buffer[64];
    const bool start_known = start_program > 0 && start_true > 0;
    std::snprintf(buffer, sizeof buffer, "%.1f x", start_known ? static_cast<double>(start_program) / static_cast<double>(start_true) : -1.0);
    figures.push_back({"instructions at start-up (title drawn)", start_program > 0 ? with_commas(start_program) : "-", "", ""});
    figures.push_back({"  /bin/true run the same way", start_true > 0 ? with_commas(start_true) : "-", "", ""});
    figures.push_back({"  program over /bin/true", start_known ? buffer : "-", "", ""});
    // The run's one frame, the title screen, counted alone: the renderer's whole frame.
    const long long first_frame = instructions(setup, setup.program, "", "*Renderer::draw*");
    figures.push_back({"  the first frame alone (the title)", first_frame > 0 ? with_commas(first_frame) : "-", "<= " + with_commas(kFirstFrameTarget),
                       judge(first_frame > 0, first_frame <= kFirstFrameTarget)});

    // The runs of the two alternate, so that a change in the machine's load meets both alike.
    constexpr int kRuns = 101;
    std::vector<std::chrono::nanoseconds> program_times, true_times;
    for (int i = 0; i < kRuns; ++i) {
        if (auto t = run_streamed(setup, {setup.program}, "", "/dev/null")) program_times.push_back(*t);
        if (auto t = run_streamed(setup, {"/bin/true"}, "", "/dev/null")) true_times.push_back(*t);
    }
    const double program_ms = median_ms(program_times), true_ms = median_ms(true_times);
    const bool times_known = program_ms > 0 && true_ms > 0;
    const double start_ratio = times_known ? program_ms / true_ms : -1;
    std::snprintf(buffer, sizeof buffer, "%.2f ms", program_ms);
    figures.push_back({"wall time at start-up (median of " + std::to_string(kRuns) + ")", buffer, "", ""});
    std::snprintf(buffer, sizeof buffer, "%.2f ms", true_ms);
    figures.push_back({"  /bin/true run the same way", buffer, "", ""});
    std::snprintf(buffer, sizeof buffer, "%.2f x", start_ratio);
    char target[32];
    std::snprintf(target, sizeof target, "<= %.2f x", kStartRatioTarget);
    figures.push_back({"  program over /bin/true", times_known ? buffer : "-", target, judge(times_known, start_ratio <= kStartRatioTarget)});

    const bool rss_known = tour_max_rss_kib > 0;
    std::snprintf(buffer, sizeof buffer, "%.2f MiB", static_cast<double>(tour_max_rss_kib) / 1024.0);
    std::snprintf(target, sizeof target, "<= %.2f MiB", static_cast<double>(kRssTargetKib) / 1024.0);
    figures.push_back({"peak resident memory of the tour", rss_known ? buffer : "-", target,
                       judge(rss_known, tour_max_rss_kib <= kRssTargetKib)});

    std::printf("Work per key and at start-up (instructions counted by callgrind, the screen an 80x25 terminal).\n"
                "Streamed: the keys come from a file and the screen is drawn once, at the end. Typed: the keys\n"
                "come one at a time at the terminal, each once the frame of the one before is drawn. A figure\n"
                "per key is the difference of two runs, N and 2N keys, over N, so the start-up drops out.\n\n");
    std::printf("%-40s %14s %12s  %s\n", "figure", "value", "target", "");
    for (const Figure& f : figures) std::printf("%-40s %14s %12s  %s\n", f.name.c_str(), f.value.c_str(), f.target.c_str(), f.verdict.c_str());
    if (setup.valgrind.empty()) std::printf("\nvalgrind was not found: no instruction counts.\n");
    std::printf("\n");
    return all_met;
}

}  // namespace bench
