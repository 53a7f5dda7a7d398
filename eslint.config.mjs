// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// ESLint's configuration for the JavaScript of nimi (lint.javascript): the
// page's scripts, which run in the browser, and the tests' and benchmark's,
// which run in Node; eslint's recommended rules, no others.
import js from '@eslint/js';
import globals from 'globals';

export default [
    { ignores: ['build/', 'node_modules/'] },
    js.configs.recommended,
    {
        files: ['web/**/*.mjs'],
        languageOptions: { globals: globals.browser },
    },
    {
        files: ['web/**/*.js'],
        languageOptions: { sourceType: 'script', globals: globals.browser },
    },
    {
        files: ['tests/**/*.mjs', 'bench/**/*.mjs', 'eslint.config.mjs'],
        languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
];
