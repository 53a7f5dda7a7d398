// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The program on pipes: whole replies in, whole outputs compared byte for byte.
#include "expected.hpp"
#include "pipe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace nimi_test {
namespace {

struct Reply {
    const char* name;
    std::string bytes; // typed with '\n' line ends
    std::string shown; // what the echo shows
};

void PrintTo(const Reply& reply, std::ostream* os)
{
    *os << reply.name;
}

const std::string long_word(kept_bytes, 'x');
const std::string initial(initial_name);

const Reply replies[] = {
    {"WordAndTwoEnters", "abc\n\n", "abc"},
    {"WordAndOneLineEnd", "abc\n", "abc"},
    {"WordAndNoLineEnd", "abc", "abc"},
    {"BlanksAndEmptyLinesFirst", "  \n\n \tabc\n\n", "abc"},
    {"AllWhiteSpaceFirst", "\t\n\v\f\r abc\n", "abc"},
    {"TwoWords", "abc def\n", "abc"},
    {"ShorterThanInitialText", "ab\n", "ab"},
    {"SingleByte", "x\n", "x"},
    {"EmptyInput", "", initial},
    {"OnlyWhiteSpace", " \n\n\t\n", initial},
    {"Exactly39", long_word + "\n", long_word},
    {"Exactly40", long_word + "y\n", long_word},
    {"FarMoreThan40", long_word + std::string(200000, 'y') + "\n", long_word},
    {"FinnishLettersInUtf8", "\xc3\xa4\xc3\xb6\xc3\x85\n", "\xc3\xa4\xc3\xb6\xc3\x85"},
    {"FinnishLettersInLatin1", "\xe4\xf6\xc5\n", "\xe4\xf6\xc5"},
    {"HighBytesThatAreSpaceElsewhere", "\x85\xa0\xff\x80\n", "\x85\xa0\xff\x80"},
    {"NulInsideWord", std::string("ab\0cd\n", 6), "ab"},
};

// Each reply is sent as typed on Linux and, where the program's line
// terminator differs, as typed at a Windows console too.
class Piped : public testing::TestWithParam<Reply> {};

TEST_P(Piped, OutputMatchesExactly)
{
    const Reply& reply = GetParam();
    std::vector<std::string> line_ends = {"\n"};
    if (program().eol != "\n") {
        line_ends.push_back(program().eol);
    }
    for (const std::string& eol : line_ends) {
        SCOPED_TRACE("line ends " + testing::PrintToString(eol));
        const Outcome outcome = run_piped(with_eol(reply.bytes, eol));
        EXPECT_EQ(outcome.output, output_showing(reply.shown));
        EXPECT_EQ(outcome.status, 0);
    }
}

// Each case is named after its row, so that one runs by its name.
INSTANTIATE_TEST_SUITE_P(Replies, Piped, testing::ValuesIn(replies),
                         [](const testing::TestParamInfo<Reply>& row) {
                             return std::string(row.param.name);
                         });

// Each line end flushes, and a flush on a pipe is one write: the 11 line ends
// up to the prompt and the echo's 2. A lost flush would leave the prompt
// unseen while the program waits; an extra buffer would split writes.
TEST(Flushes, OneWriteToStandardOutputForEachLineEnd)
{
    const std::string strace = NIMI_STRACE;
    if (strace.empty()) {
        GTEST_SKIP() << "not installed: strace (strace)";
    }
    const std::string trace = scratch_path("trace");
    const Outcome outcome =
        run_piped("abc\n", {.runner = {strace, "-qq", "-e", "trace=write", "-o", trace}});
    EXPECT_EQ(outcome.output, output_showing("abc"));
    std::ifstream lines(trace);
    std::string line;
    std::string writes;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("write(1,")) {
            writes += line + "\n";
            ++count;
        }
    }
    std::filesystem::remove(trace);
    EXPECT_EQ(count, 13) << writes;
}

// A reply as a C string literal, so that a failing case can be replayed.
std::string escaped(std::string_view bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        out += hex;
    }
    return out + "\"";
}

// Random replies over the whole byte range, with white space made common
// enough that words of every length up to past 39 turn up.
TEST(Model, RandomRepliesMatchTheModel)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> length(0, 100);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<std::size_t> space(0, white_space.size() - 1);
        std::bernoulli_distribution is_space(seed % 2 == 0 ? 0.3 : 0.03);
        std::string reply;
        for (int n = length(random); n > 0; --n) {
            reply +=
                is_space(random) ? white_space[space(random)] : static_cast<char>(byte(random));
        }
        const Outcome outcome = run_piped(reply);
        ASSERT_EQ(outcome.output, output_showing(shown_for(reply)))
            << "seed " << seed << ", reply " << escaped(reply) << ", status " << outcome.status;
        ASSERT_EQ(outcome.status, 0) << "seed " << seed << ", reply " << escaped(reply);
    }
}

} // namespace
} // namespace nimi_test
