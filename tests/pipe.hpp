// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The program on pipes: a whole reply in, everything it writes out.
#pragma once

#include "child.hpp"

#include <string>
#include <string_view>

namespace nimi_test {

struct Outcome {
    std::string output;
    int status = -1; // the exit status, or 128 + the signal that ended it
};

// Runs the program once: writes the whole reply to its standard input, closes
// it, and collects standard output until the program exits.
Outcome run_piped(std::string_view reply, const Launch& launch = {});

} // namespace nimi_test
