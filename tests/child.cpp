// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
#include "child.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace nimi_test {

// Turns one shared, mutable record of the command into a running process, and gives the parent its
// error, timeout and exit status helpers. The record is built on first use and lives until exit,
// so callers change it in place. exec_program() reads it in the child, so the command must be set
// before the fork.
Program& program()
{
    static Program the_program;
    return the_program;
}

std::string scratch_path(std::string_view name)
{
    return std::filesystem::temp_directory_path() /
           ("nimi-test-" + std::string(name) + "-" + std::to_string(getpid()));
}

void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int poll_ms(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll() wait without end, so a passed deadline becomes 0.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int exit_status_of(int wait_status)
{
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    // SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(wait_status);
}

void exec_program(const Launch& launch)
{
    std::vector<std::string> words = launch.runner;
    words.insert(words.end(), program().command.begin(), program().command.end());
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // argv points into these strings, so words must not change from here on.
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> entries = launch.env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view old(*entry);
        const auto same_name = [&](const std::string& added) {
            const auto eq = added.find('=');
            return old.substr(0, old.find('=')) == std::string_view(added).substr(0, eq);
        };
        // An added "LANG=C.UTF-8" drops the inherited LANG but keeps LC_ALL.
        if (std::none_of(launch.env.begin(), launch.env.end(), same_name)) {
            entries.emplace_back(old);
        }
    }
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // Returns only on failure; _exit() then skips the exit handlers and stream flushes copied from
    // the parent.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

} // namespace nimi_test
