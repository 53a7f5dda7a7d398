// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Usage: nimi_tests [gtest options] [--eol=crlf] [-- command...]
// The command starts the program under test; it defaults to the one built
// beside these tests. --eol=crlf expects a Windows program's line ends.
#include "child.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string_view>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    nimi_test::Program& program = nimi_test::program();
    program.command = {NIMI_PROGRAM};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--eol=crlf") {
            program.eol = "\r\n";
        } else if (arg == "--") {
            program.command.assign(argv + i + 1, argv + argc);
            break;
        }
    }
    // The program may exit before it has read the whole reply.
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
