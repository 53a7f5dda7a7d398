// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The web page in a real browser, driven by puppeteer-core: it serves the
// site on 127.0.0.1 itself, types each dialogue at the page's terminal as a
// person would, and compares the terminal's screen and the end line's status
// with what the native nimi gives at a pseudo-terminal for the same keys
// (tests/pty_dialogue.py, its transcript drawn by xterm.js's headless
// terminal). It also checks that no request leaves the page's origin, that
// Enter after the end runs nimi again, and that a browser without
// JavaScript Promise Integration is told so.
//     node tests/web.mjs <site folder> <chromium|firefox> <browser executable> <native nimi>
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import headless from '@xterm/headless';
import { launchOptions, serveFolder } from './serve.mjs';

const [site, browserName, executable, native] = process.argv.slice(2);
const here = fileURLToPath(new URL('.', import.meta.url));

// Each dialogue: the keys of each step, typed once nimi has written all it
// writes before them.
const dialogues = [
    { name: 'OrdinaryWord', steps: ['Matti\r', '\r'] },
    { name: 'TwoWords', steps: ['Matti Meikäläinen\r'] },
    { name: 'LongWord', steps: ['x'.repeat(45) + '\r'] },
    { name: 'EmptyLinesFirst', steps: ['\r', '  \r', 'Matti\r', '\r'] },
    { name: 'BackspaceEditing', steps: ['Matz\x7f\x7fti\r', '\r'] },
    { name: 'EndOfInputAtThePrompt', steps: ['\x04'] },
    { name: 'Interrupted', steps: ['Mat\x03'] },
];

// The screen of a transcript, as xterm.js draws it: its lines, trailing
// blanks and empty lines at the end left off.
async function screenOf(transcript) {
    const terminal = new headless.Terminal({ cols: 80, rows: 24, scrollback: 1000, allowProposedApi: true });
    await new Promise((resolve) => terminal.write(transcript, resolve));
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

function nativeRun(steps) {
    const said = spawnSync('/usr/bin/python3', [join(here, 'pty_dialogue.py'), JSON.stringify(steps), native],
        { encoding: 'utf8' });
    if (said.status !== 0) {
        throw new Error(`pty_dialogue.py failed: ${said.stderr}`);
    }
    const { transcript, status } = JSON.parse(said.stdout);
    return { transcript: Buffer.from(transcript, 'base64'), status };
}

// The site, served from 127.0.0.1 on a free port.
const server = await serveFolder(site);
const origin = server.origin;
const browser = await puppeteer.launch(launchOptions(browserName, executable));
const faults = [];
const foreign = [];

async function openPage({ withoutJspi = false } = {}) {
    const page = await browser.newPage();
    page.on('request', (request) => {
        if (!request.url().startsWith(`${origin}/`) && !request.url().startsWith('data:')) {
            foreign.push(request.url());
        }
    });
    if (withoutJspi) {
        await page.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; });
    }
    await page.goto(`${origin}/index.html`);
    return page;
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

// Waits until the page's screen has not changed for a while.
async function settled(page) {
    let last = '';
    let same = 0;
    for (let i = 0; i < 200 && same < 3; i++) {
        await new Promise((resolve) => setTimeout(resolve, 150));
        const now = JSON.stringify(await pageScreen(page).catch(() => []));
        same = now === last && now !== '[]' ? same + 1 : 0;
        last = now;
    }
}

// Types KEYS as key presses: Enter, Backspace, Ctrl-C and Ctrl-D as keys
// (which xterm.js turns into CR, DEL, ETX and EOT), the rest as text.
const named = { '\r': 'Enter', '\x7f': 'Backspace' };
const control = { '\x03': 'c', '\x04': 'd' };
async function type(page, keys) {
    for (const key of keys) {
        if (named[key]) {
            await page.keyboard.press(named[key]);
        } else if (control[key]) {
            await page.keyboard.down('Control');
            await page.keyboard.press(control[key]);
            await page.keyboard.up('Control');
        } else {
            await page.keyboard.sendCharacter(key);
        }
    }
}

const endLine = /^nimi ended with status (\d+) \u2014 press Enter to run it again$/;
for (const dialogue of dialogues) {
    const expected = nativeRun(dialogue.steps);
    const want = await screenOf(expected.transcript);
    const page = await openPage();
    await page.waitForFunction(() => window.nimiTerminal !== undefined);
    for (const step of dialogue.steps) {
        await settled(page);
        await type(page, step);
    }
    await page.waitForFunction(() => window.nimiStatus !== undefined, { timeout: 20000 });
    await settled(page);
    const got = trimmed(await pageScreen(page));
    const end = got.pop() ?? '';
    const status = end.match(endLine)?.[1];
    const screen = trimmed(got);
    if (JSON.stringify(screen) !== JSON.stringify(want)) {
        faults.push(`${dialogue.name}: the page's screen\n${screen.join('\n')}\n--- is not the terminal's\n${want.join('\n')}`);
    }
    if (String(expected.status) !== status) {
        faults.push(`${dialogue.name}: the page ends with '${end}', the native nimi with status ${expected.status}`);
    }
    if (dialogue.name === 'OrdinaryWord' && process.env.NIMI_SCREENSHOT) {
        await page.screenshot({ path: process.env.NIMI_SCREENSHOT });
    }
    if (dialogue.name === 'OrdinaryWord') {
        // Enter after the end runs it again, from the top.
        await page.keyboard.press('Enter');
        await settled(page);
        const again = trimmed(await pageScreen(page));
        if (again[0] !== ' 10' || !again.at(-1).startsWith(' Anna nimesi')) {
            faults.push(`Enter after the end does not run nimi again:\n${again.join('\n')}`);
        }
    }
    await page.close();
}

// Without JavaScript Promise Integration the page says so.
const bare = await openPage({ withoutJspi: true });
await bare.waitForFunction(() => !document.getElementById('unsupported').hidden, { timeout: 10000 })
    .catch(() => faults.push('a browser without WebAssembly.Suspending gets no message'));
await bare.close();

await browser.close();
server.close();
if (foreign.length > 0) {
    faults.push(`requests left the page's origin: ${foreign.join(', ')}`);
}
if (faults.length > 0) {
    console.log(faults.join('\n\n'));
    process.exit(1);
}
console.log(`${browserName}: ${dialogues.length} dialogues as at a terminal; no request left ${origin}`);
