// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Runs a WASI (preview 1) module, such as nimi.wasm, on Node's node:wasi
// with this process's standard input, output and error, and exits with the
// module's exit status:
//     node --no-warnings packaging/nimi-wasi.mjs nimi.wasm [arguments...]
// (--no-warnings keeps Node's note that node:wasi is experimental off
// standard error.)
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const [module, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [module, ...args], returnOnExit: true });
// The imports by their module's name, not getImportObject(), which Node 18
// (Debian 12's nodejs) lacks.
const instance = await WebAssembly.instantiate(await WebAssembly.compile(await readFile(module)),
    { wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
