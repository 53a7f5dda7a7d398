// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// What the web page's test and benchmark share: a static server of a
// folder on 127.0.0.1, which can hold a file back or answer for it
// otherwise, and puppeteer-core's
// options for Debian's Chromium or Firefox ESR, headless.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.txt': 'text/plain', '.svg': 'image/svg+xml' };

// Serves FOLDER on a free port, and each of EXTRA's paths from the file it
// names; resolves with its origin, a close(), and hold(path), which keeps
// the answers for PATH back until the function it returns is called.
// answer(path, change) has the answers for PATH made by CHANGE, which is
// given { status, headers, body } and returns what to send instead, with a
// body shorter than its Content-Length where the connection is to break.
export async function serveFolder(folder, extra = {}) {
    const held = new Map();
    const changed = new Map();
    const server = createServer(async (request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        await held.get(path);
        let answer;
        try {
            const file = extra[path] ?? join(folder, path.endsWith('/') ? join(path, 'index.html') : path);
            const body = await readFile(file);
            answer = { status: 200, headers: { 'Content-Type': types[extname(file)] ?? 'application/octet-stream',
                'Content-Length': body.length }, body };
        } catch {
            answer = { status: 404, headers: { 'Content-Length': 0 }, body: Buffer.alloc(0) };
        }
        answer = changed.get(path)?.(answer) ?? answer;
        response.writeHead(answer.status, answer.headers);
        if (answer.body.length < Number(answer.headers['Content-Length'] ?? answer.body.length)) {
            response.write(answer.body, () => response.destroy()); // the connection breaks
            return;
        }
        response.end(answer.body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const hold = (path) => {
        let release;
        held.set(path, new Promise((resolve) => { release = resolve; }));
        return () => {
            held.delete(path);
            release();
        };
    };
    const answer = (path, change) => {
        if (change) {
            changed.set(path, change);
        } else {
            changed.delete(path);
        }
    };
    return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close(), hold, answer };
}

// puppeteer-core's launch options for BROWSER (chromium or firefox) at
// EXECUTABLE. Chromium is kept off the network it would reach for on its
// own, and, as root alone, runs without its sandbox, which root cannot use.
export function launchOptions(browser, executable) {
    const args = browser === 'chromium'
        ? ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-dev-shm-usage', '--disable-component-update', '--disable-sync',
            ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])]
        : [];
    return { browser: browser === 'chromium' ? 'chrome' : 'firefox', executablePath: executable, headless: true, args };
}
