// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The floor for nimi's start-up cost: the bytes nimi writes for the reply
// "abc", written with two system calls and nothing else, built with the same
// flags as nimi.
#include <unistd.h>

static const char display[] = " 10\n 11\n 12\n 13\n 14\n\n QEM_ZUT\n\n"
                              " 1.2 1.3 1.4 1.5\n 2.1 2.2 2.3 2.4\n\n"
                              " Anna nimesi (etu nimi sukunimi); \n";
static const char echo[] = "\n abc\n\n";

int main(void)
{
    if (write(1, display, sizeof display - 1) < 0 || write(1, echo, sizeof echo - 1) < 0) {
        return 1;
    }
    return 0;
}
