// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Figures of the web page: what it weighs, raw and gzip-compressed (the
// files a visit loads: the page, its style, icon and module, xterm.js with
// its fit addon, and nimi.wasm), and the time from starting to load it to
// nimi's prompt on its terminal, in each browser given, the median of five
// loads. It reports; it never fails.
//     node bench/web.mjs <site folder> <browser>=<executable>...
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { launchOptions, serveFolder } from '../tests/serve.mjs';

const [site, ...browsers] = process.argv.slice(2);
const loaded = ['index.html', 'nimi.css', 'favicon.svg', 'nimi-web.mjs', 'xterm/xterm.mjs', 'xterm/addon-fit.mjs',
    'xterm/xterm.css', 'nimi.wasm'];
let raw = 0;
let compressed = 0;
for (const file of loaded) {
    const body = await readFile(join(site, file));
    raw += (await stat(join(site, file))).size;
    compressed += gzipSync(body, { level: 9 }).length;
}
const kb = (bytes) => (bytes / 1000).toFixed(1);
console.log('the web page, as a visit loads it:');
console.log(`  weight, raw                     ${kb(raw).padStart(8)} kB`);
console.log(`  weight, gzip -9                 ${kb(compressed).padStart(8)} kB  (at most 250)`);

const server = await serveFolder(site);
const url = `${server.origin}/index.html`;
for (const given of browsers) {
    const [name, executable] = given.split('=');
    const browser = await puppeteer.launch(launchOptions(name, executable));
    const times = [];
    for (let i = 0; i < 5; i++) {
        const page = await browser.newPage();
        const start = performance.now();
        await page.goto(url);
        await page.waitForFunction(() => {
            const buffer = window.nimiTerminal?.buffer.active;
            for (let line = 0; buffer && line < buffer.length; line++) {
                if (buffer.getLine(line).translateToString(true).includes('Anna nimesi')) {
                    return true;
                }
            }
            return false;
        }, { polling: 10 });
        times.push(performance.now() - start);
        await page.close();
    }
    await browser.close();
    times.sort((a, b) => a - b);
    console.log(`  load to prompt, ${name.padEnd(15)} ${times[2].toFixed(0).padStart(8)} ms  (median of 5)`);
}
server.close();
