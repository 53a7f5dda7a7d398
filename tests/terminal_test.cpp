// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The program on a pseudo-terminal, typed at as a person would: Enter sends
// CR, and the terminal shows each line end as CR LF.
#include "expected.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

namespace nimi_test {
namespace {

std::string on_screen(std::string_view text)
{
    return with_eol(text, "\r\n");
}

std::string echo(std::string_view shown)
{
    return on_screen("\n " + std::string(shown) + "\n\n");
}

// Deadlines are generous: they only stop a hung program, never time it.
constexpr int seconds = 20;

TEST(Terminal, WaitsForTheNameThenForOneMoreEnter)
{
    Terminal terminal;
    std::string screen = on_screen(display);
    EXPECT_EQ(terminal.read_until_size(screen.size(), in_seconds(seconds)), screen);
    EXPECT_TRUE(terminal.still_waiting()) << "should wait at the prompt";

    terminal.type("\r  \r"); // empty lines are passed over
    screen += "\r\n  \r\n";
    EXPECT_EQ(terminal.read_until_size(screen.size(), in_seconds(seconds)), screen);
    EXPECT_TRUE(terminal.still_waiting()) << "should go on waiting for a word";

    terminal.type("abc\r");
    screen += "abc\r\n" + echo("abc");
    EXPECT_EQ(terminal.read_until_size(screen.size(), in_seconds(seconds)), screen);
    EXPECT_TRUE(terminal.still_waiting()) << "should wait for one more Enter";

    terminal.type("\r");
    screen += "\r\n";
    EXPECT_EQ(terminal.wait_exit(in_seconds(seconds)), 0);
    EXPECT_EQ(terminal.screen(), screen);
}

// Replies after which the closing reads find their two characters (or the
// end of input) at once, so the program ends with no further Enter.
struct Dialogue {
    const char* name;
    std::string keys;
    std::string shown_typing; // what the terminal itself shows of the keys
    std::string shown;        // what the echo shows
};

void PrintTo(const Dialogue& dialogue, std::ostream* os)
{
    *os << dialogue.name;
}

const std::string long_word(kept_bytes, 'x');

const Dialogue dialogues[] = {
    {"TwoWords", "abc def\r", "abc def\r\n", "abc"},
    {"OverLongWord", long_word + "yz\r", long_word + "yz\r\n", long_word},
    {"EndOfInputAtThePrompt", "\x04", "", std::string(initial_name)},
};

class EndsAtOnce : public testing::TestWithParam<Dialogue> {};

TEST_P(EndsAtOnce, WithoutAnotherEnter)
{
    const Dialogue& dialogue = GetParam();
    Terminal terminal;
    const std::string before = on_screen(display);
    ASSERT_EQ(terminal.read_until_size(before.size(), in_seconds(seconds)), before);
    terminal.type(dialogue.keys);
    EXPECT_EQ(terminal.wait_exit(in_seconds(seconds)), 0);
    EXPECT_EQ(terminal.screen(), before + dialogue.shown_typing + echo(dialogue.shown));
}

INSTANTIATE_TEST_SUITE_P(Dialogues, EndsAtOnce, testing::ValuesIn(dialogues),
                         [](const testing::TestParamInfo<Dialogue>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace nimi_test
