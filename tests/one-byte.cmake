# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# nimi_change_one_byte(IN OUT): OUT is IN with the byte half-way through it
# changed, which any signature over IN must no longer match.
function(nimi_change_one_byte in out)
    file(SIZE ${in} size)
    math(EXPR offset "${size} / 2")
    execute_process(COMMAND sh -c [[
        cp "$1" "$2" && old=$(od -An -tx1 -j "$3" -N1 "$1" | tr -d ' ') &&
        if [ "$old" = 00 ]; then new='\001'; else new='\000'; fi &&
        printf "$new" | dd of="$2" bs=1 seek="$3" conv=notrunc status=none]] sh ${in} ${out} ${offset}
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()
