// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Unusual surroundings: broken streams, arguments, locales. None of them may
// change the output or the exit status.
#include "expected.hpp"
#include "pipe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace nimi_test {
namespace {

using In = Launch::In;
using Out = Launch::Out;

TEST(Faults, StandardOutputOnAFullDevice)
{
    EXPECT_EQ(run_piped("abc\n", {.out = Out::full}).status, 0);
}

TEST(Faults, StandardOutputClosed)
{
    EXPECT_EQ(run_piped("abc\n", {.out = Out::closed}).status, 0);
}

TEST(Faults, StandardInputClosed)
{
    const Outcome outcome = run_piped("", {.in = In::closed});
    EXPECT_EQ(outcome.output, output_showing(initial_name));
    EXPECT_EQ(outcome.status, 0);
}

TEST(Faults, ArgumentsAreIgnored)
{
    const Outcome outcome = run_piped("abc\n", {.args = {"--help", "-x", "two words", ""}});
    EXPECT_EQ(outcome.output, output_showing("abc"));
    EXPECT_EQ(outcome.status, 0);
}

// Builds a Finnish locale, whose decimal point is a comma, in a directory of
// its own; returns that directory, or nothing where the machine cannot.
std::string comma_locale_dir()
{
    std::string dir = scratch_path("locale");
    std::filesystem::create_directories(dir);
    const std::string build = "localedef -i fi_FI -f UTF-8 '" + dir +
                              "/fi_FI.UTF-8' </dev/null 2>&1 && LOCPATH='" + dir +
                              "' LC_ALL=fi_FI.UTF-8 locale decimal_point";
    std::string said;
    FILE* shell = popen(build.c_str(), "r");
    if (shell != nullptr) {
        for (int c = std::fgetc(shell); c != EOF; c = std::fgetc(shell)) {
            said += static_cast<char>(c);
        }
        if (pclose(shell) == 0 && said.ends_with(",\n")) {
            return dir;
        }
    }
    std::filesystem::remove_all(dir);
    return {};
}

TEST(Faults, LocaleInTheEnvironmentChangesNothing)
{
    std::vector<std::vector<std::string>> environments = {
        {"LANG=C.UTF-8"},
        {"LC_ALL=C.UTF-8"},
        {"LANG=fi_FI.UTF-8", "LC_ALL=fi_FI.UTF-8", "LC_NUMERIC=de_DE.UTF-8"},
    };
    const std::string dir = comma_locale_dir();
    if (!dir.empty()) {
        environments.push_back({"LOCPATH=" + dir, "LC_ALL=fi_FI.UTF-8"});
        environments.push_back({"LOCPATH=" + dir, "LANG=fi_FI.UTF-8"});
    }
    const std::string reply = "\xe4\xa0x\xc3\xa4\n"; // bytes some locales call space
    for (const auto& env : environments) {
        SCOPED_TRACE(testing::PrintToString(env));
        const Outcome outcome = run_piped(reply, {.env = env});
        EXPECT_EQ(outcome.output, output_showing("\xe4\xa0x\xc3\xa4"));
        EXPECT_EQ(outcome.status, 0);
    }
    if (dir.empty()) {
        GTEST_SKIP() << "no locale with a decimal comma could be made here: localedef -i fi_FI "
                        "needs /usr/share/i18n/locales/fi_FI (locales)";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace nimi_test
