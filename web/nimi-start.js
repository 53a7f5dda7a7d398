// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The page's first step, a classic script at the end of the body: it runs
// as soon as the page is parsed, before the module script and the terminal
// have arrived (which takes seconds on a slow link), and where a module
// script cannot run at all (a page opened as a file). It says which of
// three cases this is: opened as a file (serve it), a browser without
// JavaScript Promise Integration (get nimi elsewhere), or loading, and
// puts the focus at the terminal's place, where early-keys.js keeps the
// keys typed for nimi until the terminal takes over.
'use strict';
(() => {
    const show = (id, shown) => {
        document.getElementById(id).hidden = !shown;
    };
    const served = location.protocol !== 'file:';
    const promising = typeof WebAssembly === 'object' && typeof WebAssembly.Suspending === 'function'
        && typeof WebAssembly.promising === 'function';
    show('not-served', !served);
    show('unsupported', served && !promising);
    show('loading', served && promising);
    show('terminal-notes', served && promising);
    const element = document.getElementById('terminal');
    if (!served || !promising) {
        show('terminal', false);
        window.nimiTakeEarlyKeys?.(); // (no nimi here to keep them for)
        return;
    }
    show('terminal', true);
    element.tabIndex = 0;
    element.focus({ preventScroll: true }); // (the page keeps its title in view)
    // (The keys typed meanwhile are kept by early-keys.js.)
})();
