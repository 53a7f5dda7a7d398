// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The page: nimi.wasm, the module of the release, fetched and run at an
// xterm.js terminal, through the WASI calls of wasi.mjs and the Linux
// terminal of tty.mjs; JavaScript Promise Integration lets its reads wait
// for the keyboard without blocking the page.
import { Terminal } from './xterm/xterm.mjs';
import { FitAddon } from './xterm/addon-fit.mjs';
import { ParameterCap, Tty, pasted } from './tty.mjs';
import { run } from './wasi.mjs';
import { stylesWithinPolicy } from './style-policy.mjs';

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

// The cursor blinks while someone types, and stops after IDLE of no key,
// at nimi's end, and always under prefers-reduced-motion: a blinking
// cursor keeps the page's renderer busy.
const IDLE = 3000;

// The page: the terminal, taking keys at once (and those typed before it
// was there); a run when the module is there; a status line at each end,
// and a new run below it at Enter after it, which fetches the module again
// where it could not be had. F6 moves the focus out of the
// terminal, to the page's next control. Ctrl-Shift-A selects the whole
// transcript, as GNOME Terminal's Select All (Ctrl-A is nimi's, as at a
// terminal). A selection is copied by Ctrl-C (which interrupts nimi where
// there is none), Ctrl-Shift-C and Ctrl-Insert; Ctrl-Shift-V and
// Shift-Insert paste, as the browser does.
function main(element, { screenReader = false, exit, loading, screenReaderSwitch } = {}) {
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
        } else if (event.ctrlKey && event.shiftKey && plain && key === 'a') {
            take = () => terminal.selectAll();
        } else if (event.altKey && !event.ctrlKey && !event.metaKey && event.key === 'Backspace') {
            // The word erase of Ctrl-W, which most browsers keep for closing
            // the tab: Alt-Backspace, readline's own key for it, which no
            // browser takes.
            take = () => terminal.input('\x17');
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
    // Text that comes without a key (dictation, an emoji picker, some
    // on-screen keyboards) arrives as an input event alone, which xterm.js
    // reads only outside its screen-reader mode: in that mode, read it here,
    // as the keys it stands for.
    const area = element.querySelector('.xterm-helper-textarea');
    let keyed = false;
    area.addEventListener('keydown', () => { keyed = true; }, true);
    area.addEventListener('keyup', () => { keyed = false; }, true);
    area.addEventListener('input', (event) => {
        if (terminal.options.screenReaderMode && !keyed && event.inputType === 'insertText' && event.data) {
            // As for typed keys, the screen reader has said the text as it
            // came: its echo is not said again (xterm.js's live region
            // leaves out the echo of keys alone).
            const said = terminal._core?._accessibilityManager?.value; // (xterm.js 6's, behind its API)
            if (said && Array.isArray(said._charsToConsume)) {
                said._clearLiveRegion?.();
                said._charsToConsume.push(...[...event.data].filter((c) => !/\p{Control}/u.test(c)));
            }
            terminal.input(event.data);
        }
    });
    // A dead key whose keydown is key "Dead" with its own key code (as
    // US-International layouts give it, not 229) leaves xterm.js waiting
    // for the dead key's letter as a key, and the composition that brings
    // the letter does not end that wait: the next key (Enter, Backspace, an
    // arrow) would be taken for the letter and lost. The composition's end
    // ends it, as the letter has come.
    area.addEventListener('compositionend', () => {
        const core = terminal._core; // (xterm.js 6's terminal behind its API)
        if (core && '_unprocessedDeadKey' in core) {
            core._unprocessedDeadKey = false;
        }
    });
    // The screen-reader switch, in the run as it is: nothing typed is lost.
    screenReaderSwitch?.((on) => { terminal.options.screenReaderMode = on; });
    element.addEventListener('pointerdown', () => terminal.focus());
    terminal.focus();
    // Printed, the whole transcript (the scrollback too), as text that the
    // print style sets dark on white; the terminal itself draws its screen
    // alone, light on dark.
    const printed = document.getElementById('transcript');
    window.addEventListener('beforeprint', () => {
        const buffer = terminal.buffer.active;
        const lines = [];
        for (let y = 0; y < buffer.length; y++) {
            lines.push(buffer.getLine(y).translateToString(true));
        }
        while (lines.length > 0 && lines.at(-1) === '') {
            lines.pop();
        }
        if (printed) {
            printed.textContent = `${lines.join('\n')}\n`;
        }
    });
    window.addEventListener('afterprint', () => {
        if (printed) {
            printed.textContent = '';
        }
    });
    // Back to the page from the back/forward cache, the run and its
    // half-typed reply are as they were: the keys go to the terminal again,
    // not to the link left by (where Enter would follow it once more).
    window.addEventListener('pageshow', (event) => {
        if (event.persisted) {
            terminal.focus();
        }
    });
    window.nimiTerminal = terminal; // for the tests, which read its screen
    window.nimiLive = 0; // the runs not ended yet, for the tests
    // For the tests, which type the next key once nimi waits for it (every
    // key handled, and the run waiting in a read or ended), and the next
    // key typed ahead once the last is handled.
    window.nimiIdle = () => tty.incoming.length === 0 && (tty.waiting || window.nimiStatus !== undefined);
    window.nimiHandled = () => tty.incoming.length === 0;
    // For the tests and the benchmark, which wait for the first output and
    // for nimi to read.
    const written = (count) => { window.nimiWritten += count; };
    const reading = () => { window.nimiReads += 1; };

    const progress = (received, size) => {
        if (loading && size > 0) {
            loading.textContent = `Loading nimi: ${Math.round(received / KIB)} of ${Math.round(size / KIB)} kB`;
        }
    };
    let module = null;
    // What nimi writes reaches the terminal with its numbers capped, and
    // decoded as a terminal's UTF-8 decoder does it: a malformed sequence
    // (a letter cut at the end of what nimi read) shows as U+FFFD, as at
    // GNOME Terminal, where xterm.js would drop it unseen.
    const decoder = new TextDecoder('utf-8');
    const screen = new ParameterCap({ write: (bytes) => terminal.write(decoder.decode(bytes, { stream: true })) });
    let tty = new Tty(screen);
    // Whether the person has typed into the run that is on: leaving the
    // page then (Ctrl-W from habit, a reload, closing the tab) asks first.
    let typed = false;
    window.addEventListener('beforeunload', (event) => {
        if (live > 0 && typed) {
            event.preventDefault();
            event.returnValue = '';
        }
    });
    let receive = (data) => {
        blink(true);
        tty.input(data);
    };
    terminal.onData((data) => {
        typed ||= live > 0;
        receive(data);
    });
    const start = async () => {
        window.nimiStatus = undefined;
        window.nimiEnd = undefined;
        window.nimiWritten = 0;
        window.nimiReads = 0;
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
            end = `nimi ended with status ${await run(module, tty, { written, reading })}`;
        } catch (error) {
            if (error instanceof LoadError) {
                module = null; // fetched again at the next run
                end = `nimi could not start: ${error.message}`;
            } else {
                end = `nimi stopped on an error: ${error?.message ?? error}`;
            }
        } finally {
            window.nimiLive = --live;
            typed = false;
        }
        await shown;
        blink(false);
        // On a line of its own, as a shell's prompt is; first any link the
        // echo left open is closed (which also ends an escape sequence the
        // echo left unfinished) and what the echo set is undone, as a
        // terminal's reset does, so that the page's own line is plain text
        // and the page as it was: a soft reset (DECSTR: modes such as insert
        // and bracketed paste, margins, attributes, character sets), G0
        // shifted in, mouse reporting off, and the normal screen again, the
        // cursor where it was as the echo left it (xterm.js would keep the
        // alternate screen's).
        screen.flush();
        terminal.write(decoder.decode()); // (a sequence cut at the end, as U+FFFD)
        await new Promise((done) => terminal.write('', done)); // all of it parsed
        let back = '';
        let column = tty.column;
        if (terminal.buffer.active.type === 'alternate') {
            const { cursorX, cursorY } = terminal.buffer.normal;
            back = `\x1b[?1047l\x1b[${cursorY + 1};${cursorX + 1}H`;
            column = cursorX;
        }
        const line = `\x1b]8;;\x07\x1b[!p\x0f\x1b(B\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l${back}`
            + `\x1b[0m${column !== 0 ? '\r\n' : ''}${end} \u2014 press Enter to run it again\r\n`;
        terminal.write(line);
        window.nimiEnd = line;
        window.nimiStatus = end;
        // Keys typed now are the shell's, which is not here: the first time,
        // the page says so. Enter starts nimi again below this run, as a
        // shell's next command follows the last one's output (every run
        // stays in the scrollback), and what follows it is typed ahead for
        // that run.
        let told = false;
        receive = (data) => {
            const enter = data.indexOf('\r');
            if (enter < 0) {
                if (!told) {
                    told = true;
                    terminal.write('(keys typed here go nowhere: Enter runs nimi again)\r\n');
                }
                return;
            }
            tty = new Tty(screen);
            receive = (more) => {
                blink(true);
                tty.input(more);
            };
            tty.input(data.slice(enter + 1));
            start();
        };
    };
    const early = window.nimiTakeEarlyKeys?.() ?? '';
    typed = early !== '';
    tty.input(early);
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
    // Switched in the page as it is, the run and what is typed kept; the
    // address says the mode, for a reload or a bookmark.
    const screenReaderSwitch = (turn) => box.addEventListener('change', () => {
        turn(box.checked);
        history.replaceState(null, '', box.checked ? '?screen-reader' : location.pathname);
    });
    stylesWithinPolicy();
    main(element, { screenReader: box.checked, exit: box, loading: document.getElementById('loading'),
        screenReaderSwitch });
}

if (typeof document !== 'undefined') {
    page();
}
