// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Figures of the web page: what it weighs, raw and gzip-compressed (the
// files a visit loads: the page, its style, icon and module, xterm.js with
// its fit addon, and nimi.wasm), the time from starting to load it to
// nimi's prompt on its terminal, in each browser given, the median of five
// loads, and the processor time the page costs while it waits at the
// prompt for 30 s: all the browser's processes (user and system time, from
// /proc), and in Chromium its renderer's main thread (the DevTools
// protocol's TaskDuration). It reports; it never fails.
//     node bench/web.mjs <site folder> <browser>=<executable>...
import { readFile, readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { launchOptions, serveFolder } from '../tests/serve.mjs';

const [site, ...browsers] = process.argv.slice(2);
const loaded = ['index.html', 'nimi.css', 'favicon.svg', 'early-keys.js', 'nimi-start.js', 'nimi-web.mjs', 'tty.mjs', 'wasi.mjs',
    'style-policy.mjs', 'xterm/xterm.mjs', 'xterm/addon-fit.mjs', 'xterm/xterm.css', 'nimi.wasm'];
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

// The processor time, in seconds, of the process PID and all below it.
const TICKS = 100; // Linux's USER_HZ
async function cpuOf(pid) {
    const stats = new Map();
    for (const entry of await readdir('/proc')) {
        const text = /^\d+$/.test(entry) ? await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '') : '';
        const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
        if (fields.length > 13) {
            stats.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
        }
    }
    const below = (id) => [id, ...[...stats].filter(([, stat]) => stat.parent === id).flatMap(([child]) => below(child))];
    return below(pid).reduce((sum, id) => sum + (stats.get(id)?.ticks ?? 0), 0) / TICKS;
}
const IDLE = 30;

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
        // At the prompt: nimi has written it and waits for a line.
        await page.waitForFunction(() => window.nimiReads > 0, { polling: 10 });
        times.push(performance.now() - start);
        await page.close();
    }
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.nimiWritten > 0);
    await new Promise((done) => setTimeout(done, 1000));
    const pid = browser.process().pid;
    const before = [await cpuOf(pid), name === 'chromium' ? (await page.metrics()).TaskDuration : 0];
    await new Promise((done) => setTimeout(done, IDLE * 1000));
    const after = [await cpuOf(pid), name === 'chromium' ? (await page.metrics()).TaskDuration : 0];
    await browser.close();
    times.sort((a, b) => a - b);
    console.log(`  load to prompt, ${name.padEnd(15)} ${times[2].toFixed(0).padStart(8)} ms  (median of 5)`);
    console.log(`  idle at the prompt, ${name.padEnd(11)} ${(after[0] - before[0]).toFixed(2).padStart(8)} s`
        + `  of CPU in ${IDLE} s, all its processes`);
    if (name === 'chromium') {
        console.log(`  idle at the prompt, renderer  ${(after[1] - before[1]).toFixed(2).padStart(8)} s`
            + `  of its main thread's tasks in ${IDLE} s (at most 0.3)`);
    }
}
server.close();
