// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The program under test as a child process: which command starts it, and
// how its arguments and environment are set up. pipe.hpp and terminal.hpp
// connect its standard streams.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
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

// In the child: replaces it with the program, with the extra arguments and
// environment entries of the launch. Never returns.
[[noreturn]] void exec_program(const Launch& launch);

// The exit status of a status from waitpid(), or 128 + the signal that ended
// the process, as a shell reports it.
int exit_status_of(int wait_status);

// Throws, with what failed and errno's message.
[[noreturn]] void fail(const char* what);

// A path in the temporary directory that no other test process uses.
std::string scratch_path(std::string_view name);

using Deadline = std::chrono::steady_clock::time_point;
inline Deadline in_seconds(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}
// Milliseconds left until the deadline, for poll(); 0 once it has passed.
int poll_ms(Deadline deadline);

} // namespace nimi_test
