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

// Dialogues of a reply and what ends them: the closing keys, typed once the
// echo is on the screen and the program is seen waiting for them, or none
// where the closing reads find their two characters (or the end of input)
// in the reply itself and the program ends at once.
struct Dialogue {
    const char* name;
    std::string keys;
    std::string shown_typing; // what the terminal itself shows of the keys
    std::string shown;        // what the echo shows
    std::string closing;      // typed after the echo; empty: none is needed
};

void PrintTo(const Dialogue& dialogue, std::ostream* os)
{
    *os << dialogue.name;
}

const std::string long_word(kept_bytes, 'x');

const Dialogue dialogues[] = {
    {"OneWord", "abc\r", "abc\r\n", "abc", "\r"},
    {"TwoWords", "abc def\r", "abc def\r\n", "abc", ""},
    {"OverLongWord", long_word + "yz\r", long_word + "yz\r\n", long_word, ""},
    {"EndOfInputAtThePrompt", "\x04", "", std::string(initial_name), ""},
    {"EndOfInputAfterTheWord", "abc\r", "abc\r\n", "abc", "\x04"},
};

// Types the closing keys once SCREEN, the echo with it, is shown and the
// program is seen waiting for them; adds what the terminal shows of them.
void type_closing(Terminal& terminal, const Dialogue& dialogue, std::string& screen)
{
    ASSERT_EQ(terminal.read_until_size(screen.size(), in_seconds(seconds)), screen);
    ASSERT_TRUE(terminal.still_waiting())
        << "ended before its closing keys: leave `closing` empty for this row";
    terminal.type(dialogue.closing);
    if (dialogue.closing == "\r") {
        screen += "\r\n";
    }
}

class AtATerminal : public testing::TestWithParam<Dialogue> {};

TEST_P(AtATerminal, EndAsTyped)
{
    const Dialogue& dialogue = GetParam();
    Terminal terminal;
    std::string screen = on_screen(display);
    ASSERT_EQ(terminal.read_until_size(screen.size(), in_seconds(seconds)), screen);
    terminal.type(dialogue.keys);
    screen += dialogue.shown_typing + echo(dialogue.shown);
    if (!dialogue.closing.empty()) {
        type_closing(terminal, dialogue, screen);
        if (HasFatalFailure()) {
            return;
        }
    }
    const char* hint =
        dialogue.closing.empty() ? "still waiting: does this row need closing keys?" : "";
    EXPECT_EQ(terminal.wait_exit(in_seconds(seconds)), 0) << hint;
    EXPECT_EQ(terminal.screen(), screen);
}

INSTANTIATE_TEST_SUITE_P(Dialogues, AtATerminal, testing::ValuesIn(dialogues),
                         [](const testing::TestParamInfo<Dialogue>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace nimi_test
