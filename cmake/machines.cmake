# SPDX-FileCopyrightText: 2026 The nimi developers
# SPDX-License-Identifier: MIT
#
# The Linux machines nimi is built for, one row each: the machine as named
# in archive names, its GNU triple, its Debian architecture, and the
# qemu-user emulator that runs its programs here (none for this machine's
# own x86_64). Sets NIMI_LINUX_MACHINES and NIMI_<machine>_TRIPLE, _DEBARCH
# and _EMULATOR.
set(NIMI_LINUX_MACHINES "")
macro(nimi_machine machine triple debarch emulator)
    list(APPEND NIMI_LINUX_MACHINES ${machine})
    set(NIMI_${machine}_TRIPLE ${triple})
    set(NIMI_${machine}_DEBARCH ${debarch})
    set(NIMI_${machine}_EMULATOR ${emulator})
endmacro()

#            machine  triple              Debian  emulator
nimi_machine(x86_64   x86_64-linux-gnu    amd64   "")
nimi_machine(aarch64  aarch64-linux-gnu   arm64   qemu-aarch64-static)
nimi_machine(armhf    arm-linux-gnueabihf armhf   qemu-arm-static)
nimi_machine(i686     i686-linux-gnu      i386    qemu-i386-static)
nimi_machine(riscv64  riscv64-linux-gnu   riscv64 qemu-riscv64-static)
nimi_machine(s390x    s390x-linux-gnu     s390x   qemu-s390x-static)
