// Stream mode: keys from a file, standard output not a terminal. How fast the texts go out
// into /dev/null and into a pipe, in how many write calls, and the instructions per key;
// beside `cat` of the same bytes, measured in the same run, and beside an earlier build of
// the program when TMG_BENCH_BEFORE names one.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/process_state.h"
#include "bench.h"

extern char** environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// At least this much output into /dev/null per second, and one write call per 64 KiB.
constexpr double kMegabytesPerSecondTarget = 1000;
constexpr double kMegabyte = 1e6;
constexpr double kPieceBytes = 64 * 1024;

// The keys of `rounds` rounds of the whole loop: four numbers, the sample menu, back to the
// guide, another menu; at the end no more menus and the closing screen's key.
std::string loop_keys(int rounds) {
    std::string keys = "y";
    for (int i = 0; i < rounds; ++i) keys += std::string("7\r0\r6\r9\rsyq") + (i + 1 < rounds ? "y" : "n");
    return keys + "x";
}

struct Run {
    bool ran = false;
    double seconds = 0;
    long long bytes = 0;        // what came out (into a pipe: what was read)
    long long write_calls = -1;  // from /proc, -1 when unknown
};


// Runs `argv` with standard input from `input_path` and standard output into /dev/null, or
// into a pipe that is read here in 64 KiB reads; standard error into /dev/null.
Run run_once(const std::vector<std::string>& argv, const std::string& input_path, bool into_pipe) {
    Run run;
    int pipe_fds[2] = {-1, -1};
    if (into_pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path.c_str(), O_RDONLY, 0);
    if (into_pipe) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (into_pipe) ::close(pipe_fds[1]);
    if (spawned != 0) {
        if (into_pipe) ::close(pipe_fds[0]);
        return run;
    }
    if (into_pipe) {
        static char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n > 0) {
                run.bytes += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        ::close(pipe_fds[0]);
    }
    // Ended, and not yet collected, so that its counts can still be read.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.write_calls = testing_support::write_calls(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The fastest of a few runs: the machine is shared, and the least disturbed run is the one
// that says what the program costs.
Run best_of(int runs, const std::vector<std::string>& argv, const std::string& input_path, bool into_pipe) {
    Run best;
    for (int i = 0; i < runs; ++i) {
        const Run run = run_once(argv, input_path, into_pipe);
        if (!run.ran) return run;
        if (!best.ran || run.seconds < best.seconds) best = run;
    }
    return best;
}

long long file_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : -1;
}

// Instructions of one run under callgrind, standard output into /dev/null; -1 when unknown.
long long instructions(const Setup& setup, const std::string& program, const std::string& input_path) {
    if (setup.valgrind.empty()) return -1;
    const std::string out_file = setup.work_dir + "/callgrind.stream.out";
    std::remove(out_file.c_str());
    if (!run_once({setup.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file, program}, input_path, false).ran)
        return -1;
    std::ifstream in(out_file);
    std::string line;
    long long total = -1;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

struct Figures {
    bool known = false;
    double null_mb_s = 0, pipe_mb_s = 0;
    double writes_per_mb = -1;
    long long write_calls = -1;
    long long per_key = -1;
};

Figures measure(const Setup& setup, const std::string& program, const std::string& keys_path, long long output_bytes,
                int runs, const std::string& small_keys_path, const std::string& large_keys_path, long long key_difference) {
    Figures f;
    const Run null_run = best_of(runs, {program}, keys_path, false);
    const Run pipe_run = best_of(runs, {program}, keys_path, true);
    if (!null_run.ran || !pipe_run.ran || pipe_run.bytes != output_bytes) return f;
    f.known = true;
    f.null_mb_s = static_cast<double>(output_bytes) / kMegabyte / null_run.seconds;
    f.pipe_mb_s = static_cast<double>(output_bytes) / kMegabyte / pipe_run.seconds;
    f.write_calls = null_run.write_calls;
    if (null_run.write_calls >= 0) f.writes_per_mb = static_cast<double>(null_run.write_calls) / (static_cast<double>(output_bytes) / kMegabyte);
    if (!small_keys_path.empty()) {
        const long long small = instructions(setup, program, small_keys_path);
        const long long large = instructions(setup, program, large_keys_path);
        if (small > 0 && large > 0) f.per_key = (large - small) / key_difference;
    }
    return f;
}

// A ratio with the digits that matter at its size.
std::string ratio(double value) {
    if (value < 0) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, value >= 100 ? "%.0f" : value >= 1 ? "%.2f" : "%.4f", value);
    return buffer;
}

std::string number(double value, const char* format) {
    if (value < 0) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

bool run_stream(const Setup& setup) {
    constexpr int kRounds = 50'000, kRuns = 5;
    const std::string keys_path = setup.work_dir + "/loop.keys";
    const std::string output_path = setup.work_dir + "/loop.out";
    std::ofstream(keys_path, std::ios::binary | std::ios::trunc) << loop_keys(kRounds);
    // The program's output once, kept in a file for the reference to send.
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, keys_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* args[] = {const_cast<char*>(setup.program.c_str()), nullptr};
        pid_t pid = -1;
        int status = 0;
        if (::posix_spawn(&pid, args[0], &actions, nullptr, args, environ) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    const long long output_bytes = file_size(output_path);
    if (output_bytes <= 0) throw std::runtime_error("the stream run wrote nothing");

    // Instructions per key: N and 2N rounds, the difference over the keys between them.
    constexpr int kKeyRounds = 1000;
    const std::string small_path = setup.work_dir + "/small.keys", large_path = setup.work_dir + "/large.keys";
    std::ofstream(small_path, std::ios::binary | std::ios::trunc) << loop_keys(kKeyRounds);
    std::ofstream(large_path, std::ios::binary | std::ios::trunc) << loop_keys(2 * kKeyRounds);
    const long long key_difference = static_cast<long long>(loop_keys(2 * kKeyRounds).size() - loop_keys(kKeyRounds).size());

    const Figures program = measure(setup, setup.program, keys_path, output_bytes, kRuns, small_path, large_path, key_difference);
    const Figures cat = measure(setup, "cat", output_path, output_bytes, kRuns, "", "", 1);
    Figures before;
    const char* before_program = std::getenv("TMG_BENCH_BEFORE");
    const bool with_before = before_program != nullptr && *before_program != '\0';
    if (with_before) before = measure(setup, before_program, keys_path, output_bytes, 1, small_path, large_path, key_difference);

    const bool null_met = program.known && program.null_mb_s >= kMegabytesPerSecondTarget;
    const double writes_target = kMegabyte / kPieceBytes;
    // The last piece is a part of one.
    const long long pieces = (output_bytes + static_cast<long long>(kPieceBytes) - 1) / static_cast<long long>(kPieceBytes);
    const bool writes_met = program.known && program.write_calls >= 0 && program.write_calls <= pieces;

    std::printf("Stream mode: %d rounds of the whole loop from a key file (%zu bytes), %lld bytes of output.\n"
                "MB/s are of output, the fastest of %d runs; cat sends the same bytes from a file, in the\n"
                "same run. Write calls from /proc/<pid>/io.\n\n",
                kRounds, loop_keys(kRounds).size(), output_bytes, kRuns);
    std::printf("%-36s %10s %10s %8s", "figure", "program", "cat", "ratio");
    if (with_before) std::printf(" %10s %8s", "before", "ratio");
    std::printf(" %14s\n", "target");
    auto row = [&](const char* name, double p, double c, double b, const char* format, const std::string& target) {
        std::printf("%-36s %10s %10s %8s", name, number(p, format).c_str(), number(c, format).c_str(),
                    ratio(p >= 0 && c > 0 ? p / c : -1).c_str());
        if (with_before) std::printf(" %10s %8s", number(b, format).c_str(), ratio(b > 0 && c > 0 ? b / c : -1).c_str());
        std::printf(" %14s\n", target.c_str());
    };
    row("output into /dev/null, MB/s", program.known ? program.null_mb_s : -1, cat.known ? cat.null_mb_s : -1,
        before.known ? before.null_mb_s : -1, "%.0f", std::string(">= 1000  ") + verdict(null_met));
    row("output into a pipe, MB/s", program.known ? program.pipe_mb_s : -1, cat.known ? cat.pipe_mb_s : -1,
        before.known ? before.pipe_mb_s : -1, "%.0f", "");
    row("write calls per MB of output", program.writes_per_mb, cat.writes_per_mb, before.writes_per_mb, "%.2f",
        number(writes_target, "<= %.2f  ") + verdict(writes_met));
    std::printf("%-36s %10s", "instructions per key streamed", program.per_key >= 0 ? std::to_string(program.per_key).c_str() : "-");
    if (with_before) std::printf(" %10s %8s %10s", "", "", before.per_key >= 0 ? std::to_string(before.per_key).c_str() : "-");
    std::printf("\n\n");
    return null_met && writes_met;
}

}  // namespace bench
