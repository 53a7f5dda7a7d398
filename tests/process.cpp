// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
#include "process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace nimi_test {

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

namespace {

// Long enough for Wine to create its prefix on a first start; a run that
// takes longer is taken as hung and killed.
constexpr int run_seconds = 120;

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int poll_ms(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int decode(int wait_status)
{
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    return 128 + WTERMSIG(wait_status);
}

// In the child: makes `fd` the descriptor `target`, open across exec.
void place(int fd, int target)
{
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// In the child: replaces it with the program, with the extra arguments and
// environment entries of the launch. Never returns.
[[noreturn]] void exec_program(const Launch& launch)
{
    std::vector<std::string> words = launch.runner;
    words.insert(words.end(), program().command.begin(), program().command.end());
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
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

    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// In the child: connects the standard streams as the launch asks and starts
// the program.
[[noreturn]] void start_child(const Launch& launch, int from_parent, int to_parent)
{
    if (launch.in == Launch::In::pipe) {
        place(from_parent, STDIN_FILENO);
    } else {
        close(STDIN_FILENO);
    }
    if (launch.out == Launch::Out::pipe) {
        place(to_parent, STDOUT_FILENO);
    } else if (launch.out == Launch::Out::full) {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0) {
            _exit(126); // seen by the test as a wrong exit status
        }
        place(full, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    exec_program(launch);
}

void finish(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Sends what the pipe takes of the rest of the reply; closes the pipe once all
// is sent or the program has stopped reading.
void send_some(int& to_child, std::string_view& reply)
{
    const ssize_t written = write(to_child, reply.data(), reply.size());
    if (written > 0) {
        reply.remove_prefix(static_cast<std::size_t>(written));
    }
    if (reply.empty() || (written < 0 && errno != EAGAIN)) {
        finish(to_child);
    }
}

// Takes what output has come; closes the pipe at its end.
void take_some(int& from_child, std::string& output)
{
    char chunk[4096];
    const ssize_t got = read(from_child, chunk, sizeof chunk);
    if (got > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
    } else {
        finish(from_child);
    }
}

// Feeds the reply and collects the output at the same time, so that neither
// side can block the other; the program may stop reading early. Closes both
// descriptors; returns false when the deadline passed first.
bool exchange(std::string_view reply, int to_child, int from_child, std::string& output)
{
    const Deadline deadline = in_seconds(run_seconds);
    if (reply.empty()) {
        finish(to_child);
    }
    bool in_time = true;
    while (in_time && (from_child >= 0 || to_child >= 0)) {
        // poll() passes over the negative descriptor of a side that is done.
        pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
        const int ready = poll(fds, 2, poll_ms(deadline));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        in_time = ready != 0;
        if ((fds[1].revents & (POLLOUT | POLLERR)) != 0) {
            send_some(to_child, reply);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            take_some(from_child, output);
        }
    }
    finish(from_child);
    finish(to_child);
    return in_time;
}

} // namespace

Outcome run_piped(std::string_view reply, const Launch& launch)
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        start_child(launch, in[0], out[1]);
    }
    close(in[0]);
    close(out[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    Outcome outcome;
    if (!exchange(reply, in[1], out[0], outcome.output)) {
        kill(pid, SIGKILL); // hung
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    outcome.status = decode(wait_status);
    return outcome;
}

Terminal::Terminal()
{
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) {
        fail("forkpty");
    }
    if (pid_ == 0) {
        exec_program({});
    }
}

Terminal::~Terminal()
{
    if (status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
}

void Terminal::type(std::string_view keys) const
{
    while (!keys.empty()) {
        const ssize_t written = write(master_, keys.data(), keys.size());
        if (written < 0) {
            fail("write to terminal");
        }
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool Terminal::read_some(Deadline deadline)
{
    pollfd fds{master_, POLLIN, 0};
    if (closed_ || poll(&fds, 1, poll_ms(deadline)) <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got <= 0) {
        closed_ = true; // EIO: the program has exited and closed the terminal
        return false;
    }
    screen_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

const std::string& Terminal::read_until_size(std::size_t size, Deadline deadline)
{
    while (screen_.size() < size && read_some(deadline)) {
    }
    return screen_;
}

bool Terminal::still_waiting()
{
    // A program that wrongly stops waiting exits at once; give it a moment.
    const Deadline grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (read_some(grace)) {
    }
    int wait_status = 0;
    if (status_ < 0 && waitpid(pid_, &wait_status, WNOHANG) == pid_) {
        status_ = decode(wait_status);
    }
    return status_ < 0;
}

int Terminal::wait_exit(Deadline deadline)
{
    while (read_some(deadline)) {
    }
    if (status_ < 0) {
        if (!closed_) {
            kill(pid_, SIGKILL); // still running at the deadline: hung
        }
        int wait_status = 0;
        waitpid(pid_, &wait_status, 0);
        status_ = decode(wait_status);
    }
    return status_;
}

} // namespace nimi_test
