// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// xterm.js writes its own CSS into <style> elements and, for cells of a
// colour of their own, into style attributes; the page's policy
// (style-src 'self') allows neither. Both go through the CSS object model
// instead, which the policy leaves alone: a <style> xterm.js makes is a
// hidden element whose text goes to a constructed style sheet that the
// document adopts, and a style attribute is set as the style's cssText.
export function stylesWithinPolicy() {
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function createElement(name, options) {
        if (String(name).toLowerCase() !== 'style') {
            return create.call(this, name, options);
        }
        const document = this;
        const holder = create.call(this, 'span');
        holder.hidden = true;
        const sheet = new CSSStyleSheet();
        let text = '';
        Object.defineProperty(holder, 'textContent', {
            get: () => text,
            set: (value) => {
                text = String(value);
                sheet.replaceSync(text);
            },
        });
        holder.remove = () => {
            document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
            Element.prototype.remove.call(holder);
        };
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
        return holder;
    };
    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function set(name, value) {
        if (String(name).toLowerCase() === 'style' && this.style) {
            this.style.cssText = String(value);
        } else {
            setAttribute.call(this, name, value);
        }
    };
}
