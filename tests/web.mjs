// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The web page in a real browser, driven by puppeteer-core: it serves the
// site on 127.0.0.1 itself, types each case of the table below at the
// page's terminal as a person would, and compares the terminal's screen and
// the end line's status with what the native nimi gives at a Linux
// pseudo-terminal (stty sane iutf8) for the same bytes (tests/pty_dialogue.py,
// its transcript drawn by xterm.js's headless terminal of the page's size).
// Then what the page alone does: a 10 MB paste, Enters pressed fast after
// the end, runs after Ctrl-C and after an error, what an echo sets undone
// before the end line and a repeat count capped, the copy keys, a paste
// event, text without keys, the cursor at rest, modules that cannot be had,
// a slow link, forced colours; and the page itself: no
// violation under axe-core or the Content-Security-Policy, the keyboard
// able to leave the terminal, no sideways scroll at 320 px, every link
// served, no request failing or leaving the origin, a word where the page
// is opened as a file or the browser lacks JavaScript Promise Integration.
//     node tests/web.mjs <site folder> <chromium|firefox> <browser executable> <native nimi>
import { readFile, writeFile } from 'node:fs/promises';
import { inflateSync } from 'node:zlib';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import headless from '@xterm/headless';
import { launchOptions, serveFolder } from './serve.mjs';
import { bytesOfStep, cases, nativeRun as ptyRun, named, tokens, vtePaste } from './key-cases.mjs';

const [site, browserName, executable, native] = process.argv.slice(2);
const here = fileURLToPath(new URL('.', import.meta.url));
const nativeRun = (steps) => ptyRun(native, steps);

function keysOf(token) {
    if (named[token]) {
        return token.startsWith('{') ? named[token].slice(0, -1) : named[token];
    }
    const code = token.codePointAt(0);
    if (code < 0x20) {
        return ['Control', `Key${String.fromCharCode(code + 0x40)}`];
    }
    return null; // typed as text
}

// The screen of a transcript, as xterm.js draws it at COLS x ROWS: its
// lines, trailing blanks and empty lines at the end left off.
async function screenOf(transcript, cols, rows) {
    const terminal = new headless.Terminal({ cols, rows, scrollback: 1000, allowProposedApi: true, logLevel: 'off' });
    // (Decoded as a terminal decodes UTF-8: a malformed sequence as U+FFFD.)
    await new Promise((done) => terminal.write(new TextDecoder('utf-8').decode(transcript), done));
    const lines = [];
    const buffer = terminal.buffer.active;
    for (let i = 0; i < buffer.length; i++) {
        lines.push(buffer.getLine(i).translateToString(true));
    }
    return trimmed(lines);
}

function trimmed(lines) {
    const out = lines.map((line) => line.replace(/\s+$/, ''));
    while (out.length > 0 && out[out.length - 1] === '') {
        out.pop();
    }
    return out;
}

const server = await serveFolder(site, { '/axe.min.js': resolve(here, '../node_modules/axe-core/axe.min.js') });
const { origin } = server;
const browser = await puppeteer.launch(launchOptions(browserName, executable));
const faults = [];
// NIMI_WEB_CASES=<regular expression> takes only the cases and checks it
// matches, for a developer at work on one.
const wanted = (name) => new RegExp(process.env.NIMI_WEB_CASES ?? '').test(name);
const fault = (text) => faults.push(text);

// A page of the site, watched: a request that leaves the origin or fails,
// an error thrown in the page and a violation of its policy are faults.
async function openPage(name, { path = 'index.html', before, answers = {}, failing = null, terminal = true } = {}) {
    const page = await browser.newPage();
    for (const [served, change] of Object.entries(answers)) {
        server.answer(served, change);
    }
    // A request the check makes fail on purpose is no fault.
    const expected = (url) => failing !== null && failing.test(url);
    page.on('request', (request) => {
        if (!request.url().startsWith(`${origin}/`) && !request.url().startsWith('data:')) {
            fault(`${name}: a request left the page's origin: ${request.url()}`);
        }
    });
    page.on('requestfailed', (request) => {
        // A request the page stops itself, the held module at its close.
        if (!page.isClosed() && !expected(request.url())) {
            fault(`${name}: a request failed: ${request.url()}`);
        }
    });
    page.on('response', (response) => {
        if (response.status() >= 400 && !expected(response.url())) {
            fault(`${name}: ${response.url()} answered ${response.status()}`);
        }
    });
    page.on('pageerror', (error) => fault(`${name}: the page threw: ${error.message ?? error}`));
    await page.evaluateOnNewDocument(() => {
        window.nimiViolations = [];
        document.addEventListener('securitypolicyviolation', (event) => {
            window.nimiViolations.push(`${event.violatedDirective}: ${event.blockedURI}`);
        });
    });
    if (before) {
        await page.evaluateOnNewDocument(before);
    }
    if (!terminal) {
        // (A held script holds the page's load event back too.)
        page.nimiGoing = page.goto(`${origin}/${path}`).catch(() => {});
        await page.waitForFunction(() => window.nimiTakeEarlyKeys !== undefined, { timeout: 20000 });
        return page;
    }
    await page.goto(`${origin}/${path}`);
    await terminalThere(page);
    return page;
}

// Once the page's terminal is there, what it sends is recorded
// (window.nimiSent).
async function terminalThere(page) {
    await page.waitForFunction(() => window.nimiTerminal !== undefined, { timeout: 20000 });
    await page.evaluate(() => {
        window.nimiSent = '';
        window.nimiTerminal.onData((data) => { window.nimiSent += data; });
    });
}

// Opens a page for NAME, hands it to BODY, and closes it; what BODY throws
// is a fault, shown with the page's screen.
async function check(name, options, body) {
    if (!wanted(name)) {
        return;
    }
    const page = await openPage(name, options);
    try {
        await body(page, name);
    } catch (error) {
        const screen = trimmed(await pageScreen(page).catch(() => []));
        fault(`${name}: ${error.message}; the page's screen:\n${screen.join('\n')}`);
    }
    await closePage(name, page);
    for (const served of Object.keys(options.answers ?? {})) {
        server.answer(served);
    }
}

async function closePage(name, page) {
    const violations = await page.evaluate(() => window.nimiViolations).catch(() => []);
    if (violations.length > 0) {
        fault(`${name}: the Content-Security-Policy was violated: ${violations.join(', ')}`);
    }
    await page.close();
}

async function pageScreen(page) {
    return page.evaluate(() => {
        const buffer = window.nimiTerminal.buffer.active;
        const lines = [];
        for (let i = 0; i < buffer.length; i++) {
            lines.push(buffer.getLine(i).translateToString(true));
        }
        return lines;
    });
}

// Waits until the page is where a person types the next key: every key
// handled, nimi waiting in a read or ended, and what it wrote drawn; with
// TYPED_AHEAD, until the keys typed while the module is held back are
// handled.
async function settled(page, { typedAhead = false } = {}) {
    await page.waitForFunction((ahead) => (ahead ? window.nimiHandled() : window.nimiIdle()),
        { timeout: 60000 }, typedAhead);
    await drawn(page);
}

// Waits until the terminal has parsed all that was written to it (a write
// calls back in turn) and drawn it (two animation frames on).
async function drawn(page) {
    await page.evaluate(() => new Promise((done) => window.nimiTerminal.write('', done)));
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function type(page, keys) {
    for (const token of tokens(keys)) {
        const chord = keysOf(token);
        if (!chord) {
            await page.keyboard.sendCharacter(token);
            continue;
        }
        for (const key of chord.slice(0, -1)) {
            await page.keyboard.down(key);
        }
        await page.keyboard.press(chord.at(-1));
        for (const key of chord.slice(0, -1).reverse()) {
            await page.keyboard.up(key);
        }
    }
}

// Takes STEPS at PAGE, holding the module back while the first is {early}.
async function take(page, steps, release = () => {}) {
    if (steps[0]?.early === undefined) {
        // A run slow to start has not "done writing" yet: wait for its first output.
        await page.waitForFunction(() => window.nimiStatus !== undefined || window.nimiWritten > 0,
            { timeout: 20000 });
    }
    for (const step of steps) {
        await settled(page, { typedAhead: step.early !== undefined });
        if (await page.evaluate(() => window.nimiStatus !== undefined)) {
            return; // nimi has ended, as the pseudo-terminal's driver stops there
        }
        if (typeof step === 'string') {
            await type(page, step);
        } else if (step.paste !== undefined) {
            await page.evaluate((text) => window.nimiTerminal.paste(text), step.paste);
        } else {
            await type(page, step.early);
            await settled(page, { typedAhead: true });
            release();
        }
    }
}

// The page's screen and the status its end line gives, once a run has
// ended, and the lines the native nimi's transcript gives with that end
// line after it.
async function ended(page) {
    await page.waitForFunction(() => window.nimiStatus !== undefined, { timeout: 60000 });
    await settled(page);
    return page.evaluate(() => [window.nimiEnd, window.nimiTerminal.cols, window.nimiTerminal.rows]);
}

// Once the run has ended: the page's screen, the native transcript's with
// the page's end line after it (after what the page showed before this
// run, BEFORE, where it is not the first), and that end line.
async function screens(page, expected, before = Buffer.alloc(0)) {
    const [end, cols, rows] = await ended(page);
    const screen = trimmed(await pageScreen(page));
    const want = await screenOf(Buffer.concat([before, expected.transcript, Buffer.from(end)]), cols, rows);
    return { screen, want, end };
}

// What a run that has ended left on the page, as the native transcript
// EXPECTED and the page's end line give it: what the next run follows.
async function shownBefore(page, expected) {
    const [end] = await ended(page);
    return Buffer.concat([expected.transcript, Buffer.from(end)]);
}

async function compare(name, page, expected, before) {
    const { screen, want, end } = await screens(page, expected, before);
    if (JSON.stringify(screen) !== JSON.stringify(want)) {
        fault(`${name}: the page's screen\n${screen.join('\n')}\n--- is not the terminal's\n${want.join('\n')}`);
    }
    const status = end.match(/nimi ended with status (\d+) \u2014 press Enter to run it again/)?.[1];
    if (String(expected.status) !== status) {
        fault(`${name}: the page ends with '${end.trim()}', the native nimi with status ${expected.status}`);
    }
}

// Every case at the page against the native nimi; the native runs go
// alongside, one at a time, so that a small machine does not start them
// all at once.
// The README's screenshot (web/screenshot.png) is of the first case's
// page, and what it shows in words (the page's title and the terminal's
// screen) is kept beside it (web/screenshot.txt): a page or a nimi that
// shows something else fails here until the screenshot is made again, with
// NIMI_SCREENSHOT=<png>, which writes both.
async function screenshot(page) {
    const shown = `${[await page.title(), ...trimmed(await pageScreen(page))].join('\n')}\n`;
    if (process.env.NIMI_SCREENSHOT) {
        await page.screenshot({ path: process.env.NIMI_SCREENSHOT });
        await writeFile(process.env.NIMI_SCREENSHOT.replace(/(\.png)?$/, '.txt'), shown);
    } else if (shown !== await readFile(resolve(here, '../web/screenshot.txt'), 'utf8')) {
        fault(`the README's screenshot (web/screenshot.png) shows another page than\n${shown}`
            + '--- make it again: NIMI_SCREENSHOT=web/screenshot.png node tests/web.mjs ...');
    }
}

const chosen = cases.filter(({ name }) => wanted(name));
const natives = new Map();
let previous = Promise.resolve();
for (const c of chosen) {
    previous = previous.catch(() => {}).then(() => nativeRun(c.steps));
    natives.set(c.name, previous);
}
for (const { name, steps } of chosen) {
    const release = steps[0].early !== undefined ? server.hold('/nimi.wasm') : undefined;
    await check(name, {}, async (page) => {
        await take(page, steps, release);
        const sent = await page.evaluate(() => window.nimiSent);
        const meant = steps.map(bytesOfStep).map((step) => (typeof step === 'string' ? step
            : step.paste ?? step.early)).join('');
        if (sent !== meant) {
            fault(`${name}: the terminal sent ${JSON.stringify(sent)}, not ${JSON.stringify(meant)}`);
        }
        await compare(name, page, await natives.get(name));
        if (name === 'OrdinaryWord') {
            await screenshot(page);
        }
    });
}

// After the end, keys other than Enter go nowhere, and the page says so
// once; Enters pressed fast start one run below the last, which stays in
// the scrollback, and are typed ahead into it; a run interrupted by Ctrl-C
// is over for good, and so is one that met an error.
await check('FastEntersAfterTheEnd', {}, async (page, name) => {
    await take(page, ['Mat\x03']);
    const before = await shownBefore(page, await nativeRun(['Mat\x03']));
    if (await page.evaluate(() => window.nimiLive) !== 0) {
        fault(`${name}: the run interrupted by Ctrl-C has not ended`);
    }
    await type(page, 'xy');
    await settled(page);
    const told = Buffer.from('(keys typed here go nowhere: Enter runs nimi again)\r\n');
    await page.evaluate(() => window.nimiTerminal.input('\r\r\r', true)); // three at once
    await take(page, ['Matti\r', '\r']);
    await compare(name, page, await nativeRun([{ early: '\r\r' }, 'Matti\r', '\r']), Buffer.concat([before, told]));
});
await check('AnErrorEndsTheRun', {
    before: () => {
        const instantiate = WebAssembly.instantiate;
        let first = true;
        WebAssembly.instantiate = (...args) => {
            if (first) {
                first = false;
                return Promise.reject(new Error('a fault put in by the test'));
            }
            return instantiate(...args);
        };
    },
}, async (page, name) => {
    const [end] = await ended(page);
    if (!end.includes('nimi stopped on an error: a fault put in by the test')) {
        fault(`${name}: the page says '${end.trim()}' after an error`);
    }
    await page.keyboard.press('Enter');
    await take(page, ['Matti\r', '\r']);
    await compare(name, page, await nativeRun(['Matti\r', '\r']), Buffer.from(end));
});

// What nimi writes back is its own, as at a Linux terminal, escape
// sequences and all; the end line after it is the page's: no link or colour
// of the echo reaches it, and the link the echo makes is not followed.
await check('EchoedLinkAndColours', {
    before: () => {
        window.nimiFollowed = [];
        window.open = (...args) => { window.nimiFollowed.push(String(args[0])); return null; };
        window.confirm = (text) => { window.nimiFollowed.push(String(text)); return true; };
    },
}, async (page, name) => {
    await take(page, ['{Escape}]8;;https://evil.example/\x07{Escape}[1;31mMatti\r', '\r']);
    await ended(page);
    const found = await page.evaluate(() => {
        const terminal = window.nimiTerminal;
        const buffer = terminal.buffer.active;
        const rows = [...Array(buffer.length).keys()].map((y) => buffer.getLine(y).translateToString(true));
        const endRow = rows.findLastIndex((text) => text.includes('press Enter'));
        const echoRow = rows.findLastIndex((text, y) => y < endRow && text.includes('Matti'));
        const cells = [];
        for (let x = 0; x < rows[endRow].length; x++) {
            const cell = buffer.getLine(endRow).getCell(x);
            cells.push(cell.isBold() || cell.getFgColorMode() !== 0);
        }
        const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
        const at = (x, y) => ({ x: screen.left + (x + 0.5) * (screen.width / terminal.cols),
            y: screen.top + (y - buffer.viewportY + 0.5) * (screen.height / terminal.rows) });
        return { styled: cells.some(Boolean), echo: at(rows[echoRow].indexOf('Matti'), echoRow),
            end: at(1, endRow) };
    });
    if (found.styled) {
        fault(`${name}: the page's end line takes the colours of the echo`);
    }
    await page.mouse.move(found.echo.x, found.echo.y);
    await page.waitForFunction(() => document.querySelector('.xterm-screen').classList
        .contains('xterm-cursor-pointer'), { timeout: 20000 })
        .catch(() => fault(`${name}: the echoed link shows as none, so the test sees no link at all`));
    await page.mouse.click(found.echo.x, found.echo.y);
    // At the end line the pointer goes, as it does off a link.
    await page.mouse.move(found.end.x, found.end.y);
    await page.waitForFunction(() => !document.querySelector('.xterm-screen').classList
        .contains('xterm-cursor-pointer'), { timeout: 20000 })
        .catch(() => fault(`${name}: the page's end line is a link of the echo`));
    await page.mouse.click(found.end.x, found.end.y);
    const followed = await page.evaluate(() => window.nimiFollowed);
    if (followed.length > 0) {
        fault(`${name}: a click on the echo's link offers to follow it: ${followed.join('; ')}`);
    }
});

// What the echo sets is undone before the page's own line, as a terminal's
// reset does: the line is plain text (not line drawing), on the normal
// screen, with no mouse reporting, insert mode or bracketed paste left on;
// and a repeat count as large as 2^31-1 is capped, so the run ends at once.
await check('EchoLeavesNoState', {}, async (page, name) => {
    await take(page, ['{Escape}(0{Escape}[?1000h{Escape}[4h{Escape}[?2004h{Escape}[?1049h{Escape}[5;10r\r', '\r']);
    await ended(page);
    const state = await page.evaluate(() => {
        const terminal = window.nimiTerminal;
        const buffer = terminal.buffer.active;
        const rows = [...Array(buffer.length).keys()].map((y) => buffer.getLine(y).translateToString(true));
        return { screen: buffer.type, mouse: terminal.modes.mouseTrackingMode, insert: terminal.modes.insertMode,
            paste: terminal.modes.bracketedPasteMode, end: rows.findLast((row) => row.trim() !== '') };
    });
    const meant = { screen: 'normal', mouse: 'none', insert: false, paste: false,
        end: 'nimi ended with status 0 \u2014 press Enter to run it again' };
    if (JSON.stringify(state) !== JSON.stringify(meant)) {
        fault(`${name}: after the run the page is ${JSON.stringify(state)}, not ${JSON.stringify(meant)}`);
    }
});
await check('RepeatCountCapped', {}, async (page, name) => {
    await take(page, ['a{Escape}[2147483647b\r', '\r']);
    await ended(page);
    // The echo's a and 65535 more, on rows of a alone (the first after a blank).
    const count = await page.evaluate(() => {
        const buffer = window.nimiTerminal.buffer.active;
        let total = 0;
        for (let y = 0; y < buffer.length; y++) {
            const row = buffer.getLine(y).translateToString(true);
            total += /^ ?a+$/.test(row) ? row.trim().length : 0;
        }
        return total;
    });
    if (count !== 65536) {
        fault(`${name}: the echo repeats its a to ${count} a's, not 65536 (the count capped at 65535)`);
    }
});

// The clipboard's keys: with a selection Ctrl-C copies it and leaves nimi
// running, as Ctrl-Shift-C does; Ctrl-Shift-V sends nothing to nimi (the
// browser pastes, as a paste event); Ctrl-Shift-A selects everything. The clipboard is the test's, which
// records what the page writes to it.
const recordClipboard = () => {
    window.nimiCopied = [];
    Object.defineProperty(navigator, 'clipboard', {
        configurable: true,
        value: { writeText: async (text) => { window.nimiCopied.push(text); } },
    });
};
await check('CopyKeysWithASelection', { before: recordClipboard }, async (page, name) => {
    await take(page, ['Mat']);
    await settled(page);
    for (const chord of [['Control', 'KeyC'], ['Control', 'Shift', 'KeyC'], ['Control', 'Shift', 'KeyV']]) {
        const selected = await page.evaluate(() => {
            window.nimiTerminal.selectLines(0, 2);
            return window.nimiTerminal.getSelection();
        });
        for (const key of chord.slice(0, -1)) {
            await page.keyboard.down(key);
        }
        await page.keyboard.press(chord.at(-1));
        for (const key of chord.slice(0, -1).reverse()) {
            await page.keyboard.up(key);
        }
        await settled(page);
        const copied = await page.evaluate(() => window.nimiCopied.splice(0));
        const wanted = chord.at(-1) === 'KeyC' ? [selected] : [];
        if (JSON.stringify(copied) !== JSON.stringify(wanted)) {
            fault(`${name}: ${chord.join('+')} with a selection copied ${JSON.stringify(copied)}, not`
                + ` ${JSON.stringify(wanted)}`);
        }
    }
    // Ctrl-Shift-A selects the whole transcript, as GNOME Terminal's Select
    // All, and sends nothing to nimi.
    await page.evaluate(() => window.nimiTerminal.clearSelection());
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyA');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await settled(page);
    const [all, whole] = await page.evaluate(() => {
        const selected = window.nimiTerminal.getSelection();
        window.nimiTerminal.selectAll();
        return [selected, window.nimiTerminal.getSelection()];
    });
    if (!all.includes('Mat') || all !== whole) {
        fault(`${name}: Ctrl-Shift-A selected ${JSON.stringify(all)}, not the whole transcript`);
    }
    await page.evaluate(() => window.nimiTerminal.clearSelection());
    if (await page.evaluate(() => window.nimiStatus) !== undefined) {
        fault(`${name}: the copy keys ended nimi: ${await page.evaluate(() => window.nimiStatus)}`);
    }
    await take(page, ['ti\r', '\r']);
    const sent = await page.evaluate(() => window.nimiSent);
    if (sent !== 'Matti\r\r') {
        fault(`${name}: the terminal sent ${JSON.stringify(sent)}, not the typed keys alone`);
    }
    await compare(name, page, await nativeRun(['Matti\r', '\r']));
});

// Alt-Backspace erases the last word, as Ctrl-W does at a terminal (most
// browsers keep Ctrl-W for closing the tab); leaving the page asks first
// while the run holds something the person typed, and not before or after.
const leaving = (page) => page.evaluate(() => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
});
await check('WordEraseAndLeaving', {}, async (page, name) => {
    await take(page, []);
    await settled(page);
    const before = await leaving(page);
    await take(page, ['Matti Mei']);
    await settled(page);
    const typed = await leaving(page);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Backspace');
    await page.keyboard.up('Alt');
    await take(page, ['\r', '\r']);
    await compare(name, page, await nativeRun(['Matti Mei\x17\r', '\r']));
    const after = await leaving(page);
    if (before || !typed || after) {
        fault(`${name}: leaving asks first ${before}, ${typed}, ${after} (before a key, with keys typed,`
            + ' after the end), not only with keys typed');
    }
});

// A dead key as US-International layouts give it (keydown key "Dead" with
// the key code 222, not 229, then a composition ¨ -> ä): the letter is
// typed, and the Backspace and the Enters after it each do what they do
// after any letter; and as most layouts give it (key code 229) the same.
const deadKey = (code) => async (page) => page.evaluate((keyCode) => {
    const area = document.querySelector('.xterm-helper-textarea');
    const key = new KeyboardEvent('keydown', { key: 'Dead', code: 'Quote', bubbles: true, cancelable: true });
    Object.defineProperty(key, 'keyCode', { get: () => keyCode });
    area.dispatchEvent(key);
    area.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
    area.dispatchEvent(new CompositionEvent('compositionupdate', { data: '\u00a8', bubbles: true }));
    area.value += '\u00e4';
    area.dispatchEvent(new CompositionEvent('compositionupdate', { data: '\u00e4', bubbles: true }));
    area.dispatchEvent(new CompositionEvent('compositionend', { data: '\u00e4', bubbles: true }));
}, code);
for (const code of [222, 229]) {
    await check(`DeadKeyWithKeyCode${code}`, {}, async (page, name) => {
        await take(page, ['Mkel']);
        await settled(page);
        await deadKey(code)(page);
        await page.waitForFunction(() => window.nimiSent.endsWith('\u00e4'), { timeout: 20000 });
        await take(page, ['\x7f']);
        await deadKey(code)(page);
        await page.waitForFunction(() => window.nimiSent.endsWith('\u00e4'), { timeout: 20000 });
        await take(page, ['\r', '\r']);
        await compare(name, page, await nativeRun(['Mkel\u00e4\x7f\u00e4\r', '\r']));
    });
}

// A letter cut at the last byte nimi reads (the 20th ä of a reply, its
// first byte the 39th) shows as U+FFFD, as a terminal's decoder shows a
// malformed sequence, not as nothing.
await check('ACutLetterShows', {}, async (page, name) => {
    await take(page, ['\u00e4'.repeat(20) + '\r', '\r']);
    const expected = await nativeRun(['\u00e4'.repeat(20) + '\r', '\r']);
    const { screen } = await screens(page, expected);
    if (!screen.some((line) => line.includes('\u00e4'.repeat(19) + '\ufffd'))) {
        fault(`${name}: the cut letter does not show as U+FFFD:\n${screen.join('\n')}`);
    }
    await compare(name, page, expected);
});

// A paste as the browser delivers it (a paste event at the terminal's
// text area) is text: its controls reach nimi as pictures.
await check('PasteEventIsText', {}, async (page, name) => {
    await take(page, []);
    await settled(page);
    const text = 'Ma\x03t\x04ti\x1b[201~\n';
    await page.evaluate((data) => {
        const transfer = new DataTransfer();
        transfer.setData('text/plain', data);
        // (Firefox takes no clipboardData in the event's constructor.)
        const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
        Object.defineProperty(event, 'clipboardData', { value: transfer });
        document.querySelector('.xterm-helper-textarea').dispatchEvent(event);
    }, text);
    await take(page, ['\r']);
    await compare(name, page, await nativeRun([{ paste: vtePaste(text) }, '\r']));
});

// The cursor blinks while someone types and rests after a few idle
// seconds, at nimi's end, and always under prefers-reduced-motion.
const blinking = (page) => page.evaluate(() => [window.nimiTerminal.options.cursorBlink,
    document.querySelector('.xterm-cursor-blink') !== null]);
await check('CursorRestsWhenIdle', {}, async (page, name) => {
    await take(page, ['M']);
    if (!(await blinking(page))[0]) {
        fault(`${name}: the cursor does not blink while a name is typed`);
    }
    await page.waitForFunction(() => !window.nimiTerminal.options.cursorBlink
        && document.querySelector('.xterm-cursor-blink') === null, { timeout: 20000 })
        .catch(() => fault(`${name}: the cursor still blinks 20 s after the last key`));
    await take(page, ['atti\r', '\r']);
    await ended(page);
    if ((await blinking(page)).some(Boolean)) {
        fault(`${name}: the cursor blinks once nimi has ended`);
    }
});
const reducedMotion = () => {
    const matchMedia = window.matchMedia.bind(window);
    window.matchMedia = (query) => (query.includes('prefers-reduced-motion: reduce')
        ? Object.assign(new EventTarget(), { matches: true, media: query }) : matchMedia(query));
};
await check('CursorUnderReducedMotion', { before: reducedMotion }, async (page, name) => {
    await take(page, ['Mat']);
    if ((await blinking(page)).some(Boolean)) {
        fault(`${name}: the cursor blinks under prefers-reduced-motion: reduce`);
    }
});

// A module that cannot be had says what failed, and Enter fetches it
// again; a server that gives .wasm another type still runs it.
const broken = [
    ['ModuleNotFound', () => ({ status: 404, headers: { 'Content-Length': 0 }, body: Buffer.alloc(0) }),
        'nimi.wasm could not be loaded: the server answered 404'],
    ['ModuleCutShort', (answer) => ({ ...answer, body: answer.body.subarray(0, 1000) }),
        'nimi.wasm is incomplete'],
    ['ModuleTruncated', (answer) => ({ ...answer, headers: { ...answer.headers, 'Content-Length': 1000 },
        body: answer.body.subarray(0, 1000) }), 'nimi.wasm is not a module this browser can run: the file is'
        + ' incomplete or damaged'],
];
for (const [label, change, said] of broken) {
    await check(label, { answers: { '/nimi.wasm': change }, failing: /\/nimi\.wasm$/ }, async (page, name) => {
        const [end] = await ended(page);
        if (!end.includes(`nimi could not start: ${said}`)) {
            fault(`${name}: the page says '${end.trim()}', not what failed`);
        }
        server.answer('/nimi.wasm');
        await page.keyboard.press('Enter');
        await take(page, ['Matti\r', '\r']);
        await compare(name, page, await nativeRun(['Matti\r', '\r']), Buffer.from(end));
    });
}
await check('ModuleAsOctetStream', {
    answers: { '/nimi.wasm': (answer) => ({ ...answer, headers: { ...answer.headers,
        'Content-Type': 'application/octet-stream' } }) },
}, async (page, name) => {
    await take(page, ['Matti\r', '\r']);
    await compare(name, page, await nativeRun(['Matti\r', '\r']));
});

// A name and Enter typed key by key while RELEASE holds the page back; then
// the page comes, and nimi reads them as typed ahead.
async function typedWhileHeld(name, page, release) {
    await page.keyboard.type('Matti');
    await page.keyboard.press('Enter');
    release();
    await page.nimiGoing;
    await terminalThere(page);
    await take(page, ['\r']);
    await compare(name, page, await nativeRun([{ early: 'Matti\r' }, '\r']));
}

// On a slow link (the page's script held back by the server): the page
// says it is loading, not that it must be served, and keys typed at the
// terminal's place from then on are kept for nimi.
if (wanted('SlowLink')) {
    const name = 'SlowLink';
    const release = server.hold('/nimi-web.mjs');
    let page = null;
    try {
        page = await openPage(name, { terminal: false });
        // (nimi-start.js has run: the page says what it does meanwhile.)
        await page.waitForFunction(() => !document.getElementById('terminal').hidden, { timeout: 20000 });
        const shown = await page.evaluate(() => Object.fromEntries(['loading', 'not-served', 'unsupported', 'terminal']
            .map((id) => [id, document.getElementById(id)?.checkVisibility() ?? 'not there'])));
        if (!shown.loading || shown['not-served'] || shown.unsupported || !shown.terminal) {
            fault(`${name}: while the page loads it shows ${JSON.stringify(shown)}`);
        }
        await typedWhileHeld(name, page, release);
        if (await page.evaluate(() => document.getElementById('loading')?.checkVisibility())) {
            fault(`${name}: the page still says it is loading once nimi runs`);
        }
    } catch (error) {
        fault(`${name}: ${error.message}`);
        release();
    }
    if (page) {
        await closePage(name, page);
    }
}

// A name typed as soon as the page is painted, with the rest of the page
// held back (its first script and its module, as on a slow link): kept for
// nimi from the first frame on.
if (wanted('KeysAtFirstPaint')) {
    const name = 'KeysAtFirstPaint';
    const releases = [server.hold('/nimi-start.js'), server.hold('/nimi-web.mjs')];
    const release = () => releases.forEach((one) => one());
    let page = null;
    try {
        page = await openPage(name, {
            terminal: false,
            before: () => requestAnimationFrame(() => { window.nimiPainted = true; }),
        });
        await page.waitForFunction(() => window.nimiPainted === true, { timeout: 20000 });
        await typedWhileHeld(name, page, release);
    } catch (error) {
        fault(`${name}: ${error.message}`);
        release();
    }
    if (page) {
        await closePage(name, page);
    }
}

// Text that comes without a key press (dictation, an emoji picker): in
// Chromium as the DevTools protocol inserts it (Input.insertText), in
// Firefox, whose WebDriver BiDi has no such action, as the input event
// alone that such text brings; read in both modes. In the screen-reader
// mode its echo is not said again by the live region, as for typed keys.
// What the live region has said and is about to say (xterm.js keeps what
// it will say until its next render, which headless browsers put off).
const liveRegion = (page) => page.evaluate(() => {
    const region = window.nimiTerminal._core._accessibilityManager?.value;
    return (document.querySelector('.live-region')?.textContent ?? '') + (region?._charsToAnnounce ?? '');
});
for (const path of ['index.html', 'index.html?screen-reader']) {
    await check(`TextWithoutKeys at ${path}`, { path }, async (page, name) => {
        await take(page, []);
        await settled(page);
        if (browserName === 'chromium') {
            await page.keyboard.sendCharacter('M\u00e4\u00e4');
        } else {
            await page.evaluate(() => {
                const area = document.querySelector('.xterm-helper-textarea');
                area.value += 'M\u00e4\u00e4';
                area.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: 'M\u00e4\u00e4',
                    bubbles: true }));
            });
        }
        await settled(page);
        const spoken = await liveRegion(page);
        await take(page, ['tti']);
        const typed = await liveRegion(page);
        if (path.includes('screen-reader') && (spoken.endsWith('M\u00e4\u00e4') || typed.endsWith('tti'))) {
            fault(`${name}: the live region says the echo of what was typed again: ${JSON.stringify(spoken)},`
                + ` ${JSON.stringify(typed)}`);
        }
        await take(page, ['\r', '\r']);
        await compare(name, page, await nativeRun(['M\u00e4\u00e4tti\r', '\r']));
    });
}

// The screen-reader switch turns the mode on and off in the run as it is:
// the page is not loaded again, and what was typed stays typed.
await check('ScreenReaderSwitchKeepsTheRun', {}, async (page, name) => {
    await take(page, ['Mat']);
    await settled(page);
    await page.evaluate(() => { window.nimiSamePage = true; });
    const modes = [];
    for (let i = 0; i < 2; i++) {
        await page.click('#screen-reader');
        await settled(page);
        modes.push(await page.evaluate(() => [window.nimiTerminal.options.screenReaderMode, location.search,
            window.nimiSamePage === true]));
    }
    if (JSON.stringify(modes) !== JSON.stringify([[true, '?screen-reader', true], [false, '', true]])) {
        fault(`${name}: the switch gives ${JSON.stringify(modes)}, not the mode on then off in the same page`);
    }
    await page.focus('.xterm-helper-textarea');
    await take(page, ['ti\r', '\r']);
    await compare(name, page, await nativeRun(['Matti\r', '\r']));
});

// Back from the back/forward cache (a pageshow that says so), the keys go
// to the terminal, not to the link the person left by.
await check('BackGivesTheTerminalTheFocus', {}, async (page, name) => {
    await take(page, ['Mat']);
    await settled(page);
    const left = await page.evaluate(() => {
        const link = [...document.querySelectorAll('a[href]')].find((element) => element.checkVisibility());
        link.focus();
        return document.activeElement === link;
    });
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true })));
    if (!left) {
        fault(`${name}: no link of the page took the focus, so the test shows nothing`);
    }
    if (!String(await page.evaluate(() => document.activeElement?.className)).includes('xterm-helper-textarea')) {
        fault(`${name}: after Back the focus is on ${await page.evaluate(() => document.activeElement?.outerHTML)}`);
    }
    await take(page, ['ti\r', '\r']);
    await compare(name, page, await nativeRun(['Matti\r', '\r']));
});

// Printed: the whole transcript, the scrollback too, as dark text on
// white, and not the terminal's screen (where the driver can emulate print
// media: not Firefox's WebDriver BiDi).
await check('PrintedTranscript', {}, async (page, name) => {
    for (const reply of ['Matti\r', 'Liisa\r']) { // two runs: the first scrolled off the screen
        await take(page, [reply, '\r']);
        await ended(page);
        if (reply === 'Matti\r') {
            await page.keyboard.press('Enter');
        }
    }
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    try {
        await page.emulateMediaType('print');
    } catch (error) {
        console.log(`${name}: not tried in ${browserName}: ${error.message.split('\n')[0]}`);
        return;
    }
    const [text, lines, colour, background, terminalShown] = await page.evaluate(() => {
        const pre = document.getElementById('transcript');
        const buffer = window.nimiTerminal.buffer.active;
        const rows = [...Array(buffer.length).keys()].map((y) => buffer.getLine(y).translateToString(true));
        const style = getComputedStyle(pre);
        return [pre.checkVisibility() ? pre.textContent : null, rows, style.color, style.backgroundColor,
            document.getElementById('terminal').checkVisibility()];
    });
    await page.emulateMediaType(null);
    while (lines.length > 0 && lines.at(-1) === '') {
        lines.pop(); // (the rows below the end line, never written)
    }
    const want = `${lines.join('\n')}\n`;
    if (text !== want || text.split('QEM_ZUT').length !== 3 || !text.includes('Liisa')) {
        fault(`${name}: printed ${JSON.stringify(text)}, not the whole transcript ${JSON.stringify(want)}`);
    }
    if (colour !== 'rgb(0, 0, 0)' || background !== 'rgb(255, 255, 255)' || terminalShown) {
        fault(`${name}: printed as ${colour} on ${background}, the terminal ${terminalShown ? '' : 'not '}shown`);
    }
});

// Forced colours (a high-contrast theme), where the browser can be made to
// show them (Chromium; Firefox's WebDriver BiDi cannot): the terminal has
// an edge, the cursor's cell differs from the one beside it, and a
// selected cell from itself unselected. The cells are read off
// screenshots, decoded in a page of their own.
async function cellColour(page, x, y) {
    const clip = await page.evaluate((column, row) => {
        const terminal = window.nimiTerminal;
        const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
        const width = screen.width / terminal.cols;
        const height = screen.height / terminal.rows;
        // (A clip is of the page, a bounding rectangle of the viewport.)
        return { x: window.scrollX + screen.left + column * width + 1,
            y: window.scrollY + screen.top + row * height + 1, width: width - 2, height: height - 2 };
    }, x, y);
    return meanColour(Buffer.from(await page.screenshot({ clip, captureBeyondViewport: false })));
}

// The mean colour of a PNG of 8-bit RGB or RGBA (as browsers write their
// screenshots): its IDAT data inflated and each row's filter undone.
function meanColour(png) {
    const width = png.readUInt32BE(16);
    const depth = png[24];
    const channels = { 2: 3, 6: 4 }[png[25]];
    if (depth !== 8 || !channels) {
        throw new Error(`a screenshot of depth ${depth} and colour type ${png[25]}, which this test cannot read`);
    }
    const data = [];
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at);
        if (png.toString('latin1', at + 4, at + 8) === 'IDAT') {
            data.push(png.subarray(at + 8, at + 8 + length));
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const rows = raw.length / (stride + 1);
    const previous = Buffer.alloc(stride);
    const sum = [0, 0, 0];
    for (let y = 0; y < rows; y++) {
        const filter = raw[y * (stride + 1)];
        const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let i = 0; i < stride; i++) {
            const left = i >= channels ? row[i - channels] : 0;
            const up = previous[i];
            const corner = i >= channels ? previous[i - channels] : 0;
            const guess = left + up - corner; // Paeth's predictor: the nearest of the three
            const [toLeft, toUp, toCorner] = [left, up, corner].map((value) => Math.abs(guess - value));
            const paeth = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
            row[i] = (row[i] + [0, left, up, (left + up) >> 1, paeth][filter]) & 0xff;
        }
        row.copy(previous);
        for (let x = 0; x < width; x++) {
            for (let c = 0; c < 3; c++) {
                sum[c] += row[x * channels + c];
            }
        }
    }
    return sum.map((value) => Math.round(value / (width * rows)));
}
const apart = (a, b) => a.reduce((most, value, i) => Math.max(most, Math.abs(value - b[i])), 0) > 40;
if (browserName === 'chromium') {
    await check('ForcedColours', { before: reducedMotion }, async (page, name) => {
        // (puppeteer's emulateMediaFeatures refuses forced-colors; the
        // DevTools protocol takes it.)
        const session = await page.createCDPSession();
        await session.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
        await take(page, ['Mat']);
        await settled(page);
        const [x, y, border] = await page.evaluate(() => [window.nimiTerminal.buffer.active.cursorX,
            window.nimiTerminal.buffer.active.cursorY, getComputedStyle(document.getElementById('terminal'))
                .borderTopStyle]);
        if (border === 'none') {
            fault(`${name}: the terminal has no edge in forced colours`);
        }
        const [cursor, beside] = [await cellColour(page, x, y), await cellColour(page, x + 2, y)];
        if (!apart(cursor, beside)) {
            fault(`${name}: the cursor's cell (${cursor}) is the colour of the one beside it (${beside})`);
        }
        const plain = await cellColour(page, x + 2, y);
        await page.evaluate(() => window.nimiTerminal.selectAll());
        const selected = await cellColour(page, x + 2, y);
        if (!apart(plain, selected)) {
            fault(`${name}: a selected cell (${selected}) is the colour of itself unselected (${plain})`);
        }
    });
} else {
    console.log(`ForcedColours: not tried in ${browserName}: its WebDriver BiDi cannot emulate forced colours`);
}

// What 200 runs leave behind, where the browser tells (Chromium's DevTools
// protocol), each time measured at the same settled point (the run ended,
// its end line drawn) after a garbage collection: the document holds the
// nodes it held once the runs had filled the screen (every run stays in
// the scrollback, so from then on the screen shows the same last lines at
// each end), and scripts hold none of the nodes the runs took out of it (a
// node held a run, or one in ten, is a leak).
// (Chromium's own count of DOM nodes, Memory.getDOMCounters, grows by two
// a run, which neither the document nor any script holds: Blink's, not
// the page's.)
if (browserName === 'chromium') {
    await check('RunsLeaveNothing', {}, async (page, name) => {
        const session = await page.createCDPSession();
        const held = async () => {
            await session.send('HeapProfiler.collectGarbage');
            await session.send('DOM.enable');
            const { detachedNodes } = await session.send('DOM.getDetachedDomNodes');
            const nodes = await page.evaluate(() => {
                const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
                let count = 0;
                while (walker.nextNode()) {
                    count++;
                }
                return count;
            });
            return { nodes, detached: detachedNodes.length };
        };
        const run = async (first) => {
            if (!first) {
                await page.keyboard.press('Enter'); // the next run
            }
            await page.waitForFunction(() => window.nimiReads > 0 && window.nimiStatus === undefined);
            await settled(page);
            await page.keyboard.type('Matti');
            await page.keyboard.press('Enter');
            await settled(page);
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => window.nimiStatus !== undefined);
            await settled(page);
        };
        await run(true);
        let runs = 1;
        while (await page.evaluate(() => window.nimiTerminal.buffer.active.baseY === 0)) {
            await run(false);
            runs++;
        }
        await run(false); // (one more: the screen shows a whole run's last lines)
        runs++;
        const first = await held();
        for (; runs < 200; runs++) {
            await run(false);
        }
        const last = await held();
        if (last.nodes !== first.nodes || last.detached - first.detached >= 20) {
            fault(`${name}: once the runs filled the screen the page held ${JSON.stringify(first)}, after 200`
                + ` ${JSON.stringify(last)}`);
        }
    });
} else {
    console.log(`RunsLeaveNothing: not tried in ${browserName}: its WebDriver BiDi tells no node counts`);
}

// A paste of 10 MB on one line: the line keeps its first 4095 bytes, the
// page keeps working, and nimi reads what it reads from the 4096-byte case.
await check('PasteOf10MB', {}, async (page, name) => {
    await settled(page);
    await page.evaluate(() => window.nimiTerminal.paste(`${'x'.repeat(10_000_000)}\r`));
    const expected = await nativeRun([{ paste: `${'x'.repeat(5000)}\r` }]);
    const { screen, want } = await screens(page, expected);
    const tail = (lines) => lines.slice(lines.findLastIndex((line) => /^x+$/.test(line)) + 1);
    if (JSON.stringify(tail(screen)) !== JSON.stringify(tail(want))) {
        fault(`${name}: after the paste, the page shows\n${tail(screen).join('\n')}\n--- not\n${tail(want).join('\n')}`);
    }
    await page.keyboard.press('Enter');
    await settled(page);
    if (!(await page.evaluate(() => window.nimiReads > 0))) {
        fault(`${name}: Enter after the paste's run does not run nimi again to its prompt`);
    }
});

// No violation under axe-core, with and without the screen-reader mode.
for (const path of ['index.html', 'index.html?screen-reader']) {
    await check(`axe-core at ${path}`, { path }, async (page, name) => {
        await settled(page);
        await page.addScriptTag({ url: `${origin}/axe.min.js` });
        const violations = await page.evaluate(async () => (await window.axe.run()).violations
            .map((v) => `${v.id} (${v.nodes.map((node) => node.target.join(' ')).join(', ')}): ${v.help}`));
        for (const violation of violations) {
            fault(`${name}: ${violation}`);
        }
    });
}

// The keyboard: F6 leaves the terminal for the next control, Tab then
// reaches every control and link, and Shift-Tab comes back.
await check('Keyboard', {}, async (page, name) => {
    await settled(page);
    const focused = () => page.evaluate(() => {
        const element = document.activeElement;
        return element.id || element.getAttribute('href') || element.className;
    });
    await page.keyboard.press('F6');
    if (await focused() !== 'screen-reader') {
        fault(`${name}: F6 moves the focus to ${await focused()}, not to the screen-reader switch`);
    }
    const reachable = await page.evaluate(() => [...document.querySelectorAll('a[href], input')]
        .filter((element) => element.checkVisibility())
        .map((element) => element.id || element.getAttribute('href')));
    const reached = new Set([await focused()]);
    for (let i = 1; i < reachable.length; i++) {
        await page.keyboard.press('Tab');
        reached.add(await focused());
    }
    const missed = reachable.filter((target) => !reached.has(target));
    if (missed.length > 0) {
        fault(`${name}: Tab after F6 never reaches ${missed.join(', ')}`);
    }
    await page.focus('#screen-reader');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    if (!String(await focused()).includes('xterm-helper-textarea')) {
        fault(`${name}: Shift-Tab from the switch goes to ${await focused()}, not to the terminal`);
    }
});

// A phone's width: the terminal fits, and the page does not scroll sideways;
// a resize follows.
await check('Narrow', {}, async (page, name) => {
    await page.setViewport({ width: 320, height: 640 });
    await settled(page);
    const [width, room] = await page.evaluate(() => [document.documentElement.scrollWidth,
        document.documentElement.clientWidth]);
    const shot = await page.screenshot({ fullPage: true });
    const shotWidth = Buffer.from(shot).readUInt32BE(16); // the PNG's IHDR
    if (width > room || shotWidth > 320) {
        fault(`${name}: at 320 px the page is ${width} px wide in ${room} px, its screenshot ${shotWidth} px`);
    }
    const narrow = await page.evaluate(() => window.nimiTerminal.cols);
    await page.setViewport({ width: 1000, height: 800 });
    await settled(page);
    const wide = await page.evaluate(() => window.nimiTerminal.cols);
    if (!(narrow < 40 && wide > narrow)) {
        fault(`${name}: the terminal has ${narrow} columns at 320 px and ${wide} at 1000 px`);
    }
});

// Every link of the page is served, the licences as text; the policy is the
// page's own.
await check('Links', {}, async (page, name) => {
    const answers = await page.evaluate(async () => Promise.all([...document.querySelectorAll('a[href]')]
        .filter((link) => !link.closest('#not-served'))
        .map(async (link) => {
            const response = await fetch(link.href);
            return [link.getAttribute('href'), response.status, response.headers.get('content-type')];
        })));
    for (const [href, status, type] of answers) {
        if (status !== 200 || (href.endsWith('.txt') && type !== 'text/plain')) {
            fault(`${name}: ${href} answers ${status}, ${type}`);
        }
    }
    const policy = await page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]')
        ?.content);
    if (!policy?.startsWith("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'")) {
        fault(`${name}: the page's Content-Security-Policy is '${policy}'`);
    }
});

// Opened as a file, the page says to serve it; without JavaScript Promise
// Integration, it says so.
{
    const page = await browser.newPage();
    await page.goto(`file://${resolve(site)}/index.html`);
    const says = await page.waitForFunction(() => {
        const notice = document.getElementById('not-served');
        return notice.checkVisibility() && notice.textContent.includes('python3 -m http.server --bind 127.0.0.1')
            && !document.getElementById('loading')?.checkVisibility();
    }, { timeout: 20000 }).then(() => true, () => false);
    if (!says) {
        fault('opened as a file, the page does not say to serve it');
    }
    await page.close();
}
{
    const name = 'WithoutPromiseIntegration';
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; });
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => !document.getElementById('unsupported').hidden, { timeout: 10000 })
        .catch(() => fault(`${name}: a browser without WebAssembly.Suspending gets no message`));
    // What belongs to the terminal is gone with it; the notice links the
    // module, which is served.
    const shown = await page.evaluate(async () => {
        const link = document.querySelector('#unsupported a[href="nimi.wasm"]');
        return { notes: document.getElementById('terminal-notes')?.checkVisibility() ?? 'not there',
            loading: document.getElementById('loading')?.checkVisibility() ?? false,
            download: link ? (await fetch(link.href)).status : null };
    });
    if (shown.notes || shown.loading || shown.download !== 200) {
        fault(`${name}: without a terminal the page shows ${JSON.stringify(shown)}`);
    }
    await page.close();
}
// Without JavaScript the page says it needs it (where the browser lets
// the test turn JavaScript off).
{
    const name = 'WithoutJavaScript';
    const page = await browser.newPage();
    const off = await page.setJavaScriptEnabled(false).then(() => true, (error) => {
        console.log(`${name}: not tried in ${browserName}: ${error.message.split(/\n| RemoteError@/)[0]}`);
        return false;
    });
    if (off) {
        await page.goto(`${origin}/index.html`);
        const text = await page.$eval('main', (main) => main.innerText).catch((error) => `(${error.message})`);
        if (!text.includes('This page needs JavaScript to run nimi') || text.includes('This page has to be served')
            || text.includes('Loading nimi')) {
            fault(`${name}: the page without JavaScript says:\n${text.slice(0, 600)}`);
        }
    }
    await page.close();
}

await browser.close();
server.close();
if (faults.length > 0) {
    console.log(faults.join('\n\n'));
    process.exit(1);
}
console.log(`${browserName}: ${chosen.length} cases as at a Linux terminal; the page's own runs, axe-core, `
    + `keyboard, 320 px, links, policy as they should be; no request failed or left ${origin}`);
