// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Runs nimi.wasm, the module of the release, at a terminal in the page: the
// browser's side of the eight WASI preview 1 calls it imports, and between
// the module and xterm.js a terminal as Linux's is in canonical mode with
// the settings of `stty sane iutf8`. JavaScript Promise Integration lets
// fd_read wait for the keyboard without blocking the page.
import { Terminal } from './xterm/xterm.mjs';
import { FitAddon } from './xterm/addon-fit.mjs';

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
class Killed extends Error {
    constructor(status) {
        super(`killed, status ${status}`);
        this.status = status;
    }
}

class Exit extends Error {
    constructor(status) {
        super(`exit ${status}`);
        this.status = status;
    }
}

// One run's terminal: the output side (a line end is written as CR LF, and
// the column is kept, as the kernel keeps it to erase a Tab) and the
// canonical line discipline of the input side.
class Tty {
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

    // Up to `size` bytes of the first ended line, waiting for one; none at
    // an end of input.
    async read(size) {
        while (this.lines.length === 0) {
            this.check();
            await new Promise((resolve, reject) => { this.reader = { resolve, reject }; });
        }
        const first = this.lines[0];
        const take = Math.min(size, first.bytes.length - first.offset);
        const bytes = first.bytes.slice(first.offset, first.offset + take);
        first.offset += take;
        this.queued -= take;
        if (first.offset === first.bytes.length) {
            this.lines.shift();
            this.queued -= first.eof ? 1 : 0;
        }
        this.handle(); // room again for keys held back
        return bytes;
    }
}

// The imports of wasi_snapshot_preview1 that nimi.wasm takes, over its
// memory; standard output and error go to the terminal.
function wasiImports(tty, memory) {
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
            tty.check();
            if (fd !== 1 && fd !== 2) {
                return EBADF;
            }
            let total = 0;
            for (let i = 0; i < count; i++) {
                const base = view().getUint32(iovs + 8 * i, true);
                const length = view().getUint32(iovs + 8 * i + 4, true);
                tty.write(bytes().subarray(base, base + length));
                total += length;
            }
            window.nimiWritten += total; // for the tests, which wait for the first output
            view().setUint32(written, total, true);
            return 0;
        },
        // One line at most per read, spread over the buffers, as a
        // terminal in canonical mode gives it.
        fd_read: new WebAssembly.Suspending(async (fd, iovs, count, read) => {
            tty.check();
            if (fd !== 0) {
                return EBADF;
            }
            const buffers = [];
            let size = 0;
            for (let i = 0; i < count; i++) {
                const base = view().getUint32(iovs + 8 * i, true);
                const length = view().getUint32(iovs + 8 * i + 4, true);
                buffers.push([base, length]);
                size += length;
            }
            const chunk = size > 0 ? await tty.read(size) : new Uint8Array(0);
            let at = 0;
            for (const [base, length] of buffers) {
                const part = chunk.subarray(at, at + length);
                bytes().set(part, base);
                at += part.length;
            }
            view().setUint32(read, chunk.length, true);
            return 0;
        }),
        proc_exit: (status) => {
            throw new Exit(status);
        },
    };
}

// One run of the module at TTY; resolves with its exit status, whether it
// exits, returns or is killed from the keyboard (before it has started too).
// A module that could not be had, said in words a person can act on.
class LoadError extends Error {}

const MODULE = 'nimi.wasm';
const KIB = 1024;

// The module, fetched and compiled: as it streams in where the server gives
// it the type application/wasm, which lets the browser keep the compiled
// code for the next visit, else from its bytes (many servers give .wasm
// files application/octet-stream, which streaming compilation refuses);
// with PROGRESS told the bytes received and the size, where the server
// gives one.
async function load(progress) {
    let response;
    try {
        response = await fetch(MODULE);
    } catch (error) {
        throw new LoadError(`${MODULE} could not be fetched: the server did not answer (${error.message})`);
    }
    if (!response.ok) {
        throw new LoadError(`${MODULE} could not be loaded: the server answered ${response.status}`
            + `${response.statusText ? ` ${response.statusText}` : ''}`);
    }
    const size = Number(response.headers.get('Content-Length')) || 0;
    // A copy of the body counts what arrives, and whether it all did.
    const counted = (async () => {
        const reader = response.clone().body.getReader();
        let received = 0;
        try {
            for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
                received += chunk.value.length;
                progress(received, size);
            }
        } catch {
            return { received, whole: false };
        }
        return { received, whole: received >= size };
    })();
    const type = (response.headers.get('Content-Type') ?? '').split(';')[0].trim().toLowerCase();
    try {
        return await (type === 'application/wasm' ? WebAssembly.compileStreaming(response)
            : WebAssembly.compile(await response.arrayBuffer()));
    } catch {
        const { received, whole } = await counted;
        const kilobytes = Math.round(received / KIB);
        if (!whole) {
            throw new LoadError(`${MODULE} is incomplete: ${size ? `${kilobytes} of ${Math.round(size / KIB)}`
                : kilobytes} kB arrived before the connection broke`);
        }
        throw new LoadError(`${MODULE} is not a module this browser can run: the file is incomplete or damaged`
            + ` (${kilobytes} kB arrived)`);
    }
}

async function run(module, tty) {
    let instance = null;
    const memory = () => instance.exports.memory;
    try {
        const compiled = await module;
        tty.check();
        instance = await WebAssembly.instantiate(compiled,
            { wasi_snapshot_preview1: wasiImports(tty, memory) });
        tty.check();
        await WebAssembly.promising(instance.exports._start)();
        return 0;
    } catch (error) {
        if (error instanceof Exit || error instanceof Killed) {
            return error.status;
        }
        throw error;
    }
}

// A paste is text, not keys, as GNOME Terminal (VTE) pastes: its line ends
// (CR LF, LF) become CR, which xterm.js's paste makes of them, Tab stays,
// and every other C0 control and DEL shows as its control picture (U+2400
// and on, U+2421), a C1 control as U+FFFD; so a paste cannot interrupt nimi,
// end its input or close a bracketed paste early.
function pasted(text) {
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

// xterm.js writes its own CSS into <style> elements and, for cells of a
// colour of their own, into style attributes; the page's policy
// (style-src 'self') allows neither. Both go through the CSS object model
// instead, which the policy leaves alone: a <style> xterm.js makes is a
// hidden element whose text goes to a constructed style sheet that the
// document adopts, and a style attribute is set as the style's cssText.
function stylesWithinPolicy() {
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function createElement(name, options) {
        if (String(name).toLowerCase() !== 'style') {
            return create.call(this, name, options);
        }
        const document = this;
        const holder = create.call(this, 'span');
        holder.hidden = true;
        const sheet = new CSSStyleSheet();
        let text = '';
        Object.defineProperty(holder, 'textContent', {
            get: () => text,
            set: (value) => {
                text = String(value);
                sheet.replaceSync(text);
            },
        });
        holder.remove = () => {
            document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
            Element.prototype.remove.call(holder);
        };
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
        return holder;
    };
    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function set(name, value) {
        if (String(name).toLowerCase() === 'style' && this.style) {
            this.style.cssText = String(value);
        } else {
            setAttribute.call(this, name, value);
        }
    };
}

// The cursor blinks while someone types, and stops after IDLE of no key,
// at nimi's end, and always under prefers-reduced-motion: a blinking
// cursor keeps the page's renderer busy.
const IDLE = 3000;

// The page: the terminal, taking keys at once (and those typed before it
// was there); a run when the module is there; a status line at each end,
// and a new run on a cleared screen at Enter after it, which fetches the
// module again where it could not be had. F6 moves the focus out of the
// terminal, to the page's next control. A selection is copied by Ctrl-C
// (which interrupts nimi where there is none), Ctrl-Shift-C and
// Ctrl-Insert; Ctrl-Shift-V and Shift-Insert paste, as the browser does.
function main(element, { screenReader = false, exit, loading } = {}) {
    const reduced = window.matchMedia('(prefers-reduced-motion: reduce)');
    const terminal = new Terminal({
        cursorBlink: !reduced.matches,
        screenReaderMode: screenReader,
        // A link in what nimi writes back is the typist's text, not the
        // page's: it is shown, never followed.
        linkHandler: { activate: () => {} },
    });
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(element);
    fit.fit();
    new ResizeObserver(() => fit.fit()).observe(element);
    let live = 0; // runs not ended yet
    let idle = null;
    const blink = (on) => {
        clearTimeout(idle);
        terminal.options.cursorBlink = on && !reduced.matches;
        if (terminal.options.cursorBlink) {
            idle = setTimeout(() => blink(false), IDLE);
        }
    };
    reduced.addEventListener('change', () => blink(live > 0));
    const copy = () => {
        const text = terminal.getSelection();
        if (text) {
            navigator.clipboard?.writeText(text).catch(() => {});
        }
    };
    terminal.attachCustomKeyEventHandler((event) => {
        const plain = !event.altKey && !event.metaKey;
        const key = event.key.toLowerCase();
        let take = null; // what the page does with the key instead of the terminal
        if (event.key === 'F6' && !event.ctrlKey && plain) {
            take = () => exit?.focus();
        } else if (event.ctrlKey && plain && key === 'c' && (event.shiftKey || terminal.hasSelection())) {
            take = copy;
        } else if (event.ctrlKey && event.shiftKey && plain && key === 'v') {
            return false; // the browser pastes, as a paste event
        }
        if (take === null) {
            return true;
        }
        if (event.type === 'keydown') {
            event.preventDefault();
            take();
        }
        return false;
    });
    const paste = terminal.paste.bind(terminal);
    terminal.paste = (text) => paste(pasted(text));
    element.addEventListener('paste', (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
        const text = event.clipboardData?.getData('text/plain');
        if (text) {
            terminal.paste(text);
        }
    }, true);
    if (screenReader) {
        // Text that comes without a key (dictation, an emoji picker, some
        // on-screen keyboards) arrives as an input event alone, which
        // xterm.js reads only outside its screen-reader mode: read it here,
        // as the keys it stands for.
        const area = element.querySelector('.xterm-helper-textarea');
        let keyed = false;
        area.addEventListener('keydown', () => { keyed = true; }, true);
        area.addEventListener('keyup', () => { keyed = false; }, true);
        area.addEventListener('input', (event) => {
            if (!keyed && event.inputType === 'insertText' && event.data) {
                terminal.input(event.data);
            }
        });
    }
    element.addEventListener('pointerdown', () => terminal.focus());
    terminal.focus();
    window.nimiTerminal = terminal; // for the tests, which read its screen
    window.nimiLive = 0; // the runs not ended yet, for the tests

    const progress = (received, size) => {
        if (loading && size > 0) {
            loading.textContent = `Loading nimi: ${Math.round(received / KIB)} of ${Math.round(size / KIB)} kB`;
        }
    };
    let module = null;
    let tty = new Tty(terminal);
    let receive = (data) => {
        blink(true);
        tty.input(data);
    };
    terminal.onData((data) => receive(data));
    const start = async () => {
        window.nimiStatus = undefined;
        window.nimiEnd = undefined;
        window.nimiWritten = 0;
        window.nimiLive = ++live;
        blink(true);
        let end;
        module ??= load(progress);
        const shown = module.then(() => true, () => true).then(() => {
            if (loading) {
                loading.hidden = true;
            }
        });
        try {
            end = `nimi ended with status ${await run(module, tty)}`;
        } catch (error) {
            if (error instanceof LoadError) {
                module = null; // fetched again at the next run
                end = `nimi could not start: ${error.message}`;
            } else {
                end = `nimi stopped on an error: ${error?.message ?? error}`;
            }
        } finally {
            window.nimiLive = --live;
        }
        await shown;
        blink(false);
        // On a line of its own, as a shell's prompt is; first any link the
        // echo left open is closed and its colours reset (which also ends
        // an escape sequence the echo left unfinished), so that the page's
        // own line is plain text.
        const line = `\x1b]8;;\x07\x1b[0m${tty.column !== 0 ? '\r\n' : ''}${end}`
            + ' \u2014 press Enter to run it again\r\n';
        tty.terminal.write(line);
        window.nimiEnd = line;
        window.nimiStatus = end;
        // Keys typed now are the shell's, which is not here; Enter starts
        // nimi again, and what follows it is typed ahead for that run.
        receive = (data) => {
            const enter = data.indexOf('\r');
            if (enter < 0) {
                return;
            }
            tty = new Tty(terminal);
            receive = (more) => {
                blink(true);
                tty.input(more);
            };
            terminal.write('\x1bc'); // a full reset, in turn after what is written already
            tty.input(data.slice(enter + 1));
            start();
        };
    };
    tty.input(window.nimiTakeEarlyKeys?.() ?? '');
    start();
}

// The page around the terminal: nimi-start.js has shown the notice for a
// page opened as a file or a browser without JavaScript Promise
// Integration, or the terminal, which is started here with its
// screen-reader switch.
function page() {
    const element = document.getElementById('terminal');
    if (!element || element.hidden) {
        return;
    }
    const box = document.getElementById('screen-reader');
    box.checked = new URLSearchParams(location.search).has('screen-reader');
    box.addEventListener('change', () => {
        location.search = box.checked ? '?screen-reader' : '';
    });
    stylesWithinPolicy();
    main(element, { screenReader: box.checked, exit: box, loading: document.getElementById('loading') });
}

if (typeof document !== 'undefined') {
    page();
}
