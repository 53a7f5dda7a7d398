// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The terminal nimi.wasm runs at, as Linux's is in canonical mode with the
// settings of `stty sane iutf8`: the output side, the line discipline of
// the input side, and what a paste becomes. Bytes in and bytes out, no
// page: the terminal it writes to is anything with write(Uint8Array).

// The special characters of Linux's default termios.
const VINTR = 0x03; // ^C: SIGINT
const VQUIT = 0x1c; // ^\: SIGQUIT
const VERASE = 0x7f; // DEL, which Backspace sends
const VKILL = 0x15; // ^U
const VEOF = 0x04; // ^D
const VSTART = 0x11; // ^Q
const VSTOP = 0x13; // ^S
const VSUSP = 0x1a; // ^Z
const VREPRINT = 0x12; // ^R
const VWERASE = 0x17; // ^W
const VLNEXT = 0x16; // ^V
// The keys the line discipline acts on at a person's typing, each of which
// the page's notes name (web/index.html).
export const EDITING_KEYS = [VERASE, VKILL, VWERASE, VLNEXT, VREPRINT, VEOF, VINTR, VQUIT];
const NL = 0x0a;
const CR = 0x0d;
const TAB = 0x09;
const BS = 0x08;
// Linux's input buffer (N_TTY_BUF_SIZE): a line holds 4095 bytes and its end.
const BUFFER = 4096;
// Bytes of input handled before the page gets a turn, so that a paste of
// any size leaves it working.
const SLICE = 65536;

const SIGINT_STATUS = 130;
const SIGQUIT_STATUS = 131;

const isControl = (c) => c < 0x20 || c === 0x7f;
const isContinuation = (c) => (c & 0xc0) === 0x80;
// A byte of a word to ^W: the kernel's isalnum (Latin-1, which takes the
// lead bytes of UTF-8 from 0xc0 up but two as letters) or '_'.
const isWordByte = (c) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)
    || c === 0x5f || (c >= 0xc0 && c !== 0xd7 && c !== 0xf7);

const encoder = new TextEncoder();

// The end of a run by a signal from the keyboard, thrown into the module
// from the call it is in, or its next one.
export class Killed extends Error {
    constructor(status) {
        super(`killed, status ${status}`);
        this.status = status;
    }
}

export class Exit extends Error {
    constructor(status) {
        super(`exit ${status}`);
        this.status = status;
    }
}

// One run's terminal: the output side (a line end is written as CR LF, and
// the column is kept, as the kernel keeps it to erase a Tab) and the
// canonical line discipline of the input side.
export class Tty {
    constructor(terminal) {
        this.terminal = terminal;
        this.column = 0;
        this.canonColumn = 0; // the column where the line being typed began
        this.out = []; // bytes to write, flushed at the end of each turn
        this.incoming = []; // typed bytes not handled yet: [Uint8Array, offset]
        this.line = []; // bytes of the line being typed
        this.lines = []; // ended lines not read yet: { bytes, offset, eof }
        this.queued = 0; // bytes in `lines`, an end of input counting one
        this.lnext = false;
        this.reader = null;
        this.killed = 0;
        this.handling = false;
    }

    // Output processing (opost, onlcr) of one byte.
    put(c) {
        if (c === NL) {
            this.out.push(CR, NL);
            this.column = 0;
            this.canonColumn = 0;
            return;
        }
        this.out.push(c);
        if (c === CR) {
            this.column = 0;
            this.canonColumn = 0;
        } else if (c === TAB) {
            this.column += 8 - (this.column & 7);
        } else if (c === BS) {
            this.column = Math.max(0, this.column - 1);
        } else if (!isControl(c) && !isContinuation(c)) {
            this.column++;
        }
    }

    flush() {
        if (this.out.length > 0) {
            this.terminal.write(Uint8Array.from(this.out));
            this.out = [];
        }
    }

    // What the program writes.
    write(bytes) {
        for (const c of bytes) {
            this.put(c);
        }
        this.flush();
    }

    // A control character is echoed as ^X (echoctl), Tab as itself.
    echo(c) {
        if (isControl(c) && c !== TAB) {
            this.out.push(0x5e, c ^ 0x40);
            this.column += 2;
        } else {
            this.put(c);
        }
    }

    // Keys typed or pasted: handled in order, a slice per turn, and held
    // back while the buffer is full of lines the program has not read.
    input(data) {
        if (this.killed === 0) {
            this.incoming.push([encoder.encode(data), 0]);
            this.handle();
        }
    }

    handle() {
        if (this.handling) {
            return;
        }
        let budget = SLICE;
        while (this.incoming.length > 0 && budget > 0 && this.killed === 0) {
            const chunk = this.incoming[0];
            const [bytes] = chunk;
            while (chunk[1] < bytes.length && budget > 0) {
                let room = BUFFER - (this.queued + this.line.length) - 1;
                if (room <= 0) {
                    if (this.lines.length > 0) {
                        budget = -1; // full: wait until the program reads
                        break;
                    }
                    if (room < 0) {
                        this.line.pop(); // the newest byte replaces the last one
                    }
                }
                this.key(bytes[chunk[1]++]);
                budget--;
                if (this.killed !== 0) {
                    break;
                }
            }
            if (chunk[1] === bytes.length) {
                this.incoming.shift();
            }
        }
        this.flush();
        if (budget === 0 && this.incoming.length > 0) {
            this.handling = true;
            setTimeout(() => {
                this.handling = false;
                this.handle();
            }, 0);
        }
    }

    key(given) {
        let c = given;
        if (this.lnext) {
            this.lnext = false;
            this.receive(c);
            return;
        }
        switch (c) {
            case VSTART:
            case VSTOP:
            case VSUSP:
                return; // no flow control or job control here: the page says so
            case VINTR:
                this.signal(c, SIGINT_STATUS);
                return;
            case VQUIT:
                this.signal(c, SIGQUIT_STATUS);
                return;
            case CR:
                c = NL; // icrnl
                break;
            default:
                break;
        }
        switch (c) {
            case VERASE:
            case VKILL:
            case VWERASE:
                this.erase(c);
                return;
            case VLNEXT:
                this.lnext = true;
                this.out.push(0x5e, BS);
                return;
            case VREPRINT:
                this.echo(c);
                this.put(NL);
                for (const b of this.line) {
                    this.echo(b);
                }
                return;
            case NL:
                this.put(NL);
                this.line.push(NL);
                this.end(false);
                return;
            case VEOF:
                this.end(true);
                return;
            default:
                this.receive(c);
        }
    }

    receive(c) {
        if (this.line.length === 0) {
            this.canonColumn = this.column;
        }
        this.echo(c);
        this.line.push(c);
    }

    // The line ends, with its newline or with an end of input (^D) that the
    // reader gets as a read of what was typed, or of nothing.
    end(eof) {
        this.lines.push({ bytes: Uint8Array.from(this.line), offset: 0, eof });
        this.queued += this.line.length + (eof ? 1 : 0);
        this.line = [];
        this.wake();
    }

    // VERASE, VKILL and VWERASE as the kernel's eraser() does them, with
    // echoe, echok, echoke, echoctl and iutf8.
    erase(kind) {
        let seenWord = false;
        while (this.line.length > 0) {
            let head = this.line.length;
            let c;
            do {
                head--;
                c = this.line[head];
            } while (isContinuation(c) && head > 0);
            if (isContinuation(c)) {
                break; // never a part of a character
            }
            if (kind === VWERASE) {
                if (isWordByte(c)) {
                    seenWord = true;
                } else if (seenWord) {
                    break;
                }
            }
            this.line.length = head;
            if (c === TAB) {
                // Back to where the Tab began: count the columns since the
                // line's start or the Tab before it.
                let columns = 0;
                let afterTab = false;
                for (let i = head - 1; i >= 0; i--) {
                    const d = this.line[i];
                    if (d === TAB) {
                        afterTab = true;
                        break;
                    } else if (isControl(d)) {
                        columns += 2;
                    } else if (!isContinuation(d)) {
                        columns++;
                    }
                }
                if (!afterTab) {
                    columns += this.canonColumn;
                }
                for (let n = 8 - (columns & 7); n > 0; n--) {
                    this.put(BS);
                }
            } else {
                for (let n = isControl(c) ? 2 : 1; n > 0; n--) {
                    this.put(BS);
                    this.put(0x20);
                    this.put(BS);
                }
            }
            if (kind === VERASE) {
                break;
            }
        }
    }

    // ^C or ^\: echoed, the input thrown away, and the run ended.
    signal(c, status) {
        this.line = [];
        this.lines = [];
        this.incoming = [];
        this.queued = 0;
        this.lnext = false;
        this.echo(c);
        this.flush();
        this.killed = status;
        if (this.reader) {
            this.reader.reject(new Killed(status));
            this.reader = null;
        }
    }

    // Every key handled and the program waiting in a read for more: the
    // state in which a person at a terminal types the next key.
    get waiting() {
        return this.incoming.length === 0 && this.reader !== null;
    }

    check() {
        if (this.killed !== 0) {
            throw new Killed(this.killed);
        }
    }

    wake() {
        if (this.reader) {
            this.reader.resolve();
            this.reader = null;
        }
    }

    // Up to `size` bytes of the first ended line, or null while no line
    // has ended; none at an end of input.
    take(size) {
        if (this.lines.length === 0) {
            return null;
        }
        const first = this.lines[0];
        const count = Math.min(size, first.bytes.length - first.offset);
        const bytes = first.bytes.slice(first.offset, first.offset + count);
        first.offset += count;
        this.queued -= count;
        if (first.offset === first.bytes.length) {
            this.lines.shift();
            this.queued -= first.eof ? 1 : 0;
        }
        this.handle(); // room again for keys held back
        return bytes;
    }

    // take(size), waiting for a line to end.
    async read(size) {
        for (let bytes = this.take(size); ; bytes = this.take(size)) {
            if (bytes !== null) {
                return bytes;
            }
            this.check();
            await new Promise((resolve, reject) => { this.reader = { resolve, reject }; });
        }
    }
}


// A paste is text, not keys, as GNOME Terminal (VTE) pastes: its line ends
// (CR LF, LF) become CR, which xterm.js's paste makes of them, Tab stays,
// and every other C0 control and DEL shows as its control picture (U+2400
// and on, U+2421), a C1 control as U+FFFD; so a paste cannot interrupt nimi,
// end its input or close a bracketed paste early.
export function pasted(text) {
    let out = '';
    for (const c of text.replace(/\r\n?/g, '\n')) {
        const code = c.charCodeAt(0);
        if (c === '\n' || c === '\t' || (code >= 0x20 && code < 0x7f) || code > 0x9f) {
            out += c;
        } else if (code === 0x7f) {
            out += '\u2421';
        } else {
            out += code < 0x20 ? String.fromCharCode(0x2400 + code) : '\ufffd';
        }
    }
    return out;
}

// The terminal's side of what nimi writes: as VTE's parser does, each
// number of a control sequence (CSI) is capped at 65535, where xterm.js
// takes up to 2^31-1, so that an echoed "a ESC [ 2147483647 b" (a repeat of
// the a) is 65535 a's, not a page busy for a minute. A number split over
// two writes is held until it ends.
export const PARAMETER_MAX = 65535;
const ESC = 0x1b;
const [GROUND, ESCAPE, PARAMETERS] = [0, 1, 2];
export class ParameterCap {
    constructor(terminal) {
        this.terminal = terminal;
        this.state = GROUND;
        this.digits = [];
    }

    write(bytes) {
        const out = [];
        for (const c of bytes) {
            if (this.state === PARAMETERS && c >= 0x30 && c <= 0x39) {
                this.digits.push(c);
                continue;
            }
            this.release(out);
            if (c === ESC) {
                this.state = ESCAPE;
            } else if (this.state === ESCAPE) {
                this.state = c === 0x5b ? PARAMETERS : GROUND; // ESC [ begins a CSI
            } else if (this.state === PARAMETERS && ((c >= 0x40 && c <= 0x7e) || c === 0x18 || c === 0x1a)) {
                this.state = GROUND; // its final byte, or CAN or SUB, which cancel it
            }
            out.push(c);
        }
        if (out.length > 0) {
            this.terminal.write(Uint8Array.from(out));
        }
    }

    // The number held, capped, into OUT.
    release(out) {
        if (this.digits.length > 0) {
            const value = Number(String.fromCharCode(...this.digits));
            out.push(...(value > PARAMETER_MAX ? [...String(PARAMETER_MAX)].map((d) => d.charCodeAt(0)) : this.digits));
            this.digits = [];
        }
    }

    // What is held, written: before the page's own output.
    flush() {
        const out = [];
        this.release(out);
        if (out.length > 0) {
            this.terminal.write(Uint8Array.from(out));
        }
    }
}
