// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// What the program is expected to write: the display and the echo, and an
// independent model of how it reads the name from a reply.
#pragma once

#include "child.hpp"

#include <string>
#include <string_view>

namespace nimi_test {

// The text the name buffer starts with, shown again when no word is read.
inline constexpr std::string_view initial_name = "QEM_ZUT";
// The most bytes of a word that are kept: the buffer's 40 less the NUL.
inline constexpr std::size_t kept_bytes = 39;
// The white space that skips before a word and ends it (the C locale's).
inline constexpr std::string_view white_space = " \t\n\v\f\r";

// Everything written before the name is read: the display and the prompt.
inline constexpr std::string_view display = " 10\n"
                                            " 11\n"
                                            " 12\n"
                                            " 13\n"
                                            " 14\n"
                                            "\n"
                                            " QEM_ZUT\n"
                                            "\n"
                                            " 1.2 1.3 1.4 1.5\n"
                                            " 2.1 2.2 2.3 2.4\n"
                                            "\n"
                                            " Anna nimesi (etu nimi sukunimi); \n";

// `text` with each '\n' replaced by `eol`.
inline std::string with_eol(std::string_view text, std::string_view eol)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += eol;
        } else {
            out += c;
        }
    }
    return out;
}

// The whole output of a run whose echo shows `shown`, with the program's line ends.
inline std::string output_showing(std::string_view shown)
{
    std::string text(display);
    text += "\n ";
    text += shown;
    text += "\n\n";
    return with_eol(text, program().eol);
}

// The model: the text the echo shows for a reply. White space (that of the C
// locale) is skipped, then at most 39 other bytes are stored; the echo shows
// the stored text up to its first NUL. With no word the initial text stays.
inline std::string shown_for(std::string_view reply)
{
    if (program().eol == "\r\n") {
        reply = reply.substr(0, reply.find('\x1a')); // text mode: Ctrl-Z ends input
    }
    const auto start = reply.find_first_not_of(white_space);
    if (start == std::string_view::npos) {
        return std::string(initial_name);
    }
    std::string word(reply.substr(start, kept_bytes));
    word = word.substr(0, word.find_first_of(white_space));
    return word.substr(0, word.find('\0'));
}

} // namespace nimi_test
