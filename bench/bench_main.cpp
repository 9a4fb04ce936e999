// The bench: bytes on the wire, work per key, start-up. Prints its tables, which say which
// targets are met, and exits 0 when it ran, 2 when it could not.
//
//   tmg_bench PROGRAM LAUNCHER [wire|work|stream]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench.h"
#include "frame.h"

namespace bench {

// Nothing is inherited wholesale: of the bench's own variables just PATH and HOME pass through,
// and each is left out when unset. A TMG_BENCH_TERM that is unset or empty gives TERM=xterm.
std::vector<std::string> program_environment() {
    // TMG_BENCH_TERM names another terminal for the program, to compare what it sends to a
    // terminal that repeats glyphs and to one that does not.
    const char* term = std::getenv("TMG_BENCH_TERM");
    std::vector<std::string> environment = {std::string("TERM=") + (term != nullptr && *term != '\0' ? term : "xterm"),
                                            "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
    return environment;
}

// Splits argv into the binary and the rest: {"prog", "-x"} gives binary "prog" and arguments
// {"-x"}. The vector must not be empty; at(0) throws std::out_of_range for that before begin() + 1
// could step past the end.
testing_support::RunOptions launch(std::vector<std::string> argv) {
    testing_support::RunOptions options;
    options.rows = kRows;
    options.columns = kColumns;
    options.binary = argv.at(0);
    options.arguments.assign(argv.begin() + 1, argv.end());
    options.whole_environment = program_environment();
    return options;
}

namespace {

// Tries the PATH directories from left to right and returns the first candidate that access()
// reports as executable, or an empty string, which Setup takes as not found. An empty entry in
// front of a colon stands for the current directory, so ":/bin" tries "./name" first and
// "/bin/name" second.
std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // For the last entry colon is npos, and substr then takes the whole remainder.
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM LAUNCHER [wire|work|stream]\n", argv[0]);
        return 2;
    }
    const std::string only = argc > 3 ? argv[3] : "";
    bench::Setup setup;
    // Made absolute so that both paths still hold if they are used from another working directory.
    setup.program = std::filesystem::absolute(argv[1]).string();
    setup.launcher = std::filesystem::absolute(argv[2]).string();
    setup.valgrind = bench::find_in_path("valgrind");
    std::string scratch = (std::filesystem::temp_directory_path() / "tmg-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer; afterwards scratch holds the real name.
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    setup.work_dir = scratch;
    int status = 0;
    try {
        bench::WireSummary wire;
        bool all_met = true;
        if (only.empty() || only == "wire") {
            wire = bench::run_wire(setup);
            all_met = wire.all_met;
        }
        if (only.empty() || only == "work") {
            // A negative peak means the tour has not been measured, as when "work" is asked for
            // alone. The tour is then run without its table, just for the memory figure, and its
            // verdict is not counted.
            if (wire.max_rss_kib < 0) wire.max_rss_kib = bench::run_wire(setup, false).max_rss_kib;
            // The call stands before all_met so that && cannot skip it: a target missed earlier
            // must not keep this table from being printed.
            all_met = bench::run_work(setup, wire.max_rss_kib) && all_met;
        }
        if (only.empty() || only == "stream") all_met = bench::run_stream(setup) && all_met;
        std::printf("%s\n", all_met ? "Every target is met." : "Some targets are NOT met: see the tables.");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        status = 2;
    }
    // Reached after a caught exception too, so the scratch directory goes whether or not the
    // measurements finished.
    std::filesystem::remove_all(setup.work_dir);
    return status;
}
