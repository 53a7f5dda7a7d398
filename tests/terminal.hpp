// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The program on a pseudo-terminal, typed at as a person would.
#pragma once

#include "child.hpp"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace nimi_test {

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
