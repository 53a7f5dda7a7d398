// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
#include "pipe.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimi_test {
namespace {

// Long enough for Wine to create its prefix on a first start; a run that
// takes longer is taken as hung and killed.
constexpr int run_seconds = 120;

// In the child: makes `fd` the descriptor `target`, open across exec.
void become_descriptor(int fd, int target)
{
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// Under Wine, glibc's ld.so can abort a process that exits while another of
// its threads is still loading a library: a fault of the runner as the
// program ends, never of the program, which is not linked dynamically. Such
// a run is made again, at most this many times, and said on standard error.
constexpr int loader_retries = 2;
constexpr std::string_view loader_fault = "Inconsistency detected by ld.so: dl-fini.c";

// In the child: connects the standard streams as the launch asks and starts
// the program; its standard error goes to the file `to_errors`.
[[noreturn]] void start_child(const Launch& launch, int from_parent, int to_parent, int to_errors)
{
    become_descriptor(to_errors, STDERR_FILENO);
    if (launch.in == Launch::In::pipe) {
        become_descriptor(from_parent, STDIN_FILENO);
    } else {
        close(STDIN_FILENO);
    }
    if (launch.out == Launch::Out::pipe) {
        become_descriptor(to_parent, STDOUT_FILENO);
    } else if (launch.out == Launch::Out::full) {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0) {
            _exit(126); // seen by the test as a wrong exit status
        }
        become_descriptor(full, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    exec_program(launch);
}

// Closes `fd` and marks it done (-1), so that poll() passes over it.
void close_side(int& fd)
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
        close_side(to_child);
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
        close_side(from_child);
    }
}

// Feeds the reply and collects the output at the same time, so that neither
// side can block the other; the program may stop reading early. Closes both
// descriptors; returns false when the deadline passed first.
bool exchange(std::string_view reply, int to_child, int from_child, std::string& output)
{
    const Deadline deadline = in_seconds(run_seconds);
    if (reply.empty()) {
        close_side(to_child);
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
    close_side(from_child);
    close_side(to_child);
    return in_time;
}

// One run; what the program wrote to standard error in `errors`.
Outcome run_once(std::string_view reply, const Launch& launch, std::string& errors)
{
    const std::string errors_path = scratch_path("stderr");
    const int to_errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (to_errors < 0) {
        fail("open");
    }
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
        start_child(launch, in[0], out[1], to_errors);
    }
    close(in[0]);
    close(out[1]);
    close(to_errors);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    Outcome outcome;
    if (!exchange(reply, in[1], out[0], outcome.output)) {
        kill(pid, SIGKILL); // hung
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    outcome.status = exit_status_of(wait_status);
    std::ifstream written(errors_path, std::ios::binary);
    errors.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    unlink(errors_path.c_str());
    return outcome;
}

} // namespace

Outcome run_piped(std::string_view reply, const Launch& launch)
{
    std::string errors;
    Outcome outcome = run_once(reply, launch, errors);
    for (int retry = 0; retry < loader_retries && outcome.status == 127 &&
                        errors.find(loader_fault) != std::string::npos;
         ++retry) {
        std::cerr << errors << "nimi_tests: the runner's loader failed as the program ended"
                  << " (status 127); running it again\n";
        outcome = run_once(reply, launch, errors);
    }
    std::cerr << errors;
    return outcome;
}

} // namespace nimi_test
