// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// What the web page's test and benchmark share: a static server of a
// folder on 127.0.0.1, and puppeteer-core's options for Debian's Chromium
// or Firefox ESR, headless.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.txt': 'text/plain' };

// Serves FOLDER on a free port; resolves with its origin and a close().
export async function serveFolder(folder) {
    const server = createServer(async (request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        try {
            const body = await readFile(join(folder, path.endsWith('/') ? join(path, 'index.html') : path));
            response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
            response.end(body);
        } catch {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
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
