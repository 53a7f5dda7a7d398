// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
#include "terminal.hpp"

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimi_test {

// forkpty makes the new terminal the child's standard input, output and error, while the parent
// keeps the other end in master_.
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
    // Once status_ is set the child has been reaped and its pid may belong to another process, so
    // only an unreaped child is killed.
    if (status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
}

void Terminal::type(std::string_view keys) const
{
    // A write may take only part of the keys; the rest goes round again.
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
    // A timeout leaves closed_ false, so a later call can still read.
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
    // May overshoot size, since a read takes up to 4096 bytes at once.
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
    // WNOHANG yields 0 while the child runs, leaving status_ at -1.
    if (status_ < 0 && waitpid(pid_, &wait_status, WNOHANG) == pid_) {
        status_ = exit_status_of(wait_status);
    }
    return status_ < 0;
}

int Terminal::wait_exit(Deadline deadline)
{
    while (read_some(deadline)) {
    }
    // A status already collected by still_waiting is returned as it is, since a child can be
    // reaped only once.
    if (status_ < 0) {
        if (!closed_) {
            kill(pid_, SIGKILL); // still running at the deadline: hung
        }
        int wait_status = 0;
        waitpid(pid_, &wait_status, 0);
        status_ = exit_status_of(wait_status);
    }
    return status_;
}

} // namespace nimi_test
