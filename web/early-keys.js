// SPDX-FileCopyrightText: 2027 The nimi developers
// SPDX-License-Identifier: MIT
//
// The keys a person types from the page's first paint on, kept for nimi
// until the terminal takes them (window.nimiTakeEarlyKeys). A classic
// script at the top of the page's head: it runs before the page is first
// painted, however slowly the rest of the page arrives on a slow link, so
// that a name typed at a page a person already sees is not lost. Keys for a
// control of the page (a link, the switch) are that control's; Tab moves
// the focus as usual but at the terminal.
'use strict';
(() => {
    let keys = '';
    const keep = (event) => {
        const terminal = document.getElementById('terminal');
        const target = event.target;
        if (target !== document.body && target !== document.documentElement && target !== terminal) {
            return;
        }
        if (event.altKey || event.metaKey || event.isComposing) {
            return;
        }
        // A key as the terminal would send it: text, Enter, Backspace, Tab
        // (at the terminal alone), Escape, and Ctrl with a letter as its
        // control character.
        const special = { Enter: '\r', Backspace: '\x7f', Escape: '\x1b',
            Tab: target === terminal ? '\t' : null }[event.key];
        let typed = special ?? null;
        if (special === undefined && event.key.length === 1) {
            const code = event.key.toUpperCase().charCodeAt(0);
            typed = event.ctrlKey ? (code >= 0x40 && code <= 0x5f ? String.fromCharCode(code - 0x40) : null)
                : event.key;
        }
        if (typed !== null) {
            event.preventDefault();
            keys += typed;
        }
    };
    document.addEventListener('keydown', keep, true);
    window.nimiTakeEarlyKeys = () => {
        document.removeEventListener('keydown', keep, true);
        document.getElementById('terminal')?.removeAttribute('tabindex');
        return keys;
    };
})();
