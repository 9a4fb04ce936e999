// What a running program is doing, read from /proc: its state, its processor time, the bytes
// it has read, the system call it sleeps in. Lets the tests wait for a condition, never a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// The text of /proc/<pid>/<name>, empty once the process is gone. Read with plain read():
// a file stream throws when a process ends between the open and the read (ESRCH).
std::string proc_text(pid_t pid, const char* name);

// The fields of /proc/<pid>/stat after the command name.
std::vector<std::string> stat_fields(pid_t pid);
// 'S' sleeping, 'R' running, 'T' stopped...; 0 when the process is gone.
char process_state(pid_t pid);
double process_cpu_seconds(pid_t pid);
// Waits until `condition` holds, looking again every few milliseconds; false when the time
// runs out first.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Waits until the process is stopped by a signal; false when the time runs out first. A
// SIGCONT sent before the stop has taken effect is lost, so a test waits for this first.
bool wait_until_stopped(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Every byte the process has read so far, from any descriptor.
long long bytes_read(pid_t pid);
// The system call a process is blocked in, or -1.
long blocked_in(pid_t pid);
// The write calls the process has made so far; -1 when they cannot be read.
long long write_calls(pid_t pid);
// The process has ended (its parent may not have collected it yet).
bool has_ended(pid_t pid);
// The program sleeps in a wait for input that has no time limit: no Esc is held.
bool waits_without_time_limit(pid_t pid);

}  // namespace testing_support
