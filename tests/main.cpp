// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Usage: nimi_tests [gtest options] [--eol=crlf] [-- command...]
// The command starts the program under test; it defaults to the one built
// beside these tests. --eol=crlf expects a Windows program's line ends.
// Each pattern of a --gtest_filter must select a test: a filter that names
// a suite no longer there fails rather than pass with nothing run.
#include "child.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// GoogleTest's pattern: '*' any run of characters, '?' any one. After a
// mismatch, the last '*' takes one character more.
bool matches(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// The positive patterns of FILTER (those before a '-') that no test's full
// name matches.
std::vector<std::string> unmatched(const std::string& filter)
{
    const std::string positive = filter.substr(0, filter.find('-'));
    std::vector<std::string> patterns;
    for (std::size_t start = 0; start <= positive.size();) {
        const std::size_t end = std::min(positive.find(':', start), positive.size());
        if (end > start) {
            patterns.push_back(positive.substr(start, end - start));
        }
        start = end + 1;
    }
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    std::vector<std::string> left;
    for (const std::string& pattern : patterns) {
        bool found = false;
        for (int i = 0; i < tests.total_test_suite_count() && !found; ++i) {
            const testing::TestSuite& suite = *tests.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count() && !found; ++j) {
                const std::string name =
                    std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
                found = matches(pattern, name);
            }
        }
        if (!found) {
            left.push_back(pattern);
        }
    }
    return left;
}

} // namespace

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
    const std::vector<std::string> left = unmatched(GTEST_FLAG_GET(filter));
    for (const std::string& pattern : left) {
        std::cerr << "nimi_tests: the filter's pattern " << pattern << " selects no test\n";
    }
    if (!left.empty()) {
        return 1;
    }
    // The program may exit before it has read the whole reply.
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
