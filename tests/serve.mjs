// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// What the web page's test and benchmark share: a static server of a
// folder on 127.0.0.1, which can hold a file back, and puppeteer-core's
// options for Debian's Chromium or Firefox ESR, headless.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.txt': 'text/plain', '.svg': 'image/svg+xml' };

// Serves FOLDER on a free port, and each of EXTRA's paths from the file it
// names; resolves with its origin, a close(), and hold(path), which keeps
// the answers for PATH back until the function it returns is called.
export async function serveFolder(folder, extra = {}) {
    const held = new Map();
    const server = createServer(async (request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        await held.get(path);
        try {
            const file = extra[path] ?? join(folder, path.endsWith('/') ? join(path, 'index.html') : path);
            const body = await readFile(file);
            response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
            response.end(body);
        } catch {
            response.writeHead(404);
            response.end();
        }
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
    return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close(), hold };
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
