// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The web page's terminal without the page: nimi.wasm run in Node through
// the page's own WASI calls (web/wasi.mjs) and line discipline
// (web/tty.mjs), each key case typed at it, and the whole transcript and
// exit status compared byte for byte with the native nimi's at a Linux
// pseudo-terminal; the cap the page's terminal puts on a control
// sequence's numbers; and the page's notes naming each key the line
// discipline acts on. Seconds, where the browser runs take minutes.
//     node tests/line-discipline.mjs <nimi.wasm> <native nimi>
// NIMI_WEB_CASES=<regular expression> takes only the cases it matches.
import { readFile } from 'node:fs/promises';
import { EDITING_KEYS, ParameterCap, Tty, pasted } from '../web/tty.mjs';
import { run } from '../web/wasi.mjs';
import { bytesOf, cases, nativeRun, tokens } from './key-cases.mjs';

const [wasm, native] = process.argv.slice(2);
const module = await WebAssembly.compile(await readFile(wasm));

// What the page's terminal hands the line discipline for a step: typed
// keys one at a time; a paste at once, as the page makes it text and
// xterm.js then sends its line ends as CR.
function inputsOf(step) {
    if (typeof step === 'string') {
        return tokens(step).map(bytesOf);
    }
    if (step.paste !== undefined) {
        return [pasted(step.paste).replace(/\n/g, '\r')];
    }
    return tokens(step.early).map(bytesOf);
}

// One run: the keys typed ahead go in before the module starts; then each
// time nimi waits for a line, the next key of the case is typed, as a
// person types once the program has written what it writes.
async function lineRun(steps) {
    const transcript = [];
    const tty = new Tty({ write: (bytes) => transcript.push(...bytes) });
    const rest = [...steps];
    if (rest[0]?.early !== undefined) {
        inputsOf(rest.shift()).forEach((key) => tty.input(key));
    }
    const keys = [];
    const read = (size) => {
        let bytes = tty.take(size);
        while (bytes === null) {
            tty.check();
            if (keys.length === 0) {
                if (rest.length === 0) {
                    throw new Error('nimi waits for more than the case types');
                }
                keys.push(...inputsOf(rest.shift()));
            }
            tty.input(keys.shift());
            bytes = tty.take(size);
        }
        return bytes;
    };
    const status = await run(module, tty, { read });
    return { transcript: Buffer.from(transcript), status };
}

const show = (bytes) => JSON.stringify(bytes.toString('latin1'));
const pattern = new RegExp(process.env.NIMI_WEB_CASES ?? '');
const chosen = cases.filter(({ name }) => pattern.test(name));
const faults = [];
for (const { name, steps } of chosen) {
    const [mine, theirs] = await Promise.all([lineRun(steps), nativeRun(native, steps)]);
    if (!mine.transcript.equals(theirs.transcript) || mine.status !== theirs.status) {
        faults.push(`${name}: the line discipline gave status ${mine.status} and\n  ${show(mine.transcript)}\n`
            + `the Linux terminal status ${theirs.status} and\n  ${show(theirs.transcript)}`);
    }
}
// The terminal's cap on a control sequence's numbers, as VTE's: each number
// above 65535 written as 65535, one split over two writes too, and every
// other byte as it was.
{
    const capCases = [
        [['a\x1b[2147483647b'], 'a\x1b[65535b'],
        [['\x1b[12', '3456789;5H'], '\x1b[65535;5H'],
        [['\x1b[65535b\x1b[65536b'], '\x1b[65535b\x1b[65535b'],
        [['2147483647 \x1b]8;;http://x/99999999\x07'], '2147483647 \x1b]8;;http://x/99999999\x07'],
        [['\x1b[99999\x18 99999'], '\x1b[65535\x18 99999'],
        [['\x1b[?1000h\x1b[5;10r'], '\x1b[?1000h\x1b[5;10r'],
    ];
    for (const [writes, meant] of capCases) {
        const seen = [];
        const cap = new ParameterCap({ write: (bytes) => seen.push(...bytes) });
        for (const piece of writes) {
            cap.write(Buffer.from(piece, 'latin1'));
        }
        cap.flush();
        const got = Buffer.from(seen).toString('latin1');
        if (got !== meant) {
            faults.push(`the cap on numbers makes ${JSON.stringify(writes)} ${JSON.stringify(got)}, not ${JSON.stringify(meant)}`);
        }
    }
}

// Each key the line discipline acts on is named in the page's notes, as
// the notes write keys (<kbd>Ctrl</kbd>+<kbd>U</kbd>, Backspace).
{
    const page = await readFile(new URL('../web/index.html', import.meta.url), 'utf8');
    const notes = page.replace(/<[^>]*>/g, '').replace(/&#x?[0-9a-f]+;/gi, '');
    for (const key of EDITING_KEYS) {
        const named = key === 0x7f ? 'Backspace' : `Ctrl+${String.fromCharCode(key + 0x40)}`;
        if (!notes.includes(named)) {
            faults.push(`the page's notes (web/index.html) do not name ${named}, which the line discipline acts on`);
        }
    }
}

if (chosen.length === 0) {
    faults.push(`no case is named by ${pattern}`);
}
console.log(`${chosen.length} cases typed as at a Linux terminal, the cap on a control sequence's numbers;`
    + ` ${faults.length} faults`);
for (const fault of faults) {
    console.error(fault);
}
process.exitCode = faults.length === 0 ? 0 : 1;
