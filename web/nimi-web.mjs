// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Runs nimi.wasm, the module of the release, at a terminal in the page: the
// browser's side of the eight WASI preview 1 calls it imports, standard input
// from a line discipline as a Linux terminal in canonical mode gives it, and
// standard output to xterm.js. JavaScript Promise Integration lets fd_read
// wait for the keyboard without blocking the page.
import { Terminal } from './xterm/xterm.mjs';

const SIGINT_STATUS = 130;
const encoder = new TextEncoder();

// The terminal's input side: typed keys are echoed, Backspace erases the
// last character, Enter ends a line, which is then read whole; Ctrl-D at the
// start of a line ends the input, and Ctrl-C interrupts. Lines typed ahead
// wait for the next read.
class LineDiscipline {
    constructor(terminal, interrupt) {
        this.terminal = terminal;
        this.interrupt = interrupt;
        this.line = [];     // the characters of the line being typed
        this.ready = [];    // bytes of ended lines, not read yet
        this.ended = false; // Ctrl-D met at the start of a line
        this.waiting = null;
    }

    key(data) {
        for (const character of data) {
            if (character === '\x03') {
                this.terminal.write('^C\r\n');
                this.line = [];
                this.ready = [];
                this.interrupt();
                return;
            } else if (character === '\x04') {
                if (this.line.length === 0) {
                    this.ended = true;
                } else {
                    this.ready.push(...encoder.encode(this.line.join('')));
                    this.line = [];
                }
            } else if (character === '\x7f' || character === '\b') {
                if (this.line.length > 0) {
                    this.line.pop();
                    this.terminal.write('\b \b');
                }
            } else if (character === '\r' || character === '\n') {
                this.terminal.write('\r\n');
                this.ready.push(...encoder.encode(this.line.join('') + '\n'));
                this.line = [];
            } else if (character >= ' ') {
                this.line.push(character);
                this.terminal.write(character);
            }
        }
        this.wake();
    }

    wake() {
        if (this.waiting && (this.ready.length > 0 || this.ended)) {
            const resolve = this.waiting;
            this.waiting = null;
            resolve();
        }
    }

    // Up to `size` bytes of the first ended line, waiting for one; none at
    // the end of input.
    async read(size) {
        while (this.ready.length === 0 && !this.ended) {
            await new Promise((resolve) => { this.waiting = resolve; });
        }
        if (this.ready.length === 0) {
            this.ended = false; // the next read waits again, as at a terminal
            return new Uint8Array(0);
        }
        const end = this.ready.indexOf(10);
        const take = Math.min(size, end < 0 ? this.ready.length : end + 1);
        return Uint8Array.from(this.ready.splice(0, take));
    }
}

class Exit extends Error {
    constructor(status) {
        super(`exit ${status}`);
        this.status = status;
    }
}

// The imports of wasi_snapshot_preview1 that nimi.wasm takes, over its
// memory; standard output and error go to the terminal.
function wasiImports(terminal, input, memory) {
    const view = () => new DataView(memory().buffer);
    const bytes = () => new Uint8Array(memory().buffer);
    const EBADF = 8;
    const ESPIPE = 70;
    return {
        environ_get: () => 0,
        environ_sizes_get: (count, size) => {
            view().setUint32(count, 0, true);
            view().setUint32(size, 0, true);
            return 0;
        },
        fd_close: () => 0,
        fd_fdstat_get: (fd, stat) => {
            if (fd > 2) {
                return EBADF;
            }
            const filetype = 2; // a character device, as a terminal is
            new Uint8Array(memory().buffer, stat, 24).fill(0);
            view().setUint8(stat, filetype);
            view().setBigUint64(stat + 8, 0xffffffffn, true);
            view().setBigUint64(stat + 16, 0xffffffffn, true);
            return 0;
        },
        fd_seek: () => ESPIPE,
        fd_write: (fd, iovs, count, written) => {
            if (fd !== 1 && fd !== 2) {
                return EBADF;
            }
            let total = 0;
            for (let i = 0; i < count; i++) {
                const base = view().getUint32(iovs + 8 * i, true);
                const length = view().getUint32(iovs + 8 * i + 4, true);
                terminal.write(bytes().slice(base, base + length));
                total += length;
            }
            view().setUint32(written, total, true);
            return 0;
        },
        fd_read: new WebAssembly.Suspending(async (fd, iovs, count, read) => {
            if (fd !== 0) {
                return EBADF;
            }
            let total = 0;
            for (let i = 0; i < count; i++) {
                const base = view().getUint32(iovs + 8 * i, true);
                const length = view().getUint32(iovs + 8 * i + 4, true);
                if (length === 0) {
                    continue;
                }
                const chunk = await input.read(length);
                bytes().set(chunk, base);
                total += chunk.length;
                break; // one line per read, as a terminal gives it
            }
            view().setUint32(read, total, true);
            return 0;
        }),
        proc_exit: (status) => {
            throw new Exit(status);
        },
    };
}

// One run of the module; resolves with its exit status.
async function run(module, terminal, input) {
    let instance = null;
    const memory = () => instance.exports.memory;
    instance = await WebAssembly.instantiate(module,
        { wasi_snapshot_preview1: wasiImports(terminal, input, memory) });
    const start = WebAssembly.promising(instance.exports._start);
    try {
        await start();
        return 0;
    } catch (error) {
        if (error instanceof Exit) {
            return error.status;
        }
        throw error;
    }
}

// The page: the terminal, a run on load, a status line at each end, and a
// new run on Enter after it.
export async function main(element, { screenReader } = {}) {
    if (typeof WebAssembly.Suspending !== 'function' || typeof WebAssembly.promising !== 'function') {
        document.getElementById('unsupported').hidden = false;
        element.hidden = true;
        return;
    }
    const terminal = new Terminal({
        convertEol: true, // a line end is shown as CR LF, as a terminal's output processing does
        cursorBlink: true,
        rows: 24,
        cols: 80,
        screenReaderMode: Boolean(screenReader),
    });
    terminal.open(element);
    const focus = () => terminal.focus();
    element.addEventListener('pointerdown', focus);
    focus();
    window.nimiTerminal = terminal; // for the tests, which read its screen

    const module = await WebAssembly.compileStreaming(fetch('nimi.wasm'));
    let input = null;
    let again = null;
    let interrupted = null;
    terminal.onData((data) => {
        if (input) {
            input.key(data);
        } else if (again && data.includes('\r')) {
            again();
        }
    });
    for (;;) {
        let status = null;
        const stopped = new Promise((resolve) => { interrupted = () => resolve(SIGINT_STATUS); });
        input = new LineDiscipline(terminal, () => interrupted());
        status = await Promise.race([run(module, terminal, input), stopped]);
        input = null;
        window.nimiStatus = status;
        terminal.write(`nimi ended with status ${status} \u2014 press Enter to run it again\r\n`);
        await new Promise((resolve) => { again = resolve; });
        again = null;
        terminal.reset();
    }
}
