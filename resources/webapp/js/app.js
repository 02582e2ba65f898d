// The web application's common ground: the channel to the program, its
// data routes, the environment (colours, locale, currency) and the helpers
// every page draws with. Everything the program sends is checked before it
// is used: a payload of the wrong shape is shown as missing data, never
// drawn as it came.
(function () {
    'use strict';

    var Kelvara = window.Kelvara = {};
    var listeners = {};

    Kelvara.version = 1;
    Kelvara.restBase = 'app-rest://localhost';

    // Events of the program: window.mxAppInterface(name, value).
    window.mxAppInterface = function (name, value) {
        (listeners[name] || []).slice().forEach(function (listener) {
            try {
                listener(value);
            } catch (error) {
                console.error('Event ' + name + ' failed: ' + error);
            }
        });
    };

    Kelvara.on = function (name, listener) {
        (listeners[name] = listeners[name] || []).push(listener);
    };

    // A command to the program; its value travels as JSON text.
    Kelvara.send = function (name, value) {
        var handlers = window.webkit && window.webkit.messageHandlers;
        if (!handlers || !handlers.mxAppInterface)
            return false;
        var message = { name: name };
        if (value !== undefined)
            message.value = JSON.stringify(value);
        handlers.mxAppInterface.postMessage(message);
        return true;
    };

    // A request to the program's routes; rejects with the program's message
    // when the route failed.
    Kelvara.request = function (path, options) {
        return fetch(Kelvara.restBase + path, options || {});
    };

    Kelvara.query = function (parameters) {
        var parts = [];
        Object.keys(parameters).forEach(function (key) {
            if (parameters[key] !== undefined && parameters[key] !== null)
                parts.push(encodeURIComponent(key) + '=' + encodeURIComponent(String(parameters[key])));
        });
        return parts.length ? '?' + parts.join('&') : '';
    };

    // The JSON a route answers; an answer that is not JSON is an error.
    Kelvara.getJSON = function (path) {
        return Kelvara.request(path).then(function (response) {
            if (!response.ok)
                throw new Error('No data found');
            return response.text();
        }).then(function (text) {
            try {
                return JSON.parse(text);
            } catch (error) {
                throw new Error('No data found');
            }
        });
    };

    Kelvara.errorText = function (error) {
        var message = error && error.message ? String(error.message) : '';
        return message || 'No data found';
    };

    Kelvara.isObject = function (value) {
        return value !== null && typeof value === 'object' && !Array.isArray(value);
    };

    Kelvara.text = function (value) {
        return typeof value === 'string' ? value : '';
    };

    Kelvara.number = function (value) {
        if (typeof value === 'number' && isFinite(value))
            return value;
        if (typeof value === 'string' && value.trim() !== '' && isFinite(Number(value)))
            return Number(value);
        return null;
    };

    // --- Drawing ----------------------------------------------------------

    // An element with attributes and children; texts are always text nodes.
    Kelvara.el = function (tag, attributes, children) {
        var svg = tag.indexOf('svg:') === 0;
        var node = svg ? document.createElementNS('http://www.w3.org/2000/svg', tag.slice(4))
                       : document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (key) {
            var value = attributes[key];
            if (value === undefined || value === null || value === false)
                return;
            if (key.indexOf('on') === 0 && typeof value === 'function')
                node.addEventListener(key.slice(2), value);
            else if (key === 'text')
                node.textContent = String(value);
            else
                node.setAttribute(key, value === true ? '' : String(value));
        });
        (children || []).forEach(function (child) {
            if (child === null || child === undefined || child === false)
                return;
            node.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
        });
        return node;
    };

    Kelvara.clear = function (node) {
        while (node.firstChild)
            node.removeChild(node.firstChild);
        return node;
    };

    // A notice in place of content: an empty list, missing data, an error.
    Kelvara.notice = function (text, kind) {
        return Kelvara.el('p', { 'class': 'notice' + (kind ? ' ' + kind : ''), role: kind === 'error' ? 'alert' : null, text: text });
    };

    // --- Environment ------------------------------------------------------

    Kelvara.env = {
        currencyCode: 'EUR',
        locale: undefined,
        wid: '',
        cid: '',
        did: ''
    };

    // The palette's colours the style sheet takes from the program, by the
    // program's colour names.
    var colourVariables = {
        windowBackground: '--window-background',
        controlBackground: '--content-background',
        textBackground: '--content-background',
        underPageBackground: '--under-page-background',
        label: '--label',
        text: '--text',
        secondaryLabel: '--secondary-label',
        tertiaryLabel: '--tertiary-label',
        separator: '--separator',
        grid: '--grid',
        controlAccent: '--accent',
        selectedContentBackground: '--selection-background',
        selectedText: '--selection-text',
        unemphasizedSelectedContentBackground: '--selection-background-inactive',
        link: '--link',
        systemFill: '--fill',
        secondarySystemFill: '--fill-secondary',
        systemGreen: '--green',
        systemRed: '--red',
        systemOrange: '--orange',
        systemBlue: '--blue',
        systemGray: '--gray'
    };

    function validColour(text) {
        return typeof text === 'string' && /^(#[0-9a-fA-F]{6}|rgba?\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*(,\s*[0-9.]+\s*)?\))$/.test(text);
    }

    function localeTag(identifier) {
        if (typeof identifier !== 'string' || !identifier)
            return undefined;
        var tag = identifier.split('@')[0].replace(/_/g, '-');
        try {
            return Intl.getCanonicalLocales(tag)[0];
        } catch (error) {
            return undefined;
        }
    }

    // Takes the environment of "GET /env" or "updateEnv"; a value of another
    // shape changes nothing.
    Kelvara.applyEnv = function (env) {
        if (!Kelvara.isObject(env))
            return false;
        var root = document.documentElement;
        if (env.appearanceMode === 'dark' || env.appearanceMode === 'light')
            root.setAttribute('data-appearance', env.appearanceMode);
        if (Kelvara.isObject(env.systemColors)) {
            Object.keys(colourVariables).forEach(function (name) {
                var colour = env.systemColors[name];
                if (validColour(colour))
                    root.style.setProperty(colourVariables[name], colour);
            });
        }
        if (typeof env.currencyCode === 'string' && /^[A-Z]{3}$/.test(env.currencyCode))
            Kelvara.env.currencyCode = env.currencyCode;
        var tag = localeTag(env.locale);
        if (tag) {
            Kelvara.env.locale = tag;
            root.setAttribute('lang', tag);
        }
        ['wid', 'cid', 'did'].forEach(function (key) {
            if (typeof env[key] === 'string')
                Kelvara.env[key] = env[key];
        });
        (listeners.__env || []).forEach(function (listener) { listener(); });
        return true;
    };

    Kelvara.onEnv = function (listener) {
        Kelvara.on('__env', listener);
    };

    Kelvara.loadEnv = function () {
        Kelvara.on('updateEnv', Kelvara.applyEnv);
        return Kelvara.getJSON('/env').then(Kelvara.applyEnv, function () { return false; });
    };

    // --- Formats ----------------------------------------------------------

    Kelvara.money = function (value, currency) {
        if (value === null || value === undefined)
            return '';
        // Without a currency of its own, the amount is the library's.
        var code = typeof currency === 'string' && /^[A-Z]{3}$/.test(currency) ? currency : Kelvara.defaultCurrency();
        try {
            var format = new Intl.NumberFormat(Kelvara.env.locale, { style: 'currency', currency: code });
            // No tax on an expense is zero, not "-0.00": an amount that
            // shows as zero has no sign.
            var scale = Math.pow(10, format.resolvedOptions().maximumFractionDigits);
            return format.format(Math.round(Math.abs(value) * scale) === 0 ? 0 : value);
        } catch (error) {
            return (Math.abs(value) < 0.005 ? 0 : value).toFixed(2) + ' ' + code;
        }
    };

    Kelvara.percent = function (value) {
        return new Intl.NumberFormat(Kelvara.env.locale, { style: 'percent', maximumFractionDigits: 1, signDisplay: 'exceptZero' }).format(value);
    };

    // A day number (year * 10000 + month * 100 + day) as a Date, or null.
    Kelvara.dayToDate = function (day) {
        var number = Kelvara.number(day);
        if (number === null || number < 10101 || number > 99991231)
            return null;
        number = Math.floor(number);
        var year = Math.floor(number / 10000), month = Math.floor(number / 100) % 100, date = number % 100;
        if (month < 1 || month > 12 || date < 1 || date > 31)
            return null;
        return new Date(year, month - 1, date, 12);
    };

    Kelvara.day = function (day) {
        var date = Kelvara.dayToDate(day);
        return date ? new Intl.DateTimeFormat(Kelvara.env.locale, { dateStyle: 'medium' }).format(date) : '';
    };

    // Seconds since 1970 as a readable point in time.
    Kelvara.time = function (seconds) {
        var number = Kelvara.number(seconds);
        if (number === null)
            return '';
        return new Intl.DateTimeFormat(Kelvara.env.locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(number * 1000));
    };

    // --- Documents --------------------------------------------------------

    // The records of the library by uid, filled from "GET /all" and kept up
    // to date by "GET /updates" after each "updatesAvailable".
    Kelvara.records = new Map();
    var updating = null;
    var updateAgain = false;

    function takeRecords(list) {
        if (!Array.isArray(list))
            throw new Error('No data found');
        list.forEach(function (record) {
            if (!Kelvara.isObject(record) || typeof record._id !== 'string' || !record._id)
                return;
            if (record._deleted === true)
                Kelvara.records.delete(record._id);
            else
                Kelvara.records.set(record._id, record);
        });
    }

    Kelvara.loadRecords = function () {
        return Kelvara.getJSON('/all').then(function (list) {
            Kelvara.records = new Map();
            takeRecords(list);
        });
    };

    // One "GET /updates" per announcement; an announcement during a fetch
    // asks again once it has ended.
    Kelvara.fetchUpdates = function () {
        if (updating) {
            updateAgain = true;
            return updating;
        }
        updating = Kelvara.getJSON('/updates').then(takeRecords).then(function () {
            updating = null;
            (listeners.__records || []).forEach(function (listener) { listener(); });
            if (updateAgain) {
                updateAgain = false;
                return Kelvara.fetchUpdates();
            }
        }, function (error) {
            updating = null;
            updateAgain = false;
            (listeners.__recordsFailed || []).forEach(function (listener) { listener(error); });
        });
        return updating;
    };

    Kelvara.onRecords = function (listener, failed) {
        Kelvara.on('__records', listener);
        if (failed)
            Kelvara.on('__recordsFailed', failed);
    };

    Kelvara.followUpdates = function () {
        Kelvara.on('updatesAvailable', function () { Kelvara.fetchUpdates(); });
    };

    Kelvara.recordsOfType = function (type) {
        var list = [];
        Kelvara.records.forEach(function (record) {
            if (record._type === type)
                list.push(record);
        });
        return list;
    };

    Kelvara.title = function (record, fallback) {
        if (!Kelvara.isObject(record))
            return fallback || '';
        var title = Kelvara.text(record.title) || Kelvara.text(record.name);
        return title || fallback || '';
    };

    Kelvara.titleOf = function (uid) {
        return typeof uid === 'string' ? Kelvara.title(Kelvara.records.get(uid)) : '';
    };

    Kelvara.settings = function () {
        return Kelvara.recordsOfType('settings')[0] || null;
    };

    Kelvara.defaultCurrency = function () {
        var settings = Kelvara.settings();
        var code = settings && Kelvara.text(settings.sCurrency);
        return /^[A-Z]{3}$/.test(code) ? code : Kelvara.env.currencyCode;
    };

    // A document's money in the library's default currency, or with `own`
    // in the document's currency: net and tax, signed (income positive,
    // expenses negative). A plain document (with a document type) carries
    // none.
    Kelvara.amounts = function (doc, own) {
        if (!Kelvara.isObject(doc) || (typeof doc.doctype === 'string' && doc.doctype))
            return null;
        var gross = Kelvara.number(doc.gross);
        if (gross === null || gross === 0)
            return null;
        var tax = Kelvara.number(doc.tax) || 0;
        var net = gross - tax;
        var normalised = Kelvara.number(doc.amount);
        var currency = Kelvara.text(doc.currency);
        if (!own && currency && currency !== Kelvara.defaultCurrency() && normalised !== null) {
            // The stored amount is the gross converted at the document's rate.
            var rate = normalised / gross;
            net = Math.round(net * rate * 100) / 100;
            tax = normalised - net;
            gross = normalised;
        }
        var sign = doc.credit === true ? 1 : -1;
        return { net: sign * net, tax: sign * tax, gross: sign * gross, income: doc.credit === true };
    };

    Kelvara.isDocument = function (record) {
        return Kelvara.isObject(record) && record._type === 'doc';
    };

    // The parts of an asset URL ("asset://<cid>/<idx>/<name>?t=&s=&d="),
    // or null.
    Kelvara.assetInfo = function (text) {
        if (typeof text !== 'string')
            return null;
        var match = /^asset:\/\/([^\/?#]+)\/(\d+)(?:\/([^?#]*))?\?(.*)$/.exec(text);
        if (!match)
            return null;
        var query = new URLSearchParams(match[4]);
        var size = Number(query.get('s'));
        if (!query.get('t') || !query.get('d') || !isFinite(size))
            return null;
        var info = { cid: match[1], idx: Number(match[2]), size: size, type: query.get('t'), checksum: query.get('d') };
        if (match[3])
            info.name = decodeURIComponent(match[3]);
        return info;
    };

    // --- Pages ------------------------------------------------------------

    Kelvara.pages = {};

    Kelvara.page = function () {
        var hash = location.hash.replace(/^#\/?/, '').split('?')[0];
        return Kelvara.pages[hash] ? hash : '';
    };

    // Says "ready" to the program: the first message of the page, after
    // which the events the program queued arrive.
    Kelvara.sayReady = function (app) {
        Kelvara.send('ready', { version: Kelvara.version, app: app });
    };
})();
