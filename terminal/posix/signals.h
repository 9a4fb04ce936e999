// Signals as the program sees them: handlers only note what came and wake the wait through a
// pipe; the wait loop turns that into an end, a stop or a repaint. The crash signals, which
// leave nothing to wait for, hand the terminal back and send the gathered standard output from
// the handler, and kill as before.
#pragma once

#include <atomic>

namespace terminal::signals {

namespace detail {
// One bit for each kind of signal that came and was not yet acted on. Every read of a key
// looks at it, so it is one word, set by the handlers with a lock-free operation (safe in a
// handler) and read with one relaxed load.
enum Came : unsigned { kEnd = 1, kStop = 2, kContinued = 4, kResized = 8 };
extern std::atomic<unsigned> came;
static_assert(std::atomic<unsigned>::is_always_lock_free);
// The self-pipe: the handlers write to [1]; [0] is polled beside the input.
extern int wake_pipe[2];
}  // namespace detail

// What the program does with a signal whose default action would end it.
enum class Fate {
    End,     // an orderly end, as at the end of input
    Crash,   // the terminal handed back from the handler, then the default action
    Ignore,  // turned into an error the program already handles (EPIPE, EFBIG)
};

struct Disposition {
    int number;
    Fate fate;
};

// Installs the handlers; the stop, continue and resize signals only `with_display`.
void install(bool with_display);

// The read end of the wake pipe (-1 when there is none): readable once a signal came.
inline int wake_fd() { return detail::wake_pipe[0]; }
void drain_wake();
// The end signal that came, 0 for none. Async-signal-safe.
int end_signal();
// Something came that the wait loop must act on. The self-pipe, not this word, is what wakes a
// wait: a signal that comes just after a look here still ends the poll that follows it.
inline bool pending() { return detail::came.load(std::memory_order_relaxed) != 0; }
// Each of these reports whether its signal came and forgets it.
bool take_stop();
bool take_continued();
bool take_resized();

// Stops the process as the stop key would, and comes back here when it is continued.
void stop_self();

// Waits until the process group of this process is the foreground job of the terminal `fd`,
// as a job-control shell expects of a job started in the background: stopped as a background
// job is when it touches its terminal, also where that stop was ignored, until the shell
// brings it to the foreground. At once where `fd` is not this process's controlling
// terminal. False when an end signal came first.
bool wait_until_foreground(int fd);

}  // namespace terminal::signals
