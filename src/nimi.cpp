// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// nimi: shows three small arrays, asks for the user's name in Finnish,
// echoes the first word of the reply and waits for two more keys.
#include <cstdint>
#include <iomanip>
#include <iostream>

int main()
{
    std::int32_t numbers[5] = {10, 11, 12, 13, 14};
    char name[40] = "QEM_ZUT"; // the other 33 bytes stay NUL
    float table[2][4] = {{1.2F, 1.3F, 1.4F, 1.5F}, {2.1F, 2.2F, 2.3F, 2.4F}};

    // Each line ends with std::endl, a newline and a flush, on purpose: every
    // line is one write, seen at once at a terminal or through a pipe (the
    // tests count the writes). A plain '\n' would batch them.
    for (const std::int32_t number : numbers) {
        std::cout << " " << number << std::endl;
    }
    std::cout << std::endl;

    std::cout << " " << name << std::endl << std::endl;

    for (const auto& row : table) {
        for (const float value : row) {
            // Shown as the double the float widens to, which is what the
            // stream does with a float anyway; the cast says so.
            std::cout << " " << static_cast<double>(value);
        }
        std::cout << std::endl;
    }

    std::cout << "\n Anna nimesi (etu nimi sukunimi); " << std::endl;

    // The width bounds the read to 39 bytes and the NUL whatever the language
    // version; the rest of a longer word stays in the input.
    std::cin >> std::setw(sizeof name) >> name;

    std::cout << "\n " << name << std::endl << std::endl;

    // Unformatted reads take any character, white space included: after an
    // ordinary reply the first one takes the Enter that ended the word.
    std::cin.get();
    std::cin.get();
    return 0;
}
