// The answers a terminal gave realterm_probe, by query, as the probe writes them down and as
// tests/realterm/answers/ keeps them for the tests that replay them: the timings, which differ
// from run to run, left out.
#pragma once

#include <algorithm>
#include <istream>
#include <map>
#include <sstream>
#include <string>

namespace realterm {

// Each query's name with what came back (for "env NAME" lines, the variable's value); a query
// that DA1 did not follow within the probe's two seconds keeps the mark "NO-DA1".
inline std::map<std::string, std::string> answers_by_query(std::istream& in) {
    std::map<std::string, std::string> answers;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto first = line.find('\t');
        if (first == std::string::npos) continue;
        const std::string name = line.substr(0, first);
        const std::string rest = line.substr(first + 1);
        if (name.rfind("env ", 0) == 0) {
            answers[name] = rest;
            continue;
        }
        // The times and the answer; measure.sh's recordings have the query as sent before them.
        std::string times = rest;
        if (std::count(rest.begin(), rest.end(), '\t') == 2) times = rest.substr(rest.find('\t') + 1);
        const auto second = times.find('\t');
        const std::string bytes = second == std::string::npos ? "" : times.substr(second + 1);
        answers[name] = (times.rfind("NO-DA1", 0) == 0 ? "NO-DA1 " : "") + bytes;
    }
    return answers;
}

// Where the measured answers differ from the recorded ones, a line each; empty when they agree.
inline std::string answers_difference(const std::map<std::string, std::string>& recorded,
                                      const std::map<std::string, std::string>& measured) {
    std::ostringstream out;
    for (const auto& [name, bytes] : recorded) {
        const auto found = measured.find(name);
        if (found == measured.end()) out << name << ": recorded " << bytes << ", not asked now\n";
        else if (found->second != bytes) out << name << ": recorded " << bytes << ", now " << found->second << "\n";
    }
    for (const auto& [name, bytes] : measured) {
        if (recorded.find(name) == recorded.end()) out << name << ": not recorded, now " << bytes << "\n";
    }
    return out.str();
}

}  // namespace realterm
