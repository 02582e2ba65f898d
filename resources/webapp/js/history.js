// The history of one document: every change any device wrote for it,
// newest first, with who made it on which device and the files it had.
(function () {
    'use strict';

    var K = window.Kelvara;
    var el = K.el;

    var root = null;
    var shown = null;
    var request = 0;

    // The fields of a change as the history names them, in this order.
    var fields = [
        ['title', 'Title'], ['date', 'Date'], ['contact', 'Contact'], ['category', 'Category'], ['tags', 'Tags'],
        ['gross', 'Gross'], ['tax', 'Tax'], ['amount', 'Amount'], ['currency', 'Currency'], ['credit', 'Income'],
        ['paymentDate', 'Paid'], ['reference', 'Reference'], ['iban', 'IBAN'], ['doctype', 'Document type'],
        ['confirmed', 'Confirmed'], ['star', 'Starred'], ['hide', 'Archived'], ['notes', 'Notes'], ['name', 'Name'],
        ['url', 'Link'], ['asset', 'File'], ['assetOriginal', 'Original file'], ['ocr', 'Recognised text'], ['via', 'Added via']
    ];
    var skipped = { _id: true, _v: true, _type: true, _deleted: true, created: true, updated: true, links: true, taxDetails: true };

    function referenceTitle(info, uid) {
        var reference = K.isObject(info.references) ? info.references[uid] : null;
        return K.title(reference) || K.titleOf(uid) || (typeof uid === 'string' ? uid.slice(0, 8) : '');
    }

    function currencyOf(info, change) {
        var current = K.isObject(info.current) ? info.current : {};
        var code = K.text(change.currency) || K.text(current.currency) || K.text(info.defaultCurrency);
        return /^[A-Z]{3}$/.test(code) ? code : undefined;
    }

    function openAsset(url) {
        return el('a', { href: '#', 'class': 'asset-link', 'data-asset': url,
            onclick: function (event) { event.preventDefault(); K.send('openAsset', { url: url }); } },
            [(K.assetInfo(url) || {}).name || 'Open file']);
    }

    function openUrl(url) {
        return el('a', { href: '#', 'class': 'url-link',
            onclick: function (event) { event.preventDefault(); K.send('openUrl', { url: url }); } }, [url]);
    }

    // What a field of a change reads as; null for a value not worth a line.
    function fieldValue(info, change, key, value) {
        if (value === null || value === undefined)
            return 'none';
        switch (key) {
        case 'date':
        case 'paymentDate':
            return K.day(value) || String(value);
        case 'contact':
        case 'category':
        case 'doctype':
            return typeof value === 'string' ? referenceTitle(info, value) : null;
        case 'tags':
            if (!K.isObject(value))
                return null;
            return Object.keys(value).filter(function (uid) { return value[uid] === true; })
                .map(function (uid) { return referenceTitle(info, uid); }).join(', ') || 'none';
        case 'gross':
        case 'tax':
            return K.number(value) === null ? null : K.money(K.number(value), currencyOf(info, change));
        case 'amount':
            return K.number(value) === null ? null : K.money(K.number(value), K.text(info.defaultCurrency) || undefined);
        case 'credit':
        case 'confirmed':
        case 'star':
        case 'hide':
            return value === true ? 'yes' : 'no';
        case 'asset':
        case 'assetOriginal':
            return typeof value === 'string' && K.assetInfo(value) ? openAsset(value) : null;
        case 'url':
            return typeof value === 'string' && value ? openUrl(value) : null;
        case 'ocr':
            return typeof value === 'string' ? (value ? 'changed' : 'removed') : null;
        default:
            return typeof value === 'string' || typeof value === 'number' ? String(value) : null;
        }
    }

    function changeLines(info, change) {
        var lines = [];
        var known = {};
        fields.forEach(function (field) {
            known[field[0]] = true;
            if (!(field[0] in change))
                return;
            var value = fieldValue(info, change, field[0], change[field[0]]);
            if (value !== null)
                lines.push(el('li', { 'data-field': field[0] }, [el('span', { 'class': 'field', text: field[1] + ': ' }), value]));
        });
        var others = Object.keys(change).filter(function (key) { return !known[key] && !skipped[key]; });
        if (others.length)
            lines.push(el('li', { 'class': 'other-fields', text: 'Also changed: ' + others.join(', ') }));
        return lines;
    }

    function entryView(info, entry, first) {
        var change = entry.change;
        var device = K.text(entry.didTitle) || K.text(entry.did).slice(0, 8) || K.text(entry.cid);
        var action = change._deleted === true ? 'Deleted' : (first ? 'Created' : 'Changed');
        var own = K.env.cid && entry.cid === K.env.cid;
        return el('li', { 'class': 'entry', 'data-device': device, 'data-action': action.toLowerCase() }, [
            el('div', { 'class': 'entry-head' }, [
                el('span', { 'class': 'action ' + action.toLowerCase(), text: action }),
                el('span', { 'class': 'device', text: 'on ' + device + (own ? ' (this device)' : '') }),
                el('time', { 'class': 'when', text: K.time(entry.ts) })
            ]),
            el('ul', { 'class': 'changes' }, changeLines(info, change))
        ]);
    }

    function validEntry(entry) {
        return K.isObject(entry) && K.isObject(entry.change) && typeof entry.cid === 'string' && K.number(entry.ts) !== null;
    }

    function drawHistory(info) {
        var page = K.clear(root);
        if (!K.isObject(info) || !Array.isArray(info.transactions)) {
            page.appendChild(el('h1', { 'class': 'heading', text: 'History' }));
            page.appendChild(K.notice('No data found', 'error'));
            return;
        }
        var current = K.isObject(info.current) ? info.current : null;
        page.appendChild(el('header', { 'class': 'toolbar' }, [
            el('h1', { 'class': 'heading', text: current ? K.title(current, 'Untitled') : 'History' }),
            info.isRevisionSafety === true ? el('span', { 'class': 'badge', text: 'Revision-safe' }) : null
        ]));
        if (current && K.assetInfo(current.asset))
            page.appendChild(el('p', { 'class': 'current-file' }, ['Current file: ', openAsset(current.asset)]));
        var entries = info.transactions.filter(validEntry);
        // Oldest first to tell the first change, shown newest first.
        entries.sort(function (a, b) { return (K.number(a.ts) - K.number(b.ts)) || ((K.number(a.idx) || 0) - (K.number(b.idx) || 0)); });
        if (!entries.length) {
            page.appendChild(K.notice('No changes recorded on this device'));
            return;
        }
        var views = entries.map(function (entry, index) { return entryView(info, entry, index === 0); });
        views.reverse();
        page.appendChild(el('ol', { 'class': 'entries' }, views));
    }

    function load(id) {
        shown = null;
        var mine = ++request;
        K.clear(root).appendChild(K.notice('Loading\u2026'));
        K.getJSON('/history' + K.query({ id: id })).then(function (info) {
            if (mine !== request)
                return;
            shown = info;
            drawHistory(info);
        }, function (error) {
            if (mine !== request)
                return;
            K.clear(root).appendChild(el('h1', { 'class': 'heading', text: 'History' }));
            root.appendChild(K.notice(K.errorText(error), 'error'));
        });
    }

    K.pages.history = {
        app: 'history',
        start: function (page) {
            root = el('div', { 'class': 'history' });
            page.appendChild(root);
            root.appendChild(K.notice('No document'));
            K.on('updateHistory', function (value) {
                if (K.isObject(value) && typeof value.id === 'string' && value.id)
                    load(value.id);
                else
                    K.clear(root).appendChild(K.notice('No data found', 'error'));
            });
            K.onEnv(function () {
                if (shown)
                    drawHistory(shown);
            });
            return K.loadEnv();
        }
    };
})();
