// What the real-terminal walks outside X have in common beside the judging: which cases
// REALTERM_TERMINALS picks, the end of the processes a case started, and the report of a walk.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "screen_judge.h"

namespace realterm {

inline std::string env_or(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// Why the case `name` of `family` is not run (REALTERM_TERMINALS names neither it, its family
// nor "all"; none of them run when it is unset), or nothing.
inline std::optional<std::string> not_selected(const std::string& name, const std::string& family) {
    const std::string list = "," + env_or("REALTERM_TERMINALS", "") + ",";
    if (list == ",all," || list.find("," + name + ",") != std::string::npos ||
        list.find("," + family + ",") != std::string::npos)
        return std::nullopt;
    return name + " is not in REALTERM_TERMINALS (" + env_or("REALTERM_TERMINALS", "") + ")";
}

// Waits up to ten seconds for the process to end by itself, then kills its whole group.
inline void end_group(pid_t pid) {
    if (pid <= 0) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, nullptr, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);  // whatever it left behind
}

// Where a stop's picture is kept in the run's folder.
inline std::string picture_file(const std::filesystem::path& dir, const std::string& stop) {
    std::string name = stop;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    return (dir / (name + ".ppm")).string();
}

// Walks the screens in `terminal`, keeps each stop's picture in `dir` and fails the test at
// every stop that was not right; prints how each went and how long it took.
inline void expect_every_stop_right(const std::string& name, RealScreen& terminal, const Reference& reference,
                                    Tolerance tolerance, const std::filesystem::path& dir) {
    const auto results = walk_and_judge(terminal, reference, tolerance, [&](const std::string& stop, const Look& look) {
        write_ppm(look.image, picture_file(dir, stop));
    });
    for (const StopResult& r : results) {
        std::cout << name << ": " << r.stop << ": " << (r.failure.empty() ? "right" : "WRONG") << " (" << r.seconds
                  << " s)\n";
        EXPECT_EQ(r.failure, "") << name << " at the " << r.stop << " (picture: " << picture_file(dir, r.stop) << ")";
    }
    const auto stops = std::count_if(walk_steps().begin(), walk_steps().end(), [](const WalkStep& s) { return !s.stop.empty(); });
    EXPECT_EQ(results.size(), static_cast<std::size_t>(stops) + 1) << "the walk stopped early";
}

}  // namespace realterm
