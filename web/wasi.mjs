// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The imports of wasi_snapshot_preview1 that nimi.wasm takes, the eight
// calls of WASI preview 1 it makes, over a Tty: standard output and error go
// to it, standard input comes from its lines.
import { Exit, Killed } from './tty.mjs';

// The imports over MEMORY. fd_read waits for a line in one of two ways: in
// a page, by JavaScript Promise Integration, the module suspended until
// tty.read's promise settles; or, where READ is given, by READ(size),
// which returns the bytes at once (a harness that types the next key
// itself). WRITTEN is told the bytes of each write, READING of each read.
function wasiImports(tty, memory, { read, written = () => {}, reading = () => {} } = {}) {
    const view = () => new DataView(memory().buffer);
    const bytes = () => new Uint8Array(memory().buffer);
    const EBADF = 8;
    const ESPIPE = 70;
    const buffers = (iovs, count) => {
        const list = [];
        for (let i = 0; i < count; i++) {
            list.push([view().getUint32(iovs + 8 * i, true), view().getUint32(iovs + 8 * i + 4, true)]);
        }
        return list;
    };
    // One line at most per read, spread over the buffers, as a terminal in
    // canonical mode gives it.
    const fdRead = (take) => (fd, iovs, count, done) => {
        tty.check();
        if (fd !== 0) {
            return EBADF;
        }
        reading();
        const list = buffers(iovs, count);
        const size = list.reduce((sum, [, length]) => sum + length, 0);
        const spread = (chunk) => {
            let at = 0;
            for (const [base, length] of list) {
                const part = chunk.subarray(at, at + length);
                bytes().set(part, base);
                at += part.length;
            }
            view().setUint32(done, chunk.length, true);
            return 0;
        };
        const chunk = size > 0 ? take(size) : new Uint8Array(0);
        return chunk instanceof Promise ? chunk.then(spread) : spread(chunk);
    };
    return {
        environ_get: () => 0,
        environ_sizes_get: (count, size) => {
            view().setUint32(count, 0, true);
            view().setUint32(size, 0, true);
            return 0;
        },
        fd_close: () => 0,
        fd_fdstat_get: (fd, stat) => {
            if (fd > 2) {
                return EBADF;
            }
            const filetype = 2; // a character device, as a terminal is
            new Uint8Array(memory().buffer, stat, 24).fill(0);
            view().setUint8(stat, filetype);
            view().setBigUint64(stat + 8, 0xffffffffn, true);
            view().setBigUint64(stat + 16, 0xffffffffn, true);
            return 0;
        },
        fd_seek: () => ESPIPE,
        fd_write: (fd, iovs, count, wrote) => {
            tty.check();
            if (fd !== 1 && fd !== 2) {
                return EBADF;
            }
            let total = 0;
            for (const [base, length] of buffers(iovs, count)) {
                tty.write(bytes().subarray(base, base + length));
                total += length;
            }
            written(total);
            view().setUint32(wrote, total, true);
            return 0;
        },
        fd_read: read ? fdRead(read) : new WebAssembly.Suspending(fdRead((size) => tty.read(size))),
        proc_exit: (status) => {
            throw new Exit(status);
        },
    };
}

// One run of the module MODULE (a compiled module or a promise of one) at
// TTY; resolves with its exit status, whether it exits, returns or is
// killed from the keyboard (before it has started too). OPTIONS are
// wasiImports' own: with READ the module runs to its end in this call.
export async function run(module, tty, options = {}) {
    let instance = null;
    const memory = () => instance.exports.memory;
    try {
        const compiled = await module;
        tty.check();
        instance = await WebAssembly.instantiate(compiled,
            { wasi_snapshot_preview1: wasiImports(tty, memory, options) });
        tty.check();
        const start = options.read ? instance.exports._start : WebAssembly.promising(instance.exports._start);
        await start();
        return 0;
    } catch (error) {
        if (error instanceof Exit || error instanceof Killed) {
            return error.status;
        }
        throw error;
    }
}
