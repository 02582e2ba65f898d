// js-features: the values a document's text holds.
//
// Written for the engine the program embeds (ECMAScript 2016 without
// async functions, object spread, named groups, lookbehind, the "s" flag
// or Unicode property classes): plain functions, var/let/const, arrows.
//
// Entry points (globals):
//   hostParseFeatures(foundDocument, config) ->
//     {success, info: {title, date, gross, tax, taxRate, taxes, iban,
//                      currency, reverseCharge, found}}
//     config: {taxRates, currency, preferMDY, blankGrouping (the user's
//              locale groups thousands with blanks), maxPages, debug}
//   hostParseFound(foundDocument, {preferMDY, blankGrouping, debug}) ->
//     {success, info: {found: [{type, value, box}]}}
// with the aliases swiftParseFeatures and swiftParseFound. A found document
// is its JSON text or the same values as an object (the program hands them
// over so: the engine reads JSON numbers slowly).

/* global nativeLogInfo */

var KF = (function () {
    'use strict';

    // ---------------------------------------------------------------- text

    function normalizeSpaces(s) {
        return String(s).replace(/[\u00a0\u2007\u2009\u202f\t]/g, ' ');
    }

    function fold(s) {
        // Keeps the length, so positions in the folded text are positions
        // in the text.
        return s.toLowerCase()
            .replace(/ä/g, 'a').replace(/ö/g, 'o').replace(/ü/g, 'u').replace(/ß/g, 's')
            .replace(/[éèêë]/g, 'e').replace(/[àâá]/g, 'a').replace(/[íì]/g, 'i').replace(/[óò]/g, 'o').replace(/[úù]/g, 'u');
    }

    function round2(x) {
        return Math.round(x * 100 + (x >= 0 ? 1e-7 : -1e-7)) / 100;
    }

    function near(a, b, tolerance) {
        return Math.abs(a - b) <= tolerance + 1e-9;
    }

    // -------------------------------------------------------------- lines

    // A line: text, the words it was joined from (each with its character
    // range and box), the page it is on and the page's size.
    function lineFromWords(words, pageIndex, size) {
        var text = '';
        var spans = [];
        for (var i = 0; i < words.length; ++i) {
            if (text.length)
                text += ' ';
            var start = text.length;
            text += words[i].text;
            spans.push({start: start, end: text.length, box: words[i].box});
        }
        return {text: text, spans: spans, page: pageIndex, size: size};
    }

    function wordBox(item) {
        var b = item && item.box;
        if (!b || typeof b.x !== 'number' || typeof b.y !== 'number' || typeof b.w !== 'number' || typeof b.h !== 'number')
            return null;
        return {x: b.x, y: b.y, w: b.w, h: b.h};
    }

    // Words of a page grouped into rows. A scan turned by a degree or two
    // moves a row by several points across the page, so the rows are found
    // after undoing the slope that neighbouring words show.
    function pageLines(page, pageIndex) {
        var words = [];
        var items = (page && page.items) || [];
        for (var i = 0; i < items.length; ++i) {
            var box = wordBox(items[i]);
            var t = items[i] && typeof items[i].text === 'string' ? normalizeSpaces(items[i].text).trim() : '';
            if (!box || !t.length || box.h <= 0)
                continue;
            words.push({text: t, box: box, cx: box.x + box.w / 2, cy: box.y + box.h / 2});
        }
        if (!words.length)
            return [];
        var slopes = [];
        for (var j = 1; j < words.length; ++j) {
            var a = words[j - 1], b = words[j];
            var gap = b.box.x - (a.box.x + a.box.w);
            var h = Math.max(a.box.h, b.box.h);
            if (gap > -h * 0.2 && gap < h * 2 && Math.abs(a.box.h - b.box.h) < h * 0.5 && b.cx > a.cx) {
                var s = (b.cy - a.cy) / (b.cx - a.cx);
                if (Math.abs(s) < 0.09)
                    slopes.push(s);
            }
        }
        slopes.sort(function (p, q) { return p - q; });
        var slope = slopes.length >= 3 ? slopes[Math.floor(slopes.length / 2)] : 0;
        words.forEach(function (w) { w.ry = w.cy - slope * w.cx; });
        words.sort(function (p, q) { return p.ry - q.ry; });
        var rows = [];
        words.forEach(function (w) {
            var row = rows.length ? rows[rows.length - 1] : null;
            if (row && Math.abs(w.ry - row.ry) <= Math.min(w.box.h, row.h) * 0.55) {
                row.words.push(w);
                row.ry = (row.ry * (row.words.length - 1) + w.ry) / row.words.length;
                row.h = Math.max(row.h, w.box.h);
            } else {
                rows.push({ry: w.ry, h: w.box.h, words: [w]});
            }
        });
        var size = page.size && typeof page.size.w === 'number' && typeof page.size.h === 'number'
            ? {w: page.size.w, h: page.size.h} : null;
        return rows.map(function (row) {
            row.words.sort(function (p, q) { return p.box.x - q.box.x; });
            return lineFromWords(row.words, pageIndex, size);
        });
    }

    function documentLines(doc, maxPages) {
        var lines = [];
        var pages = (doc && Array.isArray(doc.pages)) ? doc.pages : [];
        var limit = Math.min(pages.length, maxPages > 0 ? maxPages : pages.length);
        for (var p = 0; p < limit; ++p)
            lines = lines.concat(pageLines(pages[p], p));
        if (!lines.length && doc && typeof doc.text === 'string') {
            doc.text.split(/\r\n|\r|\n/).forEach(function (t) {
                t = normalizeSpaces(t).replace(/ +/g, ' ').trim();
                if (t.length)
                    lines.push({text: t, spans: [], page: -1, size: null});
            });
        }
        lines.forEach(function (line) { line.folded = fold(line.text); });
        return lines;
    }

    // The union of the boxes of the words that [start, end) touches, in the
    // page's own space (origin bottom left).
    function boxFor(line, start, end) {
        var box = null;
        line.spans.forEach(function (s) {
            if (s.end <= start || s.start >= end)
                return;
            if (!box) {
                box = {x0: s.box.x, y0: s.box.y, x1: s.box.x + s.box.w, y1: s.box.y + s.box.h};
            } else {
                box.x0 = Math.min(box.x0, s.box.x);
                box.y0 = Math.min(box.y0, s.box.y);
                box.x1 = Math.max(box.x1, s.box.x + s.box.w);
                box.y1 = Math.max(box.y1, s.box.y + s.box.h);
            }
        });
        if (!box)
            return null;
        var h = box.y1 - box.y0;
        var pageHeight = line.size ? line.size.h : 0;
        return {x: box.x0, y: pageHeight - box.y0 - h, w: box.x1 - box.x0, h: h};
    }

    // ------------------------------------------------------------- masks

    // Replaces the ranges by letters, so no digit inside them is read as
    // an amount or a date while character positions stay.
    function masked(text, ranges) {
        if (!ranges.length)
            return text;
        var chars = text.split('');
        ranges.forEach(function (r) {
            for (var i = r.start; i < r.end && i < chars.length; ++i)
                if (chars[i] !== ' ')
                    chars[i] = 'X';
        });
        return chars.join('');
    }

    // ------------------------------------------------------------- IBANs

    var IBAN_LENGTHS = {
        AD: 24, AE: 23, AL: 28, AT: 20, AZ: 28, BA: 20, BE: 16, BG: 22, BH: 22, BR: 29, CH: 21, CR: 22, CY: 28,
        CZ: 24, DE: 22, DK: 18, DO: 28, EE: 20, ES: 24, FI: 18, FO: 18, FR: 27, GB: 22, GE: 22, GI: 23, GL: 18,
        GR: 27, GT: 28, HR: 21, HU: 28, IE: 22, IL: 23, IS: 26, IT: 27, JO: 30, KW: 30, KZ: 20, LB: 28, LI: 21,
        LT: 20, LU: 20, LV: 21, MC: 27, MD: 24, ME: 22, MK: 19, MR: 27, MT: 31, MU: 30, NL: 18, NO: 15, PK: 24,
        PL: 28, PS: 29, PT: 25, QA: 29, RO: 24, RS: 22, SA: 24, SE: 24, SI: 19, SK: 24, SM: 27, TN: 24, TR: 26,
        UA: 29, VG: 24, XK: 20
    };

    function ibanChecksumValid(iban) {
        var moved = iban.slice(4) + iban.slice(0, 4);
        var rest = 0;
        for (var i = 0; i < moved.length; ++i) {
            var c = moved.charCodeAt(i);
            var digits;
            if (c >= 48 && c <= 57)
                digits = String(c - 48);
            else if (c >= 65 && c <= 90)
                digits = String(c - 55);
            else
                return false;
            for (var k = 0; k < digits.length; ++k)
                rest = (rest * 10 + (digits.charCodeAt(k) - 48)) % 97;
        }
        return rest === 1;
    }

    function findIBANs(line) {
        var found = [];
        var upper = line.text.toUpperCase();
        var re = /\b([A-Z]{2})[ ]?(\d{2})/g;
        var m;
        while ((m = re.exec(upper)) !== null) {
            var length = IBAN_LENGTHS[m[1]];
            if (!length)
                continue;
            var compact = m[1] + m[2];
            var i = m.index + m[0].length;
            var ends = [];
            while (i < upper.length && compact.length < length) {
                var c = upper[i];
                if (c === ' ' || c === '-') {
                    if (i + 1 < upper.length && /[A-Z0-9]/.test(upper[i + 1])) {
                        ++i;
                        continue;
                    }
                    break;
                }
                if (!/[A-Z0-9]/.test(c))
                    break;
                compact += c;
                ++i;
                ends.push(i);
            }
            if (compact.length === length && ibanChecksumValid(compact)) {
                found.push({value: compact, start: m.index, end: i});
                re.lastIndex = i;
            }
        }
        return found;
    }

    // ----------------------------------------------------------- VAT ids

    var VAT_PATTERNS = [
        /\b(DE)[ ]?(\d{3}[ ]?\d{3}[ ]?\d{3})\b/g,
        /\b(ATU)[ ]?(\d{8})\b/g,
        /\b(FR)[ ]?([0-9A-Z]{2}[ ]?\d{3}[ ]?\d{3}[ ]?\d{3})\b/g,
        /\b(IT)[ ]?(\d{11})\b/g,
        /\b(ES)[ ]?([0-9A-Z]\d{7}[0-9A-Z])\b/g,
        /\b(NL)[ ]?(\d{9}B\d{2})\b/g,
        /\b(BE)[ ]?(0?\d{3}[. ]?\d{3}[. ]?\d{3})\b/g,
        /\b(CHE)[- ]?(\d{3}[.]?\d{3}[.]?\d{3})(?:[ ]?(?:MWST|TVA|IVA))?\b/g,
        /\b(GB)[ ]?(\d{3}[ ]?\d{4}[ ]?\d{2}(?:[ ]?\d{3})?)\b/g,
        /\b(PL)[ ]?(\d{10})\b/g,
        /\b(ATU|DK|FI|LU|SE|IE|PT|CZ|SK|SI|HU|EL|CY|MT|EE|LV|LT|RO|BG|HR)[ ]?(\d{8,12})\b/g
    ];

    function findVatIds(line, taken) {
        var found = [];
        var upper = line.text.toUpperCase();
        VAT_PATTERNS.forEach(function (re) {
            re.lastIndex = 0;
            var m;
            while ((m = re.exec(upper)) !== null) {
                var start = m.index, end = m.index + m[0].length;
                if (overlaps(taken, start, end) || overlaps(found, start, end))
                    continue;
                var value = (m[1] + m[2]).replace(/[ .\-]/g, '');
                found.push({value: value, start: start, end: end});
            }
        });
        return found;
    }

    function overlaps(ranges, start, end) {
        for (var i = 0; i < ranges.length; ++i)
            if (ranges[i].start < end && start < ranges[i].end)
                return true;
        return false;
    }

    // ------------------------------------------------------------ amounts

    // The marks of currencies written beside an amount: ISO codes and the
    // symbols and abbreviations receipts print. A mark counts only next to
    // an amount (see findAmounts), so "D.I.Y." read as "D.I.\u00a5." or a
    // "\u00a36" inside a word names no currency.
    var CURRENCY_CODES = ['EUR', 'USD', 'GBP', 'CHF', 'CAD', 'AUD', 'NZD', 'JPY', 'CNY', 'HKD', 'SGD', 'MYR',
        'IDR', 'INR', 'THB', 'PHP', 'KRW', 'TWD', 'VND', 'SEK', 'NOK', 'DKK', 'ISK', 'PLN', 'CZK', 'HUF', 'RON',
        'BGN', 'TRY', 'RUB', 'UAH', 'ZAR', 'BRL', 'MXN', 'ARS', 'CLP', 'COP', 'ILS', 'AED', 'SAR'];
    // Longer marks first, so "US$" is not read as "$".
    var CURRENCY_MARKS = [
        ['US$', 'USD'], ['AU$', 'AUD'], ['A$', 'AUD'], ['CA$', 'CAD'], ['C$', 'CAD'], ['NZ$', 'NZD'],
        ['HK$', 'HKD'], ['S$', 'SGD'], ['R$', 'BRL'], ['SFR.', 'CHF'], ['FR.', 'CHF'], ['EURO', 'EUR'],
        ['RM', 'MYR'], ['RP', 'IDR'], ['RS.', 'INR'], ['Z\u0141', 'PLN'], ['K\u010c', 'CZK'],
        ['\u20ac', 'EUR'], ['\u00a3', 'GBP'], ['\u00a5', 'JPY'], ['\uffe5', 'JPY'], ['\u20b9', 'INR'],
        ['\u20a9', 'KRW'], ['\u20ba', 'TRY'], ['\u20bd', 'RUB'], ['\u0e3f', 'THB'], ['\u20ab', 'VND'],
        ['\u20aa', 'ILS'], ['$', 'USD']
    ];
    // Where "$" or "\u00a5" mean the library's own currency.
    var DOLLAR_CURRENCIES = ['ARS', 'AUD', 'BBD', 'BMD', 'BND', 'BRL', 'BSD', 'BZD', 'CAD', 'CLP', 'COP', 'CUC',
        'CUP', 'DOP', 'FJD', 'GYD', 'HKD', 'JMD', 'KID', 'KYD', 'LRD', 'MXN', 'NAD', 'NIO', 'NZD', 'SBD', 'SGD',
        'SRD', 'TTD', 'TVD', 'TWD', 'USD', 'UYU', 'XCD', 'ZWL'];
    var YEN_CURRENCIES = ['JPY', 'CNY', 'CNH', 'RMB'];

    function isLetter(c) {
        return !!c && c.toLowerCase() !== c.toUpperCase();
    }

    // Every mark in the order currencyBeside() tries them, and the
    // characters a mark can begin or end with: a text beside an amount that
    // starts (after it) or ends (before it) with none of them names no
    // currency, which most texts beside an amount show at once.
    var CURRENCY_CANDIDATES = CURRENCY_CODES.map(function (code) { return [code, code]; }).concat(CURRENCY_MARKS);
    var MARK_FIRSTS = {};
    var MARK_LASTS = {};
    CURRENCY_CANDIDATES.forEach(function (candidate) {
        MARK_FIRSTS[candidate[0].charAt(0)] = true;
        MARK_LASTS[candidate[0].charAt(candidate[0].length - 1)] = true;
    });

    // The currency of a mark that stands right before (side "before") or
    // right after an amount, with at most one blank between: `text` is the
    // part of the line on that side. `fallback` is the library's currency.
    function currencyBeside(text, side, fallback) {
        var upper = text.toUpperCase();
        var before = side === 'before';
        var near = before ? upper.replace(/ $/, '') : upper.replace(/^ /, '');
        if (!near.length || !(before ? MARK_LASTS[near.charAt(near.length - 1)] : MARK_FIRSTS[near.charAt(0)]))
            return null;
        for (var i = 0; i < CURRENCY_CANDIDATES.length; ++i) {
            var mark = CURRENCY_CANDIDATES[i][0];
            var at = before ? near.length - mark.length : 0;
            if (at < 0 || near.substr(at, mark.length) !== mark)
                continue;
            // A mark glued to a word is part of it ("FRAME", "MRMS", "AB\u00a3").
            var outside = before ? near[at - 1] : near[mark.length];
            if (isLetter(outside))
                continue;
            var code = CURRENCY_CANDIDATES[i][1];
            if (mark === '$' && fallback && DOLLAR_CURRENCIES.indexOf(fallback) >= 0)
                code = fallback;
            if ((mark === '\u00a5' || mark === '\uffe5') && fallback && YEN_CURRENCIES.indexOf(fallback) >= 0)
                code = fallback;
            return code;
        }
        return null;
    }

    // An amount: digits with or without group separators, a decimal
    // separator and two decimals. OCR often sets a blank after the decimal
    // point ("65. 20"): that is still one amount.
    var AMOUNT_RE = /(\(?)(-?)(\d{1,3}(?:[.,'\u2019 ]\d{3})+|\d+)([.,]) ?(\d{2})(?!\d)(\)?)(-?)/g;

    // The amounts of a line: value, character range, the currency written
    // right beside it. Dates, percentages, parts of longer numbers and the
    // masked ranges (IBANs, VAT ids, telephone numbers) are no amounts.
    // A blank groups thousands only where `blankGroups` says the document
    // writes them so (see writesBlankGroups); elsewhere "18 144.68" is a
    // quantity and a price, and only the price is an amount.
    function findAmounts(text, fallbackCurrency, blankGroups) {
        var found = [];
        AMOUNT_RE.lastIndex = 0;
        var m;
        while ((m = AMOUNT_RE.exec(text)) !== null) {
            var start = m.index, end = m.index + m[0].length;
            var before = start > 0 ? text[start - 1] : '';
            var after = text.substr(end, 2);
            if ((/[0-9a-z.,\/]/.test(before)) || /^[.,\/]?\d/.test(after) || /^\s*%/.test(text.substr(end, 3))) {
                AMOUNT_RE.lastIndex = start + 1;
                continue;
            }
            var whole = m[3], decimal = m[4];
            var group = whole.replace(/\d/g, '');
            if (!blankGroups && group.indexOf(' ') >= 0) {
                AMOUNT_RE.lastIndex = start + m[1].length + m[2].length + whole.lastIndexOf(' ') + 1;
                continue;
            }
            if (group.length && group.indexOf(decimal) >= 0) {
                AMOUNT_RE.lastIndex = start + 1;
                continue;
            }
            // "24.12." is a day and a month.
            if (decimal === '.' && !group.length && text[end] === '.' && Number(whole) <= 31 && Number(m[5]) <= 12) {
                AMOUNT_RE.lastIndex = start + 1;
                continue;
            }
            if (/^[.\/]\d/.test(text.substr(end, 2))) {
                AMOUNT_RE.lastIndex = start + 1;
                continue;
            }
            var negative = (m[1] === '(' && m[6] === ')') || m[2] === '-' || m[7] === '-';
            var value = Number(whole.replace(/[^0-9]/g, '') + '.' + m[5]);
            if (!isFinite(value))
                continue;
            found.push({
                value: negative ? -value : value,
                start: start,
                end: end,
                currency: currencyBeside(text.substring(Math.max(0, start - 6), start), 'before', fallbackCurrency)
                    || currencyBeside(text.substring(end, end + 6), 'after', fallbackCurrency)
            });
        }
        return found;
    }

    // Whether the document groups thousands with blanks: the user's locale
    // does, or one of its amounts shows it where no quantity can stand
    // before a price: two blank groups ("1 234 567,89"), or a currency mark
    // right before the first group ("EUR 1 234,56"). `texts` are the lines
    // as findAmounts reads them.
    function writesBlankGroups(texts, localeBlankGroups, fallbackCurrency) {
        if (localeBlankGroups)
            return true;
        return texts.some(function (text) {
            return findAmounts(text, fallbackCurrency, true).some(function (a) {
                var written = text.substring(a.start, a.end).replace(/^[(\-]+/, '');
                var groups = written.replace(/[.,] ?\d{2}\)?-?$/, '').split(' ').length - 1;
                return groups >= 2
                    || (groups === 1 && !!currencyBeside(text.substring(Math.max(0, a.start - 6), a.start), 'before', fallbackCurrency));
            });
        });
    }

    // "TOTAL 63.35%", "Total Sales Incl GST 122,78 %.": a total's amount
    // with a "%" after it, which OCR reads from a mark or a smudge beside
    // the amount; no rate has cents or exceeds 100. Gives the position of
    // the "%" when the amount is the last thing on a total's line, else
    // null.
    function percentMarkedTotal(text) {
        var m = /(^|[^0-9.,])(\d{1,3}(?:[.,]\d{3})+|\d+)[.,] ?(\d{2}) ?%[^0-9a-z]*$/i.exec(text);
        if (!m)
            return null;
        var value = Number(m[2].replace(/[^0-9]/g, '') + '.' + m[3]);
        if (m[3] === '00' && value <= 100)
            return null;
        var label = fold(text.substring(0, m.index + m[1].length));
        if (!grossScore(label) && !totalWithTax(label))
            return null;
        return text.indexOf('%', m.index + m[1].length);
    }

    // Telephone and fax numbers, postal boxes: ranges to mask.
    function contactNumberRanges(text) {
        var ranges = [];
        var re = /(tel(?:efon|\.)?|phone|fax|mobil[e]?|handy|fon)[ .:]*[+()0-9 \/\-.]{5,}/gi;
        var m;
        while ((m = re.exec(text)) !== null)
            ranges.push({start: m.index, end: m.index + m[0].length});
        return ranges;
    }

    // ------------------------------------------------------------- dates

    var MONTHS = {
        jan: 1, januar: 1, january: 1, janner: 1, janvier: 1, gennaio: 1, enero: 1,
        feb: 2, februar: 2, february: 2, fevrier: 2, febbraio: 2, febrero: 2,
        mar: 3, marz: 3, march: 3, mars: 3, marzo: 3, mrz: 3,
        apr: 4, april: 4, avril: 4, aprile: 4, abril: 4,
        may: 5, mai: 5, maggio: 5, mayo: 5,
        jun: 6, juni: 6, june: 6, juin: 6, giugno: 6, junio: 6,
        jul: 7, juli: 7, july: 7, juillet: 7, luglio: 7, julio: 7,
        aug: 8, august: 8, aout: 8, agosto: 8,
        sep: 9, sept: 9, september: 9, septembre: 9, settembre: 9, septiembre: 9,
        oct: 10, okt: 10, oktober: 10, october: 10, octobre: 10, ottobre: 10, octubre: 10,
        nov: 11, november: 11, novembre: 11, noviembre: 11,
        dec: 12, dez: 12, dezember: 12, december: 12, decembre: 12, dicembre: 12, diciembre: 12
    };

    function dayNumber(y, m, d) {
        if (y < 100)
            y += y < 70 ? 2000 : 1900;
        if (y < 1990 || y > 2100 || m < 1 || m > 12 || d < 1)
            return null;
        var days = [31, (y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0)) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
        if (d > days[m - 1])
            return null;
        return y * 10000 + m * 100 + d;
    }

    // Whether [start, end) of a line is glued into a longer code, as a
    // date inside an invoice number ("SP-0012-18/06/20-0034"): a hyphen,
    // slash or underscore right before it, or one right after it that goes
    // on with a letter or digit.
    function insideIdentifier(text, start, end) {
        return /[_\-\/]/.test(text.charAt(start - 1)) || /^[\-\/_][A-Za-z0-9]/.test(text.substr(end, 2));
    }

    // Dates of a line (folded text, same length as the text for the letters
    // used here): day number and range.
    function findDates(text, folded, preferMDY) {
        var found = [];
        var m, re;
        // "2024-03-28", "2018/02/22", "2018.02.22": year, month, day.
        re = /(^|[^0-9.,\/])(\d{4})([\-\/.])(\d{1,2})\3(\d{1,2})(?![0-9]|[.,\/]\d)/g;
        while ((m = re.exec(text)) !== null) {
            if (insideIdentifier(text, m.index + m[1].length, m.index + m[0].length))
                continue;
            var iso = dayNumber(+m[2], +m[4], +m[5]);
            if (iso)
                found.push({value: iso, start: m.index + m[1].length, end: m.index + m[0].length});
        }
        re = /(^|[^0-9.,])(\d{1,2})([.\/\-])(\d{1,2})\3(\d{4}|\d{2})(?![0-9]|[.,]\d)/g;
        while ((m = re.exec(text)) !== null) {
            if (insideIdentifier(text, m.index + m[1].length, m.index + m[0].length))
                continue;
            var a = +m[2], b = +m[4], y = +m[5];
            var day = m[3] === '/' && preferMDY ? dayNumber(y, a, b) : dayNumber(y, b, a);
            if (!day && m[3] === '/')
                day = preferMDY ? dayNumber(y, b, a) : dayNumber(y, a, b);
            if (day)
                found.push({value: day, start: m.index + m[1].length, end: m.index + m[0].length});
        }
        // "3. März 2024", "3 March 2024", "24-Mar-2018", "28 Mar 18" (a
        // two-digit year, but not the hour of "28 Mar 18:05")
        re = /(^|[^0-9])(\d{1,2})(?:\.?\s?|[\-\/])([a-z]{3,9})\.?(?:,?\s|[\-\/])(\d{4}|\d{2})(?![0-9]|:\d|[.,]\d)/g;
        while ((m = re.exec(folded)) !== null) {
            var month = MONTHS[m[3]];
            var dm = month ? dayNumber(+m[4], month, +m[2]) : null;
            if (dm)
                found.push({value: dm, start: m.index + m[1].length, end: m.index + m[0].length});
        }
        // "March 3, 2024", "March 3rd, 2024"
        re = /(^|[^a-z])([a-z]{3,9})\.?\s(\d{1,2})(?:st|nd|rd|th)?,?\s(\d{4})(?![0-9])/g;
        while ((m = re.exec(folded)) !== null) {
            var month2 = MONTHS[m[2]];
            var md = month2 ? dayNumber(+m[4], month2, +m[3]) : null;
            if (md)
                found.push({value: md, start: m.index + m[1].length, end: m.index + m[0].length});
        }
        return found;
    }

    // ---------------------------------------------------------- keywords

    // The payable total, named so that nothing else is meant.
    var GROSS_STRONG = /(gesamtbetrag|rechnungsbetrag|endbetrag|zahlbetrag|bruttobetrag|zu zahlen|amount due|amt due|grand total|total due|balance due|total amount|amount payable|total payable|total rounded|rounded total|total to pay|total ttc|montant ttc|net a payer|importe total|total a pagar|gesamtsumme|gesamt brutto|summe brutto)/;
    // A total that says it is what is owed, which no "net" in it makes a
    // net amount ("Net Amt Due", "Net Amount Payable", "Net à payer").
    var DUE_WORDS = /(amount due|amt due|total due|balance due|payable|to pay|a payer|zu zahlen|zahlbetrag)/;
    // The headings of a table's columns beside a "Total" column.
    var COLUMN_HEADING_WORDS = /(^|[^a-z])(qty|quantity|price|desc|description|item|code|u\/p|unit|amount|amt)(?=[^a-z]|$)/g;
    // A count of things, not money ("*Total Qty: 4.00", "TOTAL QUANTITY").
    var QUANTITY_WORDS = /(^|[^a-z])(qty|quantity|menge|anzahl|count|pcs)([^a-z]|$)/;
    // A line about rounding the total to the coins in use ("Rounding Adj",
    // "Total After Rounding", "Rounding RM 182.00"; "Pounding" is how OCR
    // often reads it).
    var ROUNDING_WORDS = /(rounding|pounding|rounded|round off|gerundet|rundung|arrondi)/;
    // How the money was paid: a card, cash, a payment line.
    var PAYMENT_WORDS = /(visa|master|credit|debit|card|karte|cash|(^|[^a-z])bar([^a-z]|$)|payment|paid|gezahlt|tendered)/;
    // A total said to include the tax, which is the gross: "Total incl. GST
    // 17.45", "Total Sales (Inclusive of GST)", "Total (incl GST)", "Total
    // Incl. GST@6%" (but not "Total includes 6% GST 1.61", which states the
    // tax: see totalWithTax).
    var GROSS_WITH_TAX = /(total|summe|gesamt|betrag)[^0-9]{0,24}?(incl|inkl)/;
    var GROSS_WEAK = /(^|[^a-z])(summe|total|totale|gesamt|brutto|betrag|montant|importe)([^a-z]|$)/;
    var NET_WORDS = /(netto|nettobetrag|zwischensumme|subtotal|sub-total|sub total|net amount|total net|net total|(^|[^a-z])net([^a-z]|$)|total ht|imponibile|base imponible|excl|exkl|excluding|before tax|ohne mwst)/;
    // Money handed over and given back, which is never the total.
    var TENDERED_WORDS = /(gegeben|ruckgeld|wechselgeld|(^|[^a-z])bar([^a-z]|$)|cash|change|tendered|rounding adj)/;
    // A line that states the amount of the tax a total includes ("Total
    // includes 6% GST 1.61", "darin enthalten MwSt 1,90", "dont TVA incluse");
    // "inclusive" and "including" say what a total is made of instead.
    var INCLUDED_TAX = /(includes|included|enthalten|enthalt|inclus(?!ive)|(^|[^a-z])(darin|davon)([^a-z]|$))/;
    // A subtotal of one tax class ("Total 0% supplies: 11.10").
    var TAX_CLASS = /(\d\s?%|supplies|zero rated|zero-rated|exempt)/;
    var TAX_WORDS = /(mwst|mehrwertsteuer|(^|[^a-z])ust([^a-z]|$)|umsatzsteuer|(^|[^a-z])vat([^a-z]|$)|(^|[^a-z])tva([^a-z]|$)|(^|[^a-z])iva([^a-z]|$)|(^|[^a-z])btw([^a-z]|$)|(^|[^a-z])moms([^a-z]|$)|(^|[^a-z])gst([^a-z]|$)|(^|[^a-z])tax([^a-z]|$)|steuer)/;
    var TAX_ID_WORDS = /(ust-?id|ust\.-?id|ustid|vat id|vat no|vat reg|vat number|steuernummer|steuer-nr|st\.-?nr|tax id|tax no|uid|p\.? ?iva|partita|nif|cif|numero de tva|n° tva|tva intra)/;
    var INCLUDED_WORDS = /(inkl|incl|including|inclus|enthalten|included)/;
    var PAID_WORDS = /(gezahlt|paid|kartenzahlung|ec-karte|visa|mastercard)/;
    var INVOICE_DATE_WORDS = /(rechnungsdatum|invoice date|date of invoice|belegdatum|ausstellungsdatum|date de facture|data fattura|fecha de factura|fecha factura|datum|date|data|fecha|issued)/;
    var OTHER_DATE_WORDS = /(liefer|leistung|fallig|due|delivery|zahlbar|payable|(^|[^a-z])bis([^a-z]|$)|until|service|period|zeitraum|valid|gultig|geburt|order date|bestelldatum|auftragsdatum|shipping|versand|echeance|scadenza|vencimiento)/;
    var IDENTIFIER_WORDS = /(rechnungsnummer|rechnungs-nr\.?|rechnung nr\.?|rechnungsnr\.?|invoice number|invoice no\.?|invoice #|invoice nr\.?|facture n[°o]\.?|fattura n\.?|factura n[°ºo]\.?|belegnummer|beleg-nr\.?|beleg nr\.?|bon-nr\.?|bonnummer|receipt no\.?|receipt number|receipt #|quittungsnummer)/;
    var REVERSE_CHARGE = /(reverse charge|reverse-charge|steuerschuldnerschaft des leistungsempfangers|13b ustg|autoliquidation|inversione contabile|inversion del sujeto pasivo)/;

    // ------------------------------------------------------------ reading

    var IDENTIFIER_VALUE = /^[A-Za-z0-9][A-Za-z0-9\-\/._]{1,30}$/;

    // The identifier a label names: the first word after it on its line
    // that holds a digit (past fillers such as ":" or "No."), else, where a
    // form sets its labels above their values ("Rechnungs-Nr. Datum" over
    // "2024-117 11.03.2024"), the word of the next line below the label.
    function identifierOf(lines, lineIndex, label) {
        var line = lines[lineIndex];
        // The folded text keeps the text's positions.
        var labelEnd = label.index + label[0].length;
        var after = line.text.substring(labelEnd).split(/\s+/).filter(function (w) { return w.length; });
        var k = 0;
        while (k < after.length && !/[0-9]/.test(after[k]) && /^[:#.\-]*$|^(nr|no|number|nummer)\.?:?$/i.test(after[k]))
            ++k;
        if (k < after.length && /[0-9]/.test(after[k])) {
            var value = after[k].replace(/^[:#]+/, '').replace(/[.,;:]+$/, '');
            if (!IDENTIFIER_VALUE.test(value))
                return null;
            var at = line.text.indexOf(value, labelEnd);
            return {value: value, line: lineIndex, start: at, end: at + value.length};
        }
        var below = lines[lineIndex + 1];
        var labelBox = boxFor(line, label.index, labelEnd);
        if (!below || below.page !== line.page || !labelBox)
            return null;
        var best = null, bestOverlap = 0;
        below.spans.forEach(function (span) {
            var overlap = Math.min(span.box.x + span.box.w, labelBox.x + labelBox.w) - Math.max(span.box.x, labelBox.x);
            if (overlap > bestOverlap) {
                best = span;
                bestOverlap = overlap;
            }
        });
        if (!best)
            return null;
        var word = below.text.substring(best.start, best.end);
        if (!/[0-9]/.test(word) || !IDENTIFIER_VALUE.test(word))
            return null;
        return {value: word, line: lineIndex + 1, start: best.start, end: best.end};
    }

    function analyse(lines, preferMDY, fallbackCurrency, localeBlankGroups) {
        var result = {amounts: [], dates: [], ibans: [], vatIds: [], identifiers: []};
        var tag = function (kind, lineIndex) {
            return function (f) {
                f.line = lineIndex;
                f.kind = kind;
                result[kind].push(f);
            };
        };
        // Dates first, then the amounts of what is left, read with the
        // grouping the whole document shows.
        var amountTexts = lines.map(function (line, lineIndex) {
            var ibans = findIBANs(line);
            var vatIds = findVatIds(line, ibans);
            var masks = ibans.concat(vatIds).concat(contactNumberRanges(line.text));
            var visible = masked(line.text, masks);
            var dates = findDates(visible, fold(visible), preferMDY);
            ibans.forEach(tag('ibans', lineIndex));
            vatIds.forEach(tag('vatIds', lineIndex));
            dates.forEach(tag('dates', lineIndex));
            return masked(visible, dates);
        });
        var blankGroups = writesBlankGroups(amountTexts, localeBlankGroups, fallbackCurrency);
        lines.forEach(function (line, lineIndex) {
            var amounts = findAmounts(amountTexts[lineIndex], fallbackCurrency, blankGroups);
            var marked = amounts.length ? null : percentMarkedTotal(amountTexts[lineIndex]);
            if (marked) {
                // The "%" is a misread mark: it no longer names a rate.
                line.folded = line.folded.substring(0, marked) + ' ' + line.folded.substring(marked + 1);
                amounts = findAmounts(amountTexts[lineIndex].substring(0, marked) + ' '
                    + amountTexts[lineIndex].substring(marked + 1), fallbackCurrency, blankGroups);
            }
            amounts.forEach(tag('amounts', lineIndex));
            line.amounts = amounts;
            var label = IDENTIFIER_WORDS.exec(line.folded);
            var identifier = label ? identifierOf(lines, lineIndex, label) : null;
            if (identifier)
                result.identifiers.push(identifier);
        });
        return result;
    }

    // Whether a line's label is a total that says the tax is included in it
    // ("Total incl. GST", "TOTAL INCLUSIVE GST"): the gross, whatever rate it
    // names. Only a line that states the tax itself is a tax line.
    function totalWithTax(f) {
        return (GROSS_WITH_TAX.test(f) && !INCLUDED_TAX.test(f)) || zeroRateTotal(f);
    }

    // "Total Includes GST 0% 8.20": a tax of 0% has no amount, so the
    // amount beside it is the total that includes it.
    function zeroRateTotal(f) {
        return /(^|[^a-z])total/.test(f) && INCLUDED_TAX.test(f) && /(^|[^0-9.,])0(?:[.,]0+)?\s?%/.test(f)
            && !/[1-9]\d*(?:[.,]\d+)?\s?%/.test(f);
    }

    // What a line's label says about its amounts as the total: 4 the total
    // rounded for cash, which is what is paid, 3 the payable total, 2 a
    // plain total, 0 no total (a tax, a net, a subtotal of one
    // tax class, money tendered or given back).
    function grossScore(f) {
        var withTax = totalWithTax(f);
        var strong = GROSS_STRONG.test(f) || withTax;
        if (!strong && !GROSS_WEAK.test(f))
            return 0;
        if (QUANTITY_WORDS.test(f))
            return 0;
        if (TENDERED_WORDS.test(f))
            return 0;
        if (PAID_WORDS.test(f) && !strong)
            return 0;
        var tax = TAX_WORDS.test(f);
        if (tax && !withTax && (INCLUDED_TAX.test(f) || /\d\s?%/.test(f)))
            return 0;
        if (/(^|[^a-z])total/.test(f) && TAX_CLASS.test(f) && !GROSS_STRONG.test(f) && !withTax)
            return 0;
        // "Net Total Rounded (MYR)": rounded for cash, it is what is paid.
        if (/total rounded|rounded total|gerundet/.test(f))
            return 4;
        if (NET_WORDS.test(f) && !/brutto|gross/.test(f) && !DUE_WORDS.test(f))
            return 0;
        if (tax && !strong && !/brutto/.test(f))
            return 0;
        return strong ? 3 : 2;
    }

    function grossOf(lines) {
        var candidates = [];
        lines.forEach(function (line, index) {
            var score = grossScore(line.folded);
            if (!score)
                return;
            // A table's heading ("Qty Code&Desc Price Total") names a column;
            // the amounts below it are its rows.
            if (!line.amounts.length && (line.folded.match(COLUMN_HEADING_WORDS) || []).length >= 2)
                return;
            // A label whose amount OCR put on a line of its own below.
            var amounts = line.amounts;
            var next = index + 1;
            while (!amounts.length && next < lines.length && next <= index + 2) {
                var f = lines[next].folded;
                if (lines[next].page !== line.page || GROSS_STRONG.test(f) || NET_WORDS.test(f)
                    || TENDERED_WORDS.test(f) || TAX_WORDS.test(f))
                    break;
                amounts = lines[next].amounts;
                ++next;
            }
            if (!amounts.length)
                return;
            var pick = amounts[amounts.length - 1];
            candidates.push({amount: pick, score: score, line: index});
        });
        return candidates;
    }

    function netsOf(lines) {
        var nets = [];
        lines.forEach(function (line) {
            if (NET_WORDS.test(line.folded) && !TAX_WORDS.test(line.folded) && !DUE_WORDS.test(line.folded)
                && line.amounts.length)
                nets.push(line.amounts[line.amounts.length - 1]);
        });
        return nets;
    }

    function nearestRate(rate, rates) {
        var best = null;
        rates.forEach(function (r) {
            if (Math.abs(r - rate) <= 0.51 && (best === null || Math.abs(r - rate) < Math.abs(best - rate)))
                best = r;
        });
        return best;
    }

    function taxesOf(lines, rates, gross) {
        var taxes = [];
        lines.forEach(function (line) {
            var f = line.folded;
            if (!TAX_WORDS.test(f) || TAX_ID_WORDS.test(f) || GROSS_STRONG.test(f) || totalWithTax(f))
                return;
            var amounts = line.amounts.filter(function (a) { return a.value > 0; });
            if (!amounts.length)
                return;
            var rateMatch = /(\d{1,2}(?:[.,]\d{1,2})?)\s?%/.exec(line.text);
            var rate = rateMatch ? Number(rateMatch[1].replace(',', '.')) : null;
            var tax = null;
            if (rate !== null && amounts.length >= 2) {
                for (var i = 0; i < amounts.length && tax === null; ++i)
                    for (var j = 0; j < amounts.length && tax === null; ++j) {
                        if (i === j)
                            continue;
                        var base = amounts[i].value, t = amounts[j].value;
                        if (near(base * rate / 100, t, 0.015 + base * 0.0001) || near(base * rate / (100 + rate), t, 0.015 + base * 0.0001))
                            tax = t;
                    }
            }
            if (tax === null)
                tax = amounts[amounts.length - 1].value;
            if (rate === null && gross) {
                rates.forEach(function (r) {
                    if (rate === null && r > 0 && near(gross * r / (100 + r), tax, 0.015))
                        rate = r;
                });
            }
            if (rate === null || rate <= 0 || rate >= 100)
                return;
            var known = nearestRate(rate, rates);
            if (known !== null)
                rate = known;
            for (var k = 0; k < taxes.length; ++k)
                if (taxes[k][0] === rate)
                    return;
            taxes.push([rate, tax]);
        });
        return taxes;
    }

    function pickGross(candidates, nets, taxSum, lines) {
        if (!candidates.length)
            return null;
        if (taxSum > 0) {
            for (var n = 0; n < nets.length; ++n)
                for (var c = 0; c < candidates.length; ++c)
                    if (near(nets[n].value + taxSum, candidates[c].amount.value, 0.015))
                        return candidates[c].amount;
            // "5 Item(s) Total 20.00 / GST @ 6% 1.20 / Net Total 21.20": a
            // net total that is a total with the tax added is the gross.
            for (var t = 0; t < nets.length; ++t)
                for (var d = 0; d < candidates.length; ++d)
                    if (/total/.test(lines[nets[t].line].folded) && near(candidates[d].amount.value + taxSum, nets[t].value, 0.015))
                        return nets[t];
        }
        var best = null;
        candidates.forEach(function (c) {
            if (c.amount.value <= 0)
                return;
            if (!best || c.score > best.score || (c.score === best.score && c.amount.value > best.amount.value))
                best = c;
        });
        return best ? best.amount : null;
    }

    // The total as paid where the receipt rounds it to the coins in use:
    // after a rounding line below the total, the amount that differs from
    // it by a few cents and is a multiple of five cents, on a total, a
    // rounding or a payment line ("Rounding Adj 0.02 / Total RM 21.00",
    // "Rounding RM 182.00", "Total After Rounding 100.60", "Net Total :
    // 87.10", "VISA 68.00"). What the bank shows is the rounded amount.
    function roundedPayable(lines, gross) {
        if (!gross || typeof gross.line !== 'number')
            return gross;
        var rounding = -1;
        for (var i = gross.line; i < lines.length && i <= gross.line + 4 && rounding < 0; ++i)
            if (lines[i].page === lines[gross.line].page && ROUNDING_WORDS.test(lines[i].folded))
                rounding = i;
        if (rounding < 0)
            return gross;
        for (var j = rounding; j < lines.length && j <= rounding + 4; ++j) {
            var f = lines[j].folded;
            if (lines[j].page !== lines[gross.line].page || QUANTITY_WORDS.test(f) || /change|ruckgeld|wechselgeld/.test(f)
                || (TAX_WORDS.test(f) && !totalWithTax(f)))
                continue;
            if (!ROUNDING_WORDS.test(f) && !GROSS_STRONG.test(f) && !GROSS_WEAK.test(f) && !PAYMENT_WORDS.test(f))
                continue;
            var amounts = lines[j].amounts;
            for (var k = amounts.length - 1; k >= 0; --k) {
                var a = amounts[k];
                var cents = Math.round(a.value * 100);
                if (a.value > 0 && cents % 5 === 0 && a.value !== gross.value && near(a.value, gross.value, 0.1))
                    return a;
            }
        }
        return gross;
    }

    function dateOf(lines, dates) {
        var best = null;
        dates.forEach(function (d) {
            var f = lines[d.line].folded;
            var score = 1;
            if (OTHER_DATE_WORDS.test(f))
                score = 0;
            else if (INVOICE_DATE_WORDS.test(f))
                score = 2;
            if (!best || score > best.score)
                best = {score: score, value: d.value};
        });
        return best ? best.value : null;
    }

    // The currency most amounts are marked with, the total's counting
    // thrice; none when no amount carries a mark.
    function currencyOf(amounts, gross) {
        var counts = {};
        var add = function (code, weight) {
            if (code)
                counts[code] = (counts[code] || 0) + weight;
        };
        amounts.forEach(function (a) { add(a.currency, 1); });
        if (gross && gross.currency)
            add(gross.currency, 3);
        var best = null;
        Object.keys(counts).forEach(function (code) {
            if (!best || counts[code] > counts[best])
                best = code;
        });
        return best;
    }

    function foundItems(lines, analysis, withBoxes) {
        var items = [];
        var push = function (type, value, f) {
            var item = {type: type, value: value};
            if (withBoxes) {
                var box = boxFor(lines[f.line], f.start, f.end);
                if (!box)
                    return;
                item.box = box;
            }
            items.push(item);
        };
        analysis.amounts.forEach(function (f) { push('amount', f.value, f); });
        analysis.dates.forEach(function (f) { push('day', f.value, f); });
        analysis.ibans.forEach(function (f) { push('iban', f.value, f); });
        analysis.vatIds.forEach(function (f) { push('vatid', f.value, f); });
        analysis.identifiers.forEach(function (f) { push('identifier', f.value, f); });
        return items;
    }

    function parseJSON(text) {
        if (text && typeof text === 'object' && !Array.isArray(text))
            return text;
        try {
            var doc = JSON.parse(text);
            return doc && typeof doc === 'object' ? doc : null;
        } catch (e) {
            return null;
        }
    }

    function log(debug, message) {
        if (debug && typeof nativeLogInfo === 'function')
            nativeLogInfo(2, 'features', message);
    }

    function parseFeatures(json, config) {
        config = config || {};
        var doc = parseJSON(json);
        if (!doc)
            return {success: false};
        var rates = Array.isArray(config.taxRates) ? config.taxRates.filter(function (r) { return typeof r === 'number' && r > 0; }) : [];
        var maxPages = typeof config.maxPages === 'number' && config.maxPages > 0 ? config.maxPages : 3;
        var lines = documentLines(doc, maxPages);
        if (!lines.length)
            return {success: false};
        var analysis = analyse(lines, !!config.preferMDY,
            typeof config.currency === 'string' ? config.currency.toUpperCase() : null, !!config.blankGrouping);
        var info = {};
        var candidates = grossOf(lines);
        var provisional = pickGross(candidates, [], 0);
        var taxes = taxesOf(lines, rates, provisional ? provisional.value : null);
        var taxSum = round2(taxes.reduce(function (s, t) { return s + t[1]; }, 0));
        var nets = netsOf(lines);
        var gross = pickGross(candidates, nets, taxSum, lines);
        if (!gross && nets.length && taxSum > 0)
            gross = {value: round2(nets[nets.length - 1].value + taxSum), currency: null};
        if (!gross) {
            analysis.amounts.forEach(function (a) {
                if (TENDERED_WORDS.test(lines[a.line].folded))
                    return;
                if (a.value > 0 && (!gross || a.value > gross.value))
                    gross = a;
            });
        }
        gross = roundedPayable(lines, gross);
        if (gross && taxSum >= gross.value)
            taxes = [];
        if (gross)
            info.gross = gross.value;
        if (taxes.length) {
            info.tax = round2(taxes.reduce(function (s, t) { return s + t[1]; }, 0));
            info.taxes = taxes;
            if (taxes.length === 1)
                info.taxRate = taxes[0][0];
        }
        var day = dateOf(lines, analysis.dates);
        if (day)
            info.date = day;
        if (analysis.ibans.length)
            info.iban = analysis.ibans[0].value;
        if (analysis.identifiers.length)
            info.title = analysis.identifiers[0].value;
        var currency = currencyOf(analysis.amounts, gross);
        if (currency)
            info.currency = currency;
        var reverse = lines.some(function (l) { return REVERSE_CHARGE.test(l.folded); });
        if (reverse)
            info.reverseCharge = true;
        info.found = foundItems(lines, analysis, false);
        if (typeof doc.text === 'string')
            info.text = doc.text;
        log(config.debug, 'lines=' + lines.length + ' amounts=' + analysis.amounts.length);
        return {success: true, info: info};
    }

    function parseFound(json, options) {
        options = options || {};
        var doc = parseJSON(json);
        if (!doc)
            return {success: false};
        var lines = documentLines(doc, 0).filter(function (l) { return l.page >= 0; });
        var analysis = analyse(lines, !!options.preferMDY, null, !!options.blankGrouping);
        return {success: true, info: {found: foundItems(lines, analysis, true)}};
    }

    return {
        parseFeatures: parseFeatures,
        parseFound: parseFound,
        ibanChecksumValid: ibanChecksumValid,
        findAmounts: findAmounts
    };
})();

function hostParseFeatures(json, config) {
    return KF.parseFeatures(json, config);
}

function hostParseFound(json, options) {
    return KF.parseFound(json, options);
}

var swiftParseFeatures = hostParseFeatures;
var swiftParseFound = hostParseFound;
