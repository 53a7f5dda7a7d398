# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
# shellcheck shell=sh
#
# nimi's dialogue as a POSIX shell script, to compare start-up costs with:
# the display and the prompt, one word read, the echo, then one more line.
printf ' %s\n' 10 11 12 13 14
printf '\n QEM_ZUT\n\n 1.2 1.3 1.4 1.5\n 2.1 2.2 2.3 2.4\n'
printf '\n Anna nimesi (etu nimi sukunimi); \n'
read -r name rest
printf '\n %s\n\n' "$name"
read -r rest || true # the end of input is as good as an Enter
