// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The key cases: dialogues typed at nimi as at a terminal, which the web
// page's terminal (tests/web.mjs, in a browser), its line discipline alone
// (tests/line-discipline.mjs, in Node) and the native nimi at a Linux
// pseudo-terminal must all answer alike; and the native run they are
// compared with.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// Each case is a list of steps, each taken once nimi has written all it
// writes before it: keys typed one at a time (a control character is typed
// as Ctrl and its letter, {Name} as that key), {paste} pasted at once, or
// {early} typed while the module is still held back by the server.
const CSI = '\x1b[';
export const cases = [
    { name: 'OrdinaryWord', steps: ['Matti\r', '\r'] },
    { name: 'TwoWords', steps: ['Matti Meikäläinen\r'] },
    { name: 'LongWord', steps: ['x'.repeat(45) + '\r'] },
    { name: 'EmptyLinesFirst', steps: ['\r', '  \r', 'Matti\r', '\r'] },
    { name: 'BackspaceEditing', steps: ['Matz\x7f\x7fti\r', '\r'] },
    { name: 'BackspaceErasesAWholeCharacter', steps: ['Meikäö\x7f\x7fläinen\r', '\r'] },
    { name: 'EndOfInputAtThePrompt', steps: ['\x04'] },
    { name: 'EndOfInputAfterAWord', steps: ['Matti\x04', '\x04'] },
    { name: 'Interrupted', steps: ['Mat\x03'] },
    { name: 'Quit', steps: ['Mat\x1c'] },
    { name: 'ControlKeysEchoedAndRead', steps: ['Ma\x01t\x00t\x0fi\r', '\r'] },
    { name: 'EscapeKeys', steps: ['Matti{ArrowLeft}{ArrowLeft}x{Home}{Delete}{F1}{Shift+Tab}{Alt+x}{Escape}\r', '\r'] },
    { name: 'TabSeparatesWords', steps: ['Matti\tVirtanen\r'] },
    { name: 'TabErased', steps: ['Ma\x01\t\x7f\x7ftti\t\x7f\r', '\r'] },
    { name: 'KillTheLine', steps: ['Pekka Virtanen\x15Matti\r', '\r'] },
    { name: 'EraseWords', steps: ['Matti Pekka\x17\x17Liisa-Maija \x17x\r', '\r'] },
    { name: 'LiteralNext', steps: ['Ma\x16\x03t\x16\x7fti\x16\r\r'] },
    { name: 'Reprint', steps: ['Mat\x12ti\r', '\r'] },
    { name: 'LineOf4096Bytes', steps: [{ paste: 'x'.repeat(4094) + 'abcdefg\r' }] },
    { name: 'PasteIsText', steps: [{ paste: '\r\x04Ma\x03t\x1b[201~t\x7fi\x9b\r\n' }, '\r'] },
    { name: 'TypedAhead', steps: [{ early: 'Matti\r' }, '\r'] },
    { name: 'InterruptedBeforeTheStart', steps: [{ early: 'Ma\x03' }] },
];

// The keys puppeteer presses for a token, and the bytes xterm.js sends.
export const named = {
    '\r': ['Enter'], '\x7f': ['Backspace'], '\t': ['Tab'], '\x1b': ['Escape'], '\x00': ['Control', ' '],
    '\x1c': ['Control', 'Backslash'],
    '{ArrowLeft}': ['ArrowLeft', `${CSI}D`], '{Home}': ['Home', `${CSI}H`], '{Delete}': ['Delete', `${CSI}3~`],
    '{F1}': ['F1', '\x1bOP'], '{Shift+Tab}': ['Shift', 'Tab', `${CSI}Z`], '{Alt+x}': ['Alt', 'KeyX', '\x1bx'],
    '{Escape}': ['Escape', '\x1b'],
};
export const tokens = (keys) => keys.match(/\{[^}]+\}|[\s\S]/gu);
export const bytesOf = (token) => (token.startsWith('{') ? named[token].at(-1) : token);
// What GNOME Terminal (VTE) sends for a paste: its line ends as CR, Tab as
// it is, and every other C0 control and DEL as its control picture, a C1
// control as U+FFFD, so that a paste acts as no key.
const picture = (c) => {
    const code = c.codePointAt(0);
    const control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
    if (!control || c === '\r' || c === '\t') {
        return c;
    }
    return code < 0x20 ? String.fromCodePoint(0x2400 + code) : code === 0x7f ? '\u2421' : '\ufffd';
};
export const vtePaste = (text) => [...text.replace(/\r\n|\n/g, '\r')].map(picture).join('');
// The bytes of a step of typed keys, and of a paste; the other steps as
// they are.
export const bytesOfStep = (step) => (typeof step === 'string' ? tokens(step).map(bytesOf).join('')
    : step.paste !== undefined ? { paste: vtePaste(step.paste) } : step);
// The native nimi NATIVE at a pseudo-terminal (tests/pty_dialogue.py, run
// by NIMI_PYTHON or Debian's python3); resolves with its transcript and
// status.
export function nativeRun(native, steps) {
    return new Promise((done, fail) => {
        const child = spawn(process.env.NIMI_PYTHON ?? '/usr/bin/python3',
            [join(here, 'pty_dialogue.py'), JSON.stringify(steps.map(bytesOfStep)), native]);
        let out = '';
        let err = '';
        child.stdout.on('data', (data) => { out += data; });
        child.stderr.on('data', (data) => { err += data; });
        child.on('close', (status) => {
            if (status !== 0) {
                fail(new Error(`pty_dialogue.py failed: ${err}`));
                return;
            }
            const { transcript, status: code } = JSON.parse(out);
            done({ transcript: Buffer.from(transcript, 'base64'), status: code });
        });
    });
}
