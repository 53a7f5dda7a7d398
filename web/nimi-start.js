// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// The page's first step, a classic script at the end of the body: it runs
// as soon as the page is parsed, before the module script and the terminal
// have arrived (which takes seconds on a slow link), and where a module
// script cannot run at all (a page opened as a file). It says which of
// three cases this is: opened as a file (serve it), a browser without
// JavaScript Promise Integration (get nimi elsewhere), or loading; and from
// then on keeps the keys typed at the terminal's place for nimi, until the
// terminal takes over (window.nimiTakeEarlyKeys).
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
        return;
    }
    show('terminal', true);
    element.tabIndex = 0;
    element.focus({ preventScroll: true }); // (the page keeps its title in view)
    // A key as the terminal would send it: text, Enter, Backspace, Tab,
    // Escape, and Ctrl with a letter as its control character.
    let keys = '';
    const keep = (event) => {
        if (event.altKey || event.metaKey || event.isComposing) {
            return;
        }
        const special = { Enter: '\r', Backspace: '\x7f', Tab: '\t', Escape: '\x1b' }[event.key];
        let typed = special ?? null;
        if (typed === null && event.key.length === 1) {
            const code = event.key.toUpperCase().charCodeAt(0);
            typed = event.ctrlKey ? (code >= 0x40 && code <= 0x5f ? String.fromCharCode(code - 0x40) : null)
                : event.key;
        }
        if (typed !== null) {
            event.preventDefault();
            keys += typed;
        }
    };
    element.addEventListener('keydown', keep);
    window.nimiTakeEarlyKeys = () => {
        element.removeEventListener('keydown', keep);
        element.removeAttribute('tabindex');
        return keys;
    };
})();
