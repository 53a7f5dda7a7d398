// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Starts the program under test as a child process, on pipes or on a
// pseudo-terminal, and collects everything it writes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace nimi_test {

// The command that starts the program under test (a path, or a runner such as
// wine followed by a path) and the line terminator it writes.
struct Program {
    std::vector<std::string> command;
    std::string eol = "\n";
};
Program& program();

// How the child's standard streams and arguments are set up.
struct Launch {
    enum class In { pipe, closed };
    enum class Out { pipe, full, closed };
    In in = In::pipe;
    Out out = Out::pipe;
    std::vector<std::string> args{};   // appended to the command
    std::vector<std::string> env{};    // "NAME=value", added to the environment
    std::vector<std::string> runner{}; // put before the command, such as a tracer
};

struct Outcome {
    std::string output;
    int status = -1; // the exit status, or 128 + the signal that ended it
};

// Runs the program once: writes the whole reply to its standard input, closes
// it, and collects standard output until the program exits.
Outcome run_piped(std::string_view reply, const Launch& launch = {});

// A path in the temporary directory that no other test process uses.
std::string scratch_path(std::string_view name);

using Deadline = std::chrono::steady_clock::time_point;
inline Deadline in_seconds(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// The program on a pseudo-terminal, with the terminal's default settings:
// canonical input, echo, and CR/LF translation as at a real console.
class Terminal {
  public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(std::string_view keys) const;
    // Reads until the screen holds at least `size` bytes or the deadline passes.
    const std::string& read_until_size(std::size_t size, Deadline deadline);
    // True when the program has not exited within a short grace period.
    bool still_waiting();
    // Reads the rest of the screen and returns the exit status.
    int wait_exit(Deadline deadline);
    [[nodiscard]] const std::string& screen() const { return screen_; }

  private:
    bool read_some(Deadline deadline);
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1; // set once the program has been reaped
    bool closed_ = false;
    std::string screen_;
};

} // namespace nimi_test
