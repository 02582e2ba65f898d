// js-einvoice: structured e-invoices read from PDF files and XML, and
// rendered as readable PDF files that carry their XML.
//
// Written for the engine the program embeds (ECMAScript 2016 without
// async functions, object spread, named groups, lookbehind, the "s" flag,
// atob/btoa or TextDecoder): plain functions, var, typed arrays.
//
// Entry points (globals; the first two arguments are resolve and reject):
//   hostAsyncParseZugferdPdfBin(resolve, reject, pdfHandle) ->
//     {info: {title, date, gross, tax, taxRate, taxes, currency, iban,
//             reverseCharge, creditNote, found, seller, buyer}} or {}
//     without an invoice; a party is {name, vatId, address, country}
//   hostAsyncParseEInvoiceXmlBin(resolve, reject, xmlHandle) ->
//     {info: ...} as above, or {} when the XML is no invoice
//   hostAsyncPdfFromXmlBin(resolve, reject, xmlHandle, language, sha256) ->
//     {pdfData: base64, info: {..., text}}; rejects XML that is no invoice
//   hostAsyncPdfFromJson(resolve, reject, invoice, language) -> {pdfData}
// with the aliases swiftAsyncParseZugferdPdfBin, swiftAsyncPdfFromXmlBin
// and swiftAsyncPdfFromJson.
//
// A data handle is {id, size, getChunk(offset, length) -> {data, offset,
// actualLength} | null, cleanup()}.

/* global nativeLogInfo */

var KE = (function () {
    'use strict';

    // Everything read from outside is bounded: the input, what one stream
    // may inflate to, and the nesting of XML elements and PDF objects.
    var MAX_INPUT = 100 * 1024 * 1024;
    var MAX_INFLATED = 16 * 1024 * 1024;
    var MAX_XML_DEPTH = 200;
    var MAX_PDF_DEPTH = 64;
    var CHUNK = 1024 * 1024;

    function logWarning(message) {
        if (typeof nativeLogInfo === 'function')
            nativeLogInfo(2, 'js-einvoice', message);
    }

    // ------------------------------------------------------------- bytes

    // The program's native conversions of bytes, where it offers them (the
    // engine's interpreter takes seconds for a loop over a few megabytes);
    // the loops below stand in elsewhere.
    var NATIVE = typeof __kelvaraNatives === 'object' && __kelvaraNatives
        && typeof __kelvaraNatives.base64Decode === 'function' ? __kelvaraNatives : null;

    // The bytes of a Uint8Array as the ArrayBuffer a native function takes.
    function bufferOf(bytes) {
        if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength)
            return bytes.buffer;
        return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    }

    var B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    var B64_INDEX = (function () {
        var table = new Int16Array(256);
        for (var i = 0; i < 256; i++)
            table[i] = -1;
        for (var j = 0; j < 64; j++)
            table[B64.charCodeAt(j)] = j;
        return table;
    })();

    function base64Decode(text) {
        if (NATIVE) {
            var decoded = new Uint8Array(NATIVE.base64Decode(String(text)));
            if (decoded.length === 0 && /[^=\s]/.test(text))
                throw new Error('invalid base64 text');
            return decoded;
        }
        var out = new Uint8Array(Math.floor(text.length * 3 / 4) + 3);
        var n = 0, acc = 0, bits = 0;
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c === 61) // '='
                break;
            var v = c < 256 ? B64_INDEX[c] : -1;
            if (v < 0) {
                if (c === 10 || c === 13 || c === 32 || c === 9)
                    continue;
                throw new Error('invalid base64 text');
            }
            acc = (acc << 6) | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out[n++] = (acc >> bits) & 0xff;
            }
        }
        return out.subarray(0, n);
    }

    function base64Encode(bytes) {
        if (NATIVE)
            return NATIVE.base64Encode(bufferOf(bytes));
        var parts = [];
        var line = '';
        for (var i = 0; i < bytes.length; i += 3) {
            var a = bytes[i], b = i + 1 < bytes.length ? bytes[i + 1] : 0, c = i + 2 < bytes.length ? bytes[i + 2] : 0;
            var t = (a << 16) | (b << 8) | c;
            line += B64.charAt((t >> 18) & 63) + B64.charAt((t >> 12) & 63)
                + (i + 1 < bytes.length ? B64.charAt((t >> 6) & 63) : '=')
                + (i + 2 < bytes.length ? B64.charAt(t & 63) : '=');
            if (line.length >= 4096) {
                parts.push(line);
                line = '';
            }
        }
        parts.push(line);
        return parts.join('');
    }

    function latin1(bytes, start, end) {
        start = start || 0;
        end = end === undefined ? bytes.length : end;
        if (NATIVE)
            return NATIVE.latin1(bufferOf(bytes.subarray(start, end)));
        // The engine's apply() takes no typed array: the codes go through a
        // plain one.
        var parts = [];
        for (var i = start; i < end; i += 8192) {
            var n = Math.min(end, i + 8192) - i;
            var codes = new Array(n);
            for (var j = 0; j < n; j++)
                codes[j] = bytes[i + j];
            parts.push(String.fromCharCode.apply(null, codes));
        }
        return parts.join('');
    }

    function latin1Bytes(text) {
        if (NATIVE)
            return new Uint8Array(NATIVE.latin1Bytes(text));
        var out = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++)
            out[i] = text.charCodeAt(i) & 0xff;
        return out;
    }

    function utf8Decode(bytes) {
        if (NATIVE)
            return NATIVE.utf8Decode(bufferOf(bytes));
        var parts = [];
        var chars = [];
        var i = 0;
        if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf)
            i = 3;
        while (i < bytes.length) {
            var c = bytes[i++];
            var cp;
            if (c < 0x80) {
                cp = c;
            } else if (c >= 0xc2 && c < 0xe0 && i < bytes.length) {
                cp = ((c & 0x1f) << 6) | (bytes[i++] & 0x3f);
            } else if (c >= 0xe0 && c < 0xf0 && i + 1 < bytes.length) {
                cp = ((c & 0x0f) << 12) | ((bytes[i] & 0x3f) << 6) | (bytes[i + 1] & 0x3f);
                i += 2;
            } else if (c >= 0xf0 && c < 0xf5 && i + 2 < bytes.length) {
                cp = ((c & 0x07) << 18) | ((bytes[i] & 0x3f) << 12) | ((bytes[i + 1] & 0x3f) << 6) | (bytes[i + 2] & 0x3f);
                i += 3;
            } else {
                cp = 0xfffd;
            }
            if (cp > 0xffff) {
                cp -= 0x10000;
                chars.push(0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff));
            } else {
                chars.push(cp);
            }
            if (chars.length >= 8192) {
                parts.push(String.fromCharCode.apply(null, chars));
                chars = [];
            }
        }
        parts.push(String.fromCharCode.apply(null, chars));
        return parts.join('');
    }

    // The bytes behind a data handle, read in chunks; the handle is
    // released in any case.
    function readHandle(handle) {
        try {
            if (!handle || typeof handle.getChunk !== 'function')
                throw new Error('no data handle');
            var size = Number(handle.size);
            if (!(size > 0))
                throw new Error('no data');
            if (size > MAX_INPUT)
                throw new Error('data too large: ' + size + ' bytes');
            var out = new Uint8Array(size);
            var offset = 0;
            while (offset < size) {
                var chunk = handle.getChunk(offset, Math.min(CHUNK, size - offset));
                if (!chunk || typeof chunk.data !== 'string')
                    throw new Error('data could not be read at ' + offset);
                var part = base64Decode(chunk.data);
                if (part.length === 0 || offset + part.length > size)
                    throw new Error('data chunk of the wrong size at ' + offset);
                out.set(part, offset);
                offset += part.length;
            }
            return out;
        } finally {
            if (handle && typeof handle.cleanup === 'function')
                handle.cleanup();
        }
    }

    // ----------------------------------------------------------- inflate

    var LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
    var LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
    var DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
    var DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
    var CODE_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

    function huffman(lengths, start, n) {
        var count = new Uint16Array(16);
        var symbol = new Uint16Array(n);
        var offs = new Uint16Array(16);
        for (var i = 0; i < n; i++)
            count[lengths[start + i]]++;
        count[0] = 0;
        for (var len = 1; len < 15; len++)
            offs[len + 1] = offs[len] + count[len];
        for (var s = 0; s < n; s++) {
            if (lengths[start + s] !== 0)
                symbol[offs[lengths[start + s]]++] = s;
        }
        return {count: count, symbol: symbol};
    }

    // Inflates a zlib or raw deflate stream; more than `limit` bytes of
    // output is an error, so a small bomb cannot take the memory.
    function inflate(data, limit) {
        var pos = 0;
        if (data.length >= 2 && (data[0] & 0x0f) === 8 && ((data[0] << 8) | data[1]) % 31 === 0)
            pos = 2;
        var bitBuf = 0, bitCount = 0;
        var out = new Uint8Array(Math.min(limit, Math.max(4096, data.length * 4)));
        var outLen = 0;

        function ensure(extra) {
            if (outLen + extra <= out.length)
                return;
            if (outLen + extra > limit)
                throw new Error('inflated data exceeds ' + limit + ' bytes');
            var grown = new Uint8Array(Math.min(limit, Math.max(out.length * 2, outLen + extra)));
            grown.set(out.subarray(0, outLen));
            out = grown;
        }
        function bits(n) {
            while (bitCount < n) {
                if (pos >= data.length)
                    throw new Error('deflate data ends early');
                bitBuf |= data[pos++] << bitCount;
                bitCount += 8;
            }
            var v = bitBuf & ((1 << n) - 1);
            bitBuf >>>= n;
            bitCount -= n;
            return v;
        }
        function decode(h) {
            var code = 0, first = 0, index = 0;
            for (var len = 1; len <= 15; len++) {
                code |= bits(1);
                var count = h.count[len];
                if (code - count < first)
                    return h.symbol[index + (code - first)];
                index += count;
                first += count;
                first <<= 1;
                code <<= 1;
            }
            throw new Error('invalid deflate code');
        }
        function codes(lit, dist) {
            for (;;) {
                var sym = decode(lit);
                if (sym < 256) {
                    ensure(1);
                    out[outLen++] = sym;
                } else if (sym === 256) {
                    return;
                } else {
                    sym -= 257;
                    if (sym >= 29)
                        throw new Error('invalid deflate length');
                    var len = LENGTH_BASE[sym] + bits(LENGTH_EXTRA[sym]);
                    var ds = decode(dist);
                    if (ds >= 30)
                        throw new Error('invalid deflate distance');
                    var d = DIST_BASE[ds] + bits(DIST_EXTRA[ds]);
                    if (d > outLen)
                        throw new Error('deflate distance too far back');
                    ensure(len);
                    for (var k = 0; k < len; k++, outLen++)
                        out[outLen] = out[outLen - d];
                }
            }
        }
        var fixedLit = null, fixedDist = null;
        var last;
        do {
            last = bits(1);
            var type = bits(2);
            if (type === 0) {
                bitBuf = 0;
                bitCount = 0;
                if (pos + 4 > data.length)
                    throw new Error('deflate data ends early');
                var len = data[pos] | (data[pos + 1] << 8);
                var nlen = data[pos + 2] | (data[pos + 3] << 8);
                pos += 4;
                if (len !== (~nlen & 0xffff))
                    throw new Error('invalid stored block');
                if (pos + len > data.length)
                    throw new Error('deflate data ends early');
                ensure(len);
                out.set(data.subarray(pos, pos + len), outLen);
                outLen += len;
                pos += len;
            } else if (type === 1) {
                if (!fixedLit) {
                    var l = new Uint8Array(288 + 30);
                    var i;
                    for (i = 0; i < 144; i++) l[i] = 8;
                    for (; i < 256; i++) l[i] = 9;
                    for (; i < 280; i++) l[i] = 7;
                    for (; i < 288; i++) l[i] = 8;
                    for (; i < 318; i++) l[i] = 5;
                    fixedLit = huffman(l, 0, 288);
                    fixedDist = huffman(l, 288, 30);
                }
                codes(fixedLit, fixedDist);
            } else if (type === 2) {
                var nlit = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
                if (nlit > 286 || ndist > 30)
                    throw new Error('invalid deflate table');
                var lengths = new Uint8Array(320);
                for (var c = 0; c < ncode; c++)
                    lengths[CODE_ORDER[c]] = bits(3);
                var lencode = huffman(lengths, 0, 19);
                var all = new Uint8Array(nlit + ndist);
                var idx = 0;
                while (idx < nlit + ndist) {
                    var sym = decode(lencode);
                    if (sym < 16) {
                        all[idx++] = sym;
                    } else {
                        var rep = 0, value = 0;
                        if (sym === 16) {
                            if (idx === 0)
                                throw new Error('invalid deflate repeat');
                            value = all[idx - 1];
                            rep = 3 + bits(2);
                        } else if (sym === 17) {
                            rep = 3 + bits(3);
                        } else {
                            rep = 11 + bits(7);
                        }
                        if (idx + rep > nlit + ndist)
                            throw new Error('invalid deflate repeat');
                        while (rep--)
                            all[idx++] = value;
                    }
                }
                codes(huffman(all, 0, nlit), huffman(all, nlit, ndist));
            } else {
                throw new Error('invalid deflate block');
            }
        } while (!last);
        return out.subarray(0, outLen);
    }

    // --------------------------------------------------------------- XML

    var ENTITIES = {amp: '&', lt: '<', gt: '>', quot: '"', apos: '\''};

    function decodeEntities(text) {
        if (text.indexOf('&') < 0)
            return text;
        return text.replace(/&([^;&<]*);?/g, function (all, name) {
            if (all.charAt(all.length - 1) !== ';')
                throw new Error('unterminated character reference');
            if (ENTITIES.hasOwnProperty(name))
                return ENTITIES[name];
            var code = NaN;
            if (/^#x[0-9a-fA-F]{1,6}$/.test(name))
                code = parseInt(name.slice(2), 16);
            else if (/^#[0-9]{1,7}$/.test(name))
                code = parseInt(name.slice(1), 10);
            if (!(code >= 1 && code <= 0x10ffff) || (code >= 0xd800 && code <= 0xdfff))
                throw new Error('entity references are not resolved: &' + name + ';');
            return String.fromCodePoint(code);
        });
    }

    function isNameChar(c) {
        return !(c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '>' || c === '/' || c === '=' || c === '');
    }

    function localName(name) {
        var colon = name.indexOf(':');
        return colon < 0 ? name : name.slice(colon + 1);
    }

    // A start tag: name, attributes (each quoted, without "<") and the "/"
    // of an empty element.
    var START_TAG = /<([^\s>\/=]+)((?:\s+[^\s>\/=]+\s*=\s*(?:"[^"<]*"|'[^'<]*'))*)\s*(\/?)>/g;
    var ATTRIBUTE = /([^\s>\/=]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;

    // A small non-validating XML reader: elements, attributes, text and
    // CDATA. Declarations of document types are refused, so no entity is
    // ever defined or expanded; nesting deeper than MAX_XML_DEPTH is an
    // error.
    function parseXml(text) {
        var pos = 0, n = text.length;
        if (text.charCodeAt(0) === 0xfeff)
            pos = 1;
        var root = null;
        var stack = [];
        function fail(message) {
            throw new Error('XML: ' + message + ' at ' + pos);
        }
        function addText(t) {
            if (stack.length)
                stack[stack.length - 1].text += t;
            else if (/\S/.test(t))
                fail('text outside the root element');
        }
        while (pos < n) {
            var lt = text.indexOf('<', pos);
            if (lt < 0) {
                addText(text.slice(pos));
                break;
            }
            if (lt > pos)
                addText(decodeEntities(text.slice(pos, lt)));
            pos = lt;
            var end;
            if (text.startsWith('<?', pos)) {
                end = text.indexOf('?>', pos + 2);
                if (end < 0)
                    fail('unterminated processing instruction');
                pos = end + 2;
            } else if (text.startsWith('<!--', pos)) {
                end = text.indexOf('-->', pos + 4);
                if (end < 0)
                    fail('unterminated comment');
                pos = end + 3;
            } else if (text.startsWith('<![CDATA[', pos)) {
                end = text.indexOf(']]>', pos + 9);
                if (end < 0)
                    fail('unterminated CDATA section');
                if (!stack.length)
                    fail('CDATA outside the root element');
                stack[stack.length - 1].text += text.slice(pos + 9, end);
                pos = end + 3;
            } else if (text.startsWith('<!', pos)) {
                fail('document type declarations are not read');
            } else if (text.startsWith('</', pos)) {
                end = text.indexOf('>', pos);
                if (end < 0)
                    fail('unterminated end tag');
                var closing = text.slice(pos + 2, end).trim();
                var open = stack.pop();
                if (!open || open.name !== closing)
                    fail('mismatched end tag ' + closing);
                pos = end + 1;
            } else {
                var node, selfClosing = false;
                // A well-formed start tag is matched whole by the engine's
                // regular expressions; the loop below reads (and names the
                // fault of) any other.
                START_TAG.lastIndex = pos;
                var tag = START_TAG.exec(text);
                if (tag && tag.index === pos) {
                    node = {name: tag[1], local: localName(tag[1]), attrs: {}, children: [], text: ''};
                    ATTRIBUTE.lastIndex = 0;
                    var attribute;
                    while ((attribute = ATTRIBUTE.exec(tag[2])) !== null) {
                        var quoted = attribute[2] !== undefined ? attribute[2] : attribute[3];
                        node.attrs[localName(attribute[1])] = decodeEntities(quoted);
                    }
                    selfClosing = tag[3] === '/';
                    pos = START_TAG.lastIndex;
                    if (stack.length) {
                        stack[stack.length - 1].children.push(node);
                    } else {
                        if (root)
                            fail('a second root element');
                        root = node;
                    }
                    if (!selfClosing) {
                        if (stack.length >= MAX_XML_DEPTH)
                            fail('elements nested too deeply');
                        stack.push(node);
                    }
                    continue;
                }
                pos++;
                var start = pos;
                while (pos < n && isNameChar(text.charAt(pos)))
                    pos++;
                var name = text.slice(start, pos);
                if (!name)
                    fail('element without a name');
                node = {name: name, local: localName(name), attrs: {}, children: [], text: ''};
                for (;;) {
                    while (pos < n && /\s/.test(text.charAt(pos)))
                        pos++;
                    if (pos >= n)
                        fail('unterminated start tag');
                    var ch = text.charAt(pos);
                    if (ch === '>') {
                        pos++;
                        break;
                    }
                    if (ch === '/' && text.charAt(pos + 1) === '>') {
                        pos += 2;
                        selfClosing = true;
                        break;
                    }
                    var aStart = pos;
                    while (pos < n && isNameChar(text.charAt(pos)))
                        pos++;
                    var aName = text.slice(aStart, pos);
                    while (pos < n && /\s/.test(text.charAt(pos)))
                        pos++;
                    if (!aName || text.charAt(pos) !== '=')
                        fail('malformed attribute');
                    pos++;
                    while (pos < n && /\s/.test(text.charAt(pos)))
                        pos++;
                    var quote = text.charAt(pos);
                    if (quote !== '"' && quote !== '\'')
                        fail('unquoted attribute');
                    var aEnd = text.indexOf(quote, pos + 1);
                    if (aEnd < 0)
                        fail('unterminated attribute');
                    var value = text.slice(pos + 1, aEnd);
                    if (value.indexOf('<') >= 0)
                        fail('"<" in an attribute');
                    node.attrs[localName(aName)] = decodeEntities(value);
                    pos = aEnd + 1;
                }
                if (stack.length) {
                    stack[stack.length - 1].children.push(node);
                } else {
                    if (root)
                        fail('a second root element');
                    root = node;
                }
                if (!selfClosing) {
                    if (stack.length >= MAX_XML_DEPTH)
                        fail('elements nested too deeply');
                    stack.push(node);
                }
            }
        }
        if (stack.length)
            fail('unclosed element ' + stack[stack.length - 1].name);
        if (!root)
            fail('no root element');
        return root;
    }

    function xmlText(bytes) {
        var head = latin1(bytes, 0, Math.min(bytes.length, 200));
        var declared = /^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["']/.exec(head.replace(/^\u00ef\u00bb\u00bf/, ''));
        if (declared && /^(iso-?8859-?1|latin-?1|windows-1252)$/i.test(declared[1]))
            return latin1(bytes);
        return utf8Decode(bytes);
    }

    // Path helpers over local names; a segment may name alternatives with
    // "|" (the two generations of the cross-industry syntax).
    function kids(node, name) {
        if (!node)
            return [];
        var names = name.split('|');
        return node.children.filter(function (c) { return names.indexOf(c.local) >= 0; });
    }

    function all(node, path) {
        var nodes = node ? [node] : [];
        path.split('/').forEach(function (segment) {
            // Appended in place: a new array per node would copy the
            // results over and over, quadratic in a long invoice.
            var next = [];
            nodes.forEach(function (n) {
                var found = kids(n, segment);
                for (var i = 0; i < found.length; i++)
                    next.push(found[i]);
            });
            nodes = next;
        });
        return nodes;
    }

    function one(node, path) {
        return all(node, path)[0] || null;
    }

    function text(node, path) {
        var found = path ? one(node, path) : node;
        return found ? found.text.replace(/\s+/g, ' ').trim() : '';
    }

    function number(node, path) {
        var t = text(node, path);
        if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t))
            return undefined;
        return parseFloat(t);
    }

    function dayNumber(t) {
        var digits = /^(\d{4})-?(\d{2})-?(\d{2})/.exec(t || '');
        if (!digits)
            return undefined;
        var month = +digits[2], day = +digits[3];
        if (month < 1 || month > 12 || day < 1 || day > 31)
            return undefined;
        return (+digits[1]) * 10000 + month * 100 + day;
    }

    // ------------------------------------------------- invoice from XML

    function crossIndustryParty(node) {
        if (!node)
            return null;
        var party = {
            name: text(node, 'Name'),
            street: [text(node, 'PostalTradeAddress/LineOne'), text(node, 'PostalTradeAddress/LineTwo')].filter(Boolean).join(', '),
            zip: text(node, 'PostalTradeAddress/PostcodeCode'),
            city: text(node, 'PostalTradeAddress/CityName'),
            country: text(node, 'PostalTradeAddress/CountryID'),
            vatId: '',
            taxId: ''
        };
        all(node, 'SpecifiedTaxRegistration/ID').forEach(function (id) {
            var scheme = (id.attrs.schemeID || '').toUpperCase();
            if (scheme === 'VA' && !party.vatId)
                party.vatId = text(id);
            else if (scheme === 'FC' && !party.taxId)
                party.taxId = text(id);
        });
        return party;
    }

    function amountInCurrency(nodes, currency) {
        var chosen = null;
        nodes.forEach(function (n) {
            var id = n.attrs.currencyID;
            if (!chosen || (currency && id === currency && chosen.attrs.currencyID !== currency))
                chosen = n;
        });
        return chosen ? number(chosen) : undefined;
    }

    function readCrossIndustry(root) {
        var first = root.local === 'CrossIndustryDocument';
        var doc = one(root, 'ExchangedDocument|HeaderExchangedDocument');
        var tx = one(root, 'SupplyChainTradeTransaction|SpecifiedSupplyChainTradeTransaction');
        if (!doc || !tx)
            throw new Error('the cross-industry invoice lacks its document or transaction');
        var agreement = one(tx, 'ApplicableHeaderTradeAgreement|ApplicableSupplyChainTradeAgreement');
        var delivery = one(tx, 'ApplicableHeaderTradeDelivery|ApplicableSupplyChainTradeDelivery');
        var settlement = one(tx, 'ApplicableHeaderTradeSettlement|ApplicableSupplyChainTradeSettlement');
        var sums = one(settlement, 'SpecifiedTradeSettlementHeaderMonetarySummation|SpecifiedTradeSettlementMonetarySummation');
        var currency = text(settlement, 'InvoiceCurrencyCode');
        var typeCode = text(doc, 'TypeCode');
        var inv = {
            syntax: first ? 'ZUGFeRD 1' : 'CII',
            typeCode: typeCode,
            creditNote: typeCode === '381',
            number: text(doc, 'ID'),
            issueDate: dayNumber(text(doc, 'IssueDateTime/DateTimeString')),
            notes: all(doc, 'IncludedNote/Content').map(function (n) { return text(n); }).filter(Boolean),
            buyerReference: text(agreement, 'BuyerReference'),
            seller: crossIndustryParty(one(agreement, 'SellerTradeParty')),
            buyer: crossIndustryParty(one(agreement, 'BuyerTradeParty')),
            deliveryDate: dayNumber(text(delivery, 'ActualDeliverySupplyChainEvent/OccurrenceDateTime/DateTimeString')),
            currency: currency,
            iban: '',
            bic: '',
            accountName: '',
            paymentTerms: all(settlement, 'SpecifiedTradePaymentTerms/Description').map(function (n) { return text(n); }).filter(Boolean).join(' '),
            dueDate: dayNumber(text(settlement, 'SpecifiedTradePaymentTerms/DueDateDateTime/DateTimeString')),
            lines: [],
            vat: [],
            allowances: [],
            lineTotal: number(sums, 'LineTotalAmount'),
            taxBasis: number(sums, 'TaxBasisTotalAmount'),
            taxTotal: amountInCurrency(kids(sums, 'TaxTotalAmount'), currency),
            grand: amountInCurrency(kids(sums, 'GrandTotalAmount'), currency),
            prepaid: number(sums, 'TotalPrepaidAmount'),
            due: number(sums, 'DuePayableAmount')
        };
        kids(settlement, 'SpecifiedTradeSettlementPaymentMeans').forEach(function (means) {
            var iban = text(means, 'PayeePartyCreditorFinancialAccount/IBANID');
            if (iban && !inv.iban) {
                inv.iban = iban.replace(/\s+/g, '').toUpperCase();
                inv.accountName = text(means, 'PayeePartyCreditorFinancialAccount/AccountName');
                inv.bic = text(means, 'PayeeSpecifiedCreditorFinancialInstitution/BICID');
            }
        });
        kids(settlement, 'ApplicableTradeTax').forEach(function (tax) {
            inv.vat.push({
                category: text(tax, 'CategoryCode'),
                rate: number(tax, 'RateApplicablePercent|ApplicablePercent'),
                basis: number(tax, 'BasisAmount'),
                amount: number(tax, 'CalculatedAmount'),
                reason: text(tax, 'ExemptionReason')
            });
        });
        kids(settlement, 'SpecifiedTradeAllowanceCharge').forEach(function (ac) {
            var charge = text(ac, 'ChargeIndicator/Indicator') === 'true';
            inv.allowances.push({charge: charge, reason: text(ac, 'Reason'), amount: number(ac, 'ActualAmount')});
        });
        kids(tx, 'IncludedSupplyChainTradeLineItem').forEach(function (item) {
            var lineAgreement = one(item, 'SpecifiedLineTradeAgreement|SpecifiedSupplyChainTradeAgreement');
            var lineDelivery = one(item, 'SpecifiedLineTradeDelivery|SpecifiedSupplyChainTradeDelivery');
            var lineSettlement = one(item, 'SpecifiedLineTradeSettlement|SpecifiedSupplyChainTradeSettlement');
            var quantity = one(lineDelivery, 'BilledQuantity');
            inv.lines.push({
                id: text(item, 'AssociatedDocumentLineDocument/LineID'),
                name: text(item, 'SpecifiedTradeProduct/Name'),
                quantity: quantity ? number(quantity) : undefined,
                unit: quantity ? (quantity.attrs.unitCode || '') : '',
                price: number(lineAgreement, 'NetPriceProductTradePrice/ChargeAmount'),
                rate: number(lineSettlement, 'ApplicableTradeTax/RateApplicablePercent|ApplicablePercent'),
                net: number(lineSettlement, 'SpecifiedTradeSettlementLineMonetarySummation|SpecifiedTradeSettlementMonetarySummation/LineTotalAmount')
            });
        });
        return inv;
    }

    function ublParty(node) {
        var party = one(node, 'Party');
        if (!party)
            return null;
        var result = {
            name: text(party, 'PartyName/Name') || text(party, 'PartyLegalEntity/RegistrationName'),
            street: [text(party, 'PostalAddress/StreetName'), text(party, 'PostalAddress/AdditionalStreetName')].filter(Boolean).join(', '),
            zip: text(party, 'PostalAddress/PostalZone'),
            city: text(party, 'PostalAddress/CityName'),
            country: text(party, 'PostalAddress/Country/IdentificationCode'),
            vatId: '',
            taxId: ''
        };
        kids(party, 'PartyTaxScheme').forEach(function (scheme) {
            var id = text(scheme, 'CompanyID');
            if (text(scheme, 'TaxScheme/ID').toUpperCase() === 'VAT') {
                if (!result.vatId)
                    result.vatId = id;
            } else if (!result.taxId) {
                result.taxId = id;
            }
        });
        return result;
    }

    function readUBL(root) {
        var credit = root.local === 'CreditNote';
        var currency = text(root, 'DocumentCurrencyCode');
        var typeCode = text(root, credit ? 'CreditNoteTypeCode' : 'InvoiceTypeCode');
        var totals = one(root, 'LegalMonetaryTotal');
        var inv = {
            syntax: 'UBL',
            typeCode: typeCode,
            creditNote: credit || typeCode === '381',
            number: text(root, 'ID'),
            issueDate: dayNumber(text(root, 'IssueDate')),
            notes: kids(root, 'Note').map(function (n) { return text(n); }).filter(Boolean),
            buyerReference: text(root, 'BuyerReference'),
            seller: ublParty(one(root, 'AccountingSupplierParty')),
            buyer: ublParty(one(root, 'AccountingCustomerParty')),
            deliveryDate: dayNumber(text(root, 'Delivery/ActualDeliveryDate')),
            currency: currency,
            iban: '',
            bic: '',
            accountName: '',
            paymentTerms: all(root, 'PaymentTerms/Note').map(function (n) { return text(n); }).filter(Boolean).join(' '),
            dueDate: dayNumber(text(root, 'DueDate') || text(root, 'PaymentMeans/PaymentDueDate')),
            lines: [],
            vat: [],
            allowances: [],
            lineTotal: number(totals, 'LineExtensionAmount'),
            taxBasis: number(totals, 'TaxExclusiveAmount'),
            taxTotal: undefined,
            grand: number(totals, 'TaxInclusiveAmount'),
            prepaid: number(totals, 'PrepaidAmount'),
            due: number(totals, 'PayableAmount')
        };
        kids(root, 'PaymentMeans').forEach(function (means) {
            var iban = text(means, 'PayeeFinancialAccount/ID');
            if (iban && !inv.iban) {
                inv.iban = iban.replace(/\s+/g, '').toUpperCase();
                inv.accountName = text(means, 'PayeeFinancialAccount/Name');
                inv.bic = text(means, 'PayeeFinancialAccount/FinancialInstitutionBranch/ID');
            }
        });
        var taxTotals = kids(root, 'TaxTotal');
        inv.taxTotal = amountInCurrency(taxTotals.map(function (t) { return one(t, 'TaxAmount'); }).filter(Boolean), currency);
        taxTotals.forEach(function (total) {
            kids(total, 'TaxSubtotal').forEach(function (sub) {
                inv.vat.push({
                    category: text(sub, 'TaxCategory/ID'),
                    rate: number(sub, 'TaxCategory/Percent'),
                    basis: number(sub, 'TaxableAmount'),
                    amount: number(sub, 'TaxAmount'),
                    reason: text(sub, 'TaxCategory/TaxExemptionReason')
                });
            });
        });
        kids(root, 'AllowanceCharge').forEach(function (ac) {
            inv.allowances.push({charge: text(ac, 'ChargeIndicator') === 'true', reason: text(ac, 'AllowanceChargeReason'), amount: number(ac, 'Amount')});
        });
        kids(root, credit ? 'CreditNoteLine' : 'InvoiceLine').forEach(function (line) {
            var quantity = one(line, credit ? 'CreditedQuantity' : 'InvoicedQuantity');
            inv.lines.push({
                id: text(line, 'ID'),
                name: text(line, 'Item/Name'),
                quantity: quantity ? number(quantity) : undefined,
                unit: quantity ? (quantity.attrs.unitCode || '') : '',
                price: number(line, 'Price/PriceAmount'),
                rate: number(line, 'Item/ClassifiedTaxCategory/Percent'),
                net: number(line, 'LineExtensionAmount')
            });
        });
        return inv;
    }

    // The invoice an XML document holds, or null when its root is no
    // invoice this reader knows.
    function invoiceFromXml(bytes) {
        var root = parseXml(xmlText(bytes));
        var inv = null;
        if (root.local === 'CrossIndustryInvoice' || root.local === 'CrossIndustryDocument')
            inv = readCrossIndustry(root);
        else if (root.local === 'Invoice' || root.local === 'CreditNote')
            inv = readUBL(root);
        // Every invoice has a number and an amount; a document with the
        // right root but neither is something else.
        if (!inv || !inv.number || (inv.grand === undefined && inv.due === undefined))
            return null;
        return inv;
    }

    // The found values of an invoice, in the keys the program reads.
    function infoOf(inv) {
        var info = {};
        if (inv.number)
            info.title = inv.number;
        if (inv.issueDate)
            info.date = inv.issueDate;
        if (inv.grand !== undefined)
            info.gross = inv.grand;
        if (inv.taxTotal !== undefined)
            info.tax = inv.taxTotal;
        var taxes = [];
        var rates = [];
        inv.vat.forEach(function (v) {
            if (v.rate !== undefined && v.amount !== undefined && v.rate > 0) {
                taxes.push([v.rate, v.amount]);
                if (rates.indexOf(v.rate) < 0)
                    rates.push(v.rate);
            }
        });
        if (taxes.length)
            info.taxes = taxes;
        if (rates.length === 1)
            info.taxRate = rates[0];
        if (inv.currency)
            info.currency = inv.currency.toUpperCase();
        if (inv.iban)
            info.iban = inv.iban;
        info.reverseCharge = inv.vat.some(function (v) { return v.category === 'AE'; });
        info.creditNote = !!inv.creditNote;
        var found = [];
        if (inv.seller && inv.seller.vatId)
            found.push({type: 'vatid', value: inv.seller.vatId.replace(/\s+/g, '').toUpperCase()});
        if (inv.iban)
            found.push({type: 'iban', value: inv.iban});
        info.found = found;
        var seller = partyInfo(inv.seller);
        if (seller)
            info.seller = seller;
        var buyer = partyInfo(inv.buyer);
        if (buyer)
            info.buyer = buyer;
        return info;
    }

    // A party as the program's contacts hold it: {name, vatId, address,
    // country}, the texts it lacks left out; nothing without a name.
    function partyInfo(party) {
        if (!party || !party.name)
            return null;
        var result = {name: party.name};
        if (party.vatId)
            result.vatId = party.vatId.replace(/\s+/g, '').toUpperCase();
        var place = [party.zip, party.city].filter(Boolean).join(' ');
        var address = [party.street, place].filter(Boolean).join(', ');
        if (address)
            result.address = address;
        if (party.country)
            result.country = party.country.toUpperCase();
        return result;
    }

    // --------------------------------------------------------- PDF reader

    function isWhite(c) {
        return c === 32 || c === 10 || c === 13 || c === 9 || c === 12 || c === 0;
    }

    function isDelimiter(c) {
        return c === 40 || c === 41 || c === 60 || c === 62 || c === 91 || c === 93 || c === 123 || c === 125 || c === 47 || c === 37;
    }

    function Ref(num, gen) {
        this.num = num;
        this.gen = gen;
    }

    // Reads PDF objects out of a latin-1 string; every value is bounded by
    // the text and its nesting by MAX_PDF_DEPTH.
    function PdfLexer(s, pos) {
        this.s = s;
        this.pos = pos || 0;
    }

    PdfLexer.prototype.skip = function () {
        var s = this.s;
        for (;;) {
            while (this.pos < s.length && isWhite(s.charCodeAt(this.pos)))
                this.pos++;
            if (s.charCodeAt(this.pos) === 37) { // '%'
                while (this.pos < s.length && s.charCodeAt(this.pos) !== 10 && s.charCodeAt(this.pos) !== 13)
                    this.pos++;
            } else {
                return;
            }
        }
    };

    PdfLexer.prototype.word = function () {
        var start = this.pos, s = this.s;
        while (this.pos < s.length && !isWhite(s.charCodeAt(this.pos)) && !isDelimiter(s.charCodeAt(this.pos)))
            this.pos++;
        return s.slice(start, this.pos);
    };

    PdfLexer.prototype.value = function (depth) {
        if (depth > MAX_PDF_DEPTH)
            throw new Error('PDF objects nested too deeply');
        this.skip();
        var s = this.s;
        if (this.pos >= s.length)
            throw new Error('PDF object ends early');
        var c = s.charAt(this.pos);
        if (c === '<' && s.charAt(this.pos + 1) === '<') {
            this.pos += 2;
            var dict = {};
            for (;;) {
                this.skip();
                if (this.pos >= s.length)
                    throw new Error('unterminated dictionary');
                if (s.charAt(this.pos) === '>' && s.charAt(this.pos + 1) === '>') {
                    this.pos += 2;
                    return dict;
                }
                var key = this.value(depth + 1);
                if (typeof key !== 'object' || key === null || key.name === undefined)
                    throw new Error('dictionary key is no name');
                dict[key.name] = this.value(depth + 1);
            }
        }
        if (c === '[') {
            this.pos++;
            var array = [];
            for (;;) {
                this.skip();
                if (this.pos >= s.length)
                    throw new Error('unterminated array');
                if (s.charAt(this.pos) === ']') {
                    this.pos++;
                    return array;
                }
                array.push(this.value(depth + 1));
            }
        }
        if (c === '/') {
            this.pos++;
            var raw = this.word();
            return {name: raw.replace(/#([0-9a-fA-F]{2})/g, function (m, h) { return String.fromCharCode(parseInt(h, 16)); })};
        }
        if (c === '(') {
            return {string: this.literal()};
        }
        if (c === '<') {
            var end = s.indexOf('>', this.pos);
            if (end < 0)
                throw new Error('unterminated hex string');
            var hex = s.slice(this.pos + 1, end).replace(/[^0-9a-fA-F]/g, '');
            if (hex.length % 2)
                hex += '0';
            var out = '';
            for (var i = 0; i < hex.length; i += 2)
                out += String.fromCharCode(parseInt(hex.substr(i, 2), 16));
            this.pos = end + 1;
            return {string: out};
        }
        var w = this.word();
        if (w === '') {
            this.pos++;
            return null;
        }
        if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(w)) {
            if (/^\d+$/.test(w)) {
                var save = this.pos;
                this.skip();
                var gen = this.word();
                if (/^\d+$/.test(gen)) {
                    this.skip();
                    if (s.charAt(this.pos) === 'R' && (this.pos + 1 >= s.length || isWhite(s.charCodeAt(this.pos + 1)) || isDelimiter(s.charCodeAt(this.pos + 1)))) {
                        this.pos++;
                        return new Ref(+w, +gen);
                    }
                }
                this.pos = save;
            }
            return parseFloat(w);
        }
        if (w === 'true')
            return true;
        if (w === 'false')
            return false;
        return null;
    };

    PdfLexer.prototype.literal = function () {
        var s = this.s;
        var depth = 0, out = [];
        this.pos++;
        while (this.pos < s.length) {
            var c = s.charAt(this.pos++);
            if (c === '\\') {
                var e = s.charAt(this.pos++);
                var map = {n: '\n', r: '\r', t: '\t', b: '\b', f: '\f', '(': '(', ')': ')', '\\': '\\'};
                if (map.hasOwnProperty(e)) {
                    out.push(map[e]);
                } else if (/[0-7]/.test(e)) {
                    var oct = e;
                    while (oct.length < 3 && /[0-7]/.test(s.charAt(this.pos)))
                        oct += s.charAt(this.pos++);
                    out.push(String.fromCharCode(parseInt(oct, 8) & 0xff));
                } else if (e === '\r') {
                    if (s.charAt(this.pos) === '\n')
                        this.pos++;
                } else if (e !== '\n') {
                    out.push(e);
                }
            } else if (c === '(') {
                depth++;
                out.push(c);
            } else if (c === ')') {
                if (depth === 0)
                    return out.join('');
                depth--;
                out.push(c);
            } else {
                out.push(c);
            }
        }
        throw new Error('unterminated string');
    };

    function pdfTextString(value) {
        if (!value || typeof value.string !== 'string')
            return '';
        var s = value.string;
        if (s.charCodeAt(0) === 0xfe && s.charCodeAt(1) === 0xff) {
            var out = '';
            for (var i = 2; i + 1 < s.length; i += 2)
                out += String.fromCharCode((s.charCodeAt(i) << 8) | s.charCodeAt(i + 1));
            return out;
        }
        if (s.charCodeAt(0) === 0xef && s.charCodeAt(1) === 0xbb && s.charCodeAt(2) === 0xbf)
            return utf8Decode(latin1Bytes(s.slice(3)));
        return s;
    }

    // The objects of a PDF file: every "n g obj" in the file (a later one
    // replaces an earlier, as incremental updates do) and the objects
    // inside object streams where the file itself does not define them.
    function PdfFile(bytes) {
        this.bytes = bytes;
        this.s = latin1(bytes);
        this.objects = {};
        this.scan();
    }

    PdfFile.prototype.scan = function () {
        var s = this.s;
        if (s.indexOf('%PDF-') < 0 || s.indexOf('%PDF-') > 1024)
            throw new Error('no PDF header');
        var re = /(\d+)\s+(\d+)\s+obj\b/g;
        var m;
        var streams = [];
        while ((m = re.exec(s)) !== null) {
            var lexer = new PdfLexer(s, re.lastIndex);
            var value;
            try {
                value = lexer.value(0);
            } catch (e) {
                continue;
            }
            var entry = {value: value, stream: null};
            lexer.skip();
            if (value && typeof value === 'object' && !Array.isArray(value) && s.startsWith('stream', lexer.pos)) {
                var start = lexer.pos + 6;
                if (s.charAt(start) === '\r')
                    start++;
                if (s.charAt(start) === '\n')
                    start++;
                var length = typeof value.Length === 'number' ? value.Length : -1;
                var end = -1;
                if (length >= 0 && start + length <= s.length && /^\s*endstream/.test(s.substr(start + length, 32)))
                    end = start + length;
                if (end < 0) {
                    var marker = s.indexOf('endstream', start);
                    if (marker < 0)
                        continue;
                    end = marker;
                    if (s.charAt(end - 1) === '\n')
                        end--;
                    if (s.charAt(end - 1) === '\r')
                        end--;
                }
                entry.stream = {start: start, end: end};
                re.lastIndex = end;
                if (value.Type && value.Type.name === 'ObjStm')
                    streams.push(entry);
            } else {
                re.lastIndex = lexer.pos;
            }
            this.objects[m[1]] = entry;
        }
        var self = this;
        streams.forEach(function (entry) {
            try {
                self.readObjectStream(entry);
            } catch (e) {
                logWarning('#js object stream skipped: ' + e.message);
            }
        });
    };

    PdfFile.prototype.readObjectStream = function (entry) {
        var data = this.streamData(entry);
        if (!data)
            return;
        var text = latin1(data);
        var count = entry.value.N, first = entry.value.First;
        if (typeof count !== 'number' || typeof first !== 'number' || count < 0 || first < 0 || first > text.length)
            throw new Error('object stream without a usable header');
        var header = new PdfLexer(text.slice(0, first), 0);
        for (var i = 0; i < count; i++) {
            header.skip();
            var num = header.word();
            header.skip();
            var offset = header.word();
            if (!/^\d+$/.test(num) || !/^\d+$/.test(offset))
                break;
            if (this.objects[num])
                continue;
            var lexer = new PdfLexer(text, first + (+offset));
            try {
                this.objects[num] = {value: lexer.value(0), stream: null};
            } catch (e) {
                continue;
            }
        }
    };

    PdfFile.prototype.resolve = function (value) {
        var seen = 0;
        while (value instanceof Ref && seen++ < 32) {
            var entry = this.objects[value.num];
            value = entry ? entry.value : null;
        }
        return value instanceof Ref ? null : value;
    };

    // The decoded bytes of a stream object: unfiltered or Flate only.
    PdfFile.prototype.streamData = function (entry) {
        if (!entry || !entry.stream)
            return null;
        var raw = this.bytes.subarray(entry.stream.start, entry.stream.end);
        var filter = this.resolve(entry.value.Filter);
        var filters = Array.isArray(filter) ? filter : (filter ? [filter] : []);
        var data = raw;
        for (var i = 0; i < filters.length; i++) {
            var f = this.resolve(filters[i]);
            if (!f || (f.name !== 'FlateDecode' && f.name !== 'Fl'))
                throw new Error('unsupported stream filter ' + (f && f.name));
            data = inflate(data, MAX_INFLATED);
        }
        return data;
    };

    // The embedded files: {name, bytes}, named by their file specification,
    // plus streams marked as embedded files that no specification names.
    PdfFile.prototype.embeddedFiles = function () {
        var files = [];
        var used = {};
        var self = this;
        Object.keys(this.objects).forEach(function (num) {
            var value = self.objects[num].value;
            if (!value || typeof value !== 'object' || Array.isArray(value) || value instanceof Ref)
                return;
            var ef = self.resolve(value.EF);
            if (!ef || typeof ef !== 'object')
                return;
            var ref = ef.UF || ef.F;
            if (!(ref instanceof Ref))
                return;
            var name = pdfTextString(self.resolve(value.UF)) || pdfTextString(self.resolve(value.F));
            used[ref.num] = true;
            files.push({name: name, ref: ref});
        });
        Object.keys(this.objects).forEach(function (num) {
            var entry = self.objects[num];
            var type = entry.value && entry.value.Type;
            if (entry.stream && type && type.name === 'EmbeddedFile' && !used[num])
                files.push({name: '', ref: new Ref(+num, 0)});
        });
        return files;
    };

    PdfFile.prototype.fileData = function (ref) {
        return this.streamData(this.objects[ref.num]);
    };

    var PREFERRED_NAMES = ['factur-x.xml', 'zugferd-invoice.xml', 'ZUGFeRD-invoice.xml', 'xrechnung.xml'];

    // The invoice embedded in a PDF, or null: the files with a preferred
    // name first, in that order, then every other XML file.
    function invoiceFromPdf(bytes) {
        var pdf = new PdfFile(bytes);
        var files = pdf.embeddedFiles();
        files.sort(function (a, b) {
            var ra = PREFERRED_NAMES.indexOf(a.name), rb = PREFERRED_NAMES.indexOf(b.name);
            return (ra < 0 ? 99 : ra) - (rb < 0 ? 99 : rb);
        });
        for (var i = 0; i < files.length; i++) {
            var file = files[i];
            if (PREFERRED_NAMES.indexOf(file.name) < 0 && !/\.xml$/i.test(file.name) && file.name !== '')
                continue;
            try {
                var data = pdf.fileData(file.ref);
                if (!data)
                    continue;
                var inv = invoiceFromXml(data);
                if (inv)
                    return inv;
            } catch (e) {
                logWarning('#js embedded file ' + (file.name || '(unnamed)') + ' not read: ' + e.message);
            }
        }
        return null;
    }

    // ------------------------------------------------------------- texts

    var TEXTS = {
        en: {
            invoice: 'Invoice', creditNote: 'Credit note', creditNumber: 'Credit note number', creditDate: 'Credit note date', number: 'Invoice number', date: 'Invoice date',
            dueDate: 'Due date', deliveryDate: 'Delivery date', buyerReference: 'Buyer reference', seller: 'Seller', buyer: 'Bill to',
            vatId: 'VAT ID', taxId: 'Tax number', pos: 'Pos.', description: 'Description', quantity: 'Quantity',
            unitPrice: 'Unit price', rate: 'VAT %', amount: 'Amount', breakdown: 'VAT breakdown', category: 'Category',
            basis: 'Taxable amount', vat: 'VAT', lineTotal: 'Sum of lines', allowance: 'Allowance', charge: 'Charge',
            net: 'Net total', taxTotal: 'VAT total', gross: 'Total amount', prepaid: 'Paid', due: 'Amount due',
            terms: 'Payment terms', bank: 'Bank account', accountName: 'Account holder', notes: 'Notes',
            reverseCharge: 'Reverse charge: VAT to be paid by the recipient', page: 'Page', of: 'of',
            source: 'Rendered from the electronic invoice'
        },
        de: {
            invoice: 'Rechnung', creditNote: 'Gutschrift', creditNumber: 'Gutschriftsnummer', creditDate: 'Gutschriftsdatum', number: 'Rechnungsnummer', date: 'Rechnungsdatum',
            dueDate: 'Fällig am', deliveryDate: 'Lieferdatum', buyerReference: 'Käuferreferenz', seller: 'Verkäufer', buyer: 'Rechnungsempfänger',
            vatId: 'USt-IdNr.', taxId: 'Steuernummer', pos: 'Pos.', description: 'Bezeichnung', quantity: 'Menge',
            unitPrice: 'Einzelpreis', rate: 'USt. %', amount: 'Betrag', breakdown: 'Umsatzsteuer', category: 'Kategorie',
            basis: 'Nettobetrag', vat: 'MwSt', lineTotal: 'Summe der Positionen', allowance: 'Nachlass', charge: 'Zuschlag',
            net: 'Nettobetrag', taxTotal: 'MwSt gesamt', gross: 'Gesamtbetrag', prepaid: 'Bereits bezahlt', due: 'Zahlbetrag',
            terms: 'Zahlungsbedingungen', bank: 'Bankverbindung', accountName: 'Kontoinhaber', notes: 'Hinweise',
            reverseCharge: 'Steuerschuldnerschaft des Leistungsempfängers', page: 'Seite', of: 'von',
            source: 'Dargestellt aus der elektronischen Rechnung'
        },
        fr: {
            invoice: 'Facture', creditNote: 'Avoir', creditNumber: "Numéro d'avoir", creditDate: "Date de l'avoir", number: 'Numéro de facture', date: 'Date de facture',
            dueDate: "Date d'échéance", deliveryDate: 'Date de livraison', buyerReference: "Référence de l'acheteur", seller: 'Vendeur', buyer: 'Client',
            vatId: 'N° TVA', taxId: 'N° fiscal', pos: 'Pos.', description: 'Désignation', quantity: 'Quantité',
            unitPrice: 'Prix unitaire', rate: 'TVA %', amount: 'Montant', breakdown: 'Détail de la TVA', category: 'Catégorie',
            basis: 'Base HT', vat: 'TVA', lineTotal: 'Total des lignes', allowance: 'Remise', charge: 'Frais',
            net: 'Total HT', taxTotal: 'Total TVA', gross: 'Montant TTC', prepaid: 'Déjà payé', due: 'Net à payer',
            terms: 'Conditions de paiement', bank: 'Coordonnées bancaires', accountName: 'Titulaire', notes: 'Remarques',
            reverseCharge: 'Autoliquidation', page: 'Page', of: 'sur',
            source: 'Établi à partir de la facture électronique'
        },
        it: {
            invoice: 'Fattura', creditNote: 'Nota di credito', creditNumber: 'Numero nota di credito', creditDate: 'Data nota di credito', number: 'Numero fattura', date: 'Data fattura',
            dueDate: 'Scadenza', deliveryDate: 'Data di consegna', buyerReference: "Riferimento dell'acquirente", seller: 'Venditore', buyer: 'Cliente',
            vatId: 'P. IVA', taxId: 'Codice fiscale', pos: 'Pos.', description: 'Descrizione', quantity: 'Quantità',
            unitPrice: 'Prezzo unitario', rate: 'IVA %', amount: 'Importo', breakdown: 'Riepilogo IVA', category: 'Categoria',
            basis: 'Imponibile', vat: 'IVA', lineTotal: 'Somma delle righe', allowance: 'Sconto', charge: 'Maggiorazione',
            net: 'Imponibile', taxTotal: 'Totale IVA', gross: 'Totale', prepaid: 'Già pagato', due: 'Importo da pagare',
            terms: 'Condizioni di pagamento', bank: 'Coordinate bancarie', accountName: 'Intestatario', notes: 'Note',
            reverseCharge: 'Inversione contabile', page: 'Pagina', of: 'di',
            source: 'Generata dalla fattura elettronica'
        },
        es: {
            invoice: 'Factura', creditNote: 'Nota de crédito', creditNumber: 'Número de nota de crédito', creditDate: 'Fecha de nota de crédito', number: 'Número de factura', date: 'Fecha de factura',
            dueDate: 'Vencimiento', deliveryDate: 'Fecha de entrega', buyerReference: 'Referencia del comprador', seller: 'Vendedor', buyer: 'Cliente',
            vatId: 'NIF-IVA', taxId: 'NIF', pos: 'Pos.', description: 'Descripción', quantity: 'Cantidad',
            unitPrice: 'Precio unitario', rate: 'IVA %', amount: 'Importe', breakdown: 'Desglose del IVA', category: 'Categoría',
            basis: 'Base imponible', vat: 'IVA', lineTotal: 'Suma de líneas', allowance: 'Descuento', charge: 'Recargo',
            net: 'Base imponible', taxTotal: 'Total IVA', gross: 'Importe total', prepaid: 'Ya pagado', due: 'Total a pagar',
            terms: 'Condiciones de pago', bank: 'Datos bancarios', accountName: 'Titular', notes: 'Notas',
            reverseCharge: 'Inversión del sujeto pasivo', page: 'Página', of: 'de',
            source: 'Generada a partir de la factura electrónica'
        }
    };

    function textsFor(language) {
        var code = String(language || 'en').toLowerCase().slice(0, 2);
        return TEXTS[code] ? {code: code, t: TEXTS[code]} : {code: 'en', t: TEXTS.en};
    }

    function formatAmount(value, code) {
        if (value === undefined || value === null || !isFinite(value))
            return '';
        var negative = value < 0;
        var fixed = Math.abs(Math.round(value * 100) / 100).toFixed(2);
        var whole = fixed.slice(0, -3), cents = fixed.slice(-2);
        // No group separators: text extraction of some readers doubles a
        // comma between digits, and a blank would join two columns.
        var decimal = code === 'en' ? '.' : ',';
        return (negative ? '-' : '') + whole + decimal + cents;
    }

    function formatNumber(value, code) {
        if (value === undefined || value === null || !isFinite(value))
            return '';
        var t = String(Math.round(value * 10000) / 10000);
        return code === 'en' ? t : t.replace('.', ',');
    }

    function formatDay(day, code) {
        if (!day)
            return '';
        var y = Math.floor(day / 10000), m = Math.floor(day / 100) % 100, d = day % 100;
        var dd = (d < 10 ? '0' : '') + d, mm = (m < 10 ? '0' : '') + m;
        if (code === 'en')
            return y + '-' + mm + '-' + dd;
        if (code === 'de')
            return dd + '.' + mm + '.' + y;
        return dd + '/' + mm + '/' + y;
    }

    // --------------------------------------------------------- PDF writer

    // Widths of Helvetica for the printable ASCII range (1/1000 em); the
    // rest counts as a digit.
    var HELVETICA = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015,
        667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,
        278, 278, 278, 469, 556, 333,
        556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500,
        334, 260, 334, 584];

    function textWidth(t, size, bold) {
        var w = 0;
        for (var i = 0; i < t.length; i++) {
            var c = t.charCodeAt(i);
            w += c >= 32 && c <= 126 ? HELVETICA[c - 32] : 556;
        }
        return w * size / 1000 * (bold ? 1.06 : 1);
    }

    var WIN_ANSI = {0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86, 0x2021: 0x87,
        0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c, 0x017d: 0x8e, 0x2018: 0x91, 0x2019: 0x92,
        0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95, 0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98, 0x2122: 0x99, 0x0161: 0x9a,
        0x203a: 0x9b, 0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f};

    function pdfString(t) {
        var out = '(';
        for (var i = 0; i < t.length; i++) {
            var c = t.charCodeAt(i);
            if (c === 0x28 || c === 0x29 || c === 0x5c) {
                out += '\\' + t.charAt(i);
                continue;
            }
            if (c < 0x20)
                c = 0x20;
            else if (c > 0xff || (c >= 0x80 && c < 0xa0))
                c = WIN_ANSI[c] || 0x3f;
            out += String.fromCharCode(c);
        }
        return out + ')';
    }

    // A4 pages with text lines in Helvetica, laid out top to bottom; a
    // page is started when the next line does not fit.
    var PAGE_W = 595, PAGE_H = 842, MARGIN = 50, BOTTOM = 70;

    function Layout() {
        this.pages = [];
        this.newPage();
    }

    Layout.prototype.newPage = function () {
        this.page = [];
        this.pages.push(this.page);
        this.y = PAGE_H - MARGIN;
    };

    Layout.prototype.need = function (height) {
        if (this.y - height < BOTTOM)
            this.newPage();
    };

    Layout.prototype.put = function (x, t, size, bold, align) {
        if (!t)
            return;
        if (align === 'right')
            x -= textWidth(t, size, bold);
        this.page.push({x: x, y: this.y, t: t, size: size, bold: !!bold});
    };

    // One row of cells [{x, text, align, bold}] at the current line.
    Layout.prototype.row = function (cells, size, gap) {
        this.need(size + 4);
        var self = this;
        cells.forEach(function (c) { self.put(c.x, c.text, size, c.bold, c.align); });
        this.y -= size + (gap || 4);
    };

    Layout.prototype.line = function (t, size, bold) {
        this.row([{x: MARGIN, text: t, bold: bold}], size || 10);
    };

    Layout.prototype.space = function (h) {
        this.y -= h;
    };

    // Splits a text into lines that fit the width.
    function wrap(t, width, size) {
        var words = String(t).split(/\s+/), lines = [], current = '';
        words.forEach(function (w) {
            var next = current ? current + ' ' + w : w;
            if (current && textWidth(next, size) > width) {
                lines.push(current);
                current = w;
            } else {
                current = next;
            }
        });
        if (current)
            lines.push(current);
        return lines;
    }

    function pdfDate(d) {
        function two(n) { return (n < 10 ? '0' : '') + n; }
        return 'D:' + d.getUTCFullYear() + two(d.getUTCMonth() + 1) + two(d.getUTCDate()) + two(d.getUTCHours())
            + two(d.getUTCMinutes()) + two(d.getUTCSeconds()) + 'Z';
    }

    // Serialises the pages (and an embedded file, carried as associated
    // file of the document) as PDF bytes.
    function writePdf(layout, options) {
        var objects = [];
        function add(body) {
            objects.push(body);
            return objects.length;
        }
        var catalogId = add(null);
        var pagesId = add(null);
        var fontId = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
        var boldId = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>');
        var pageIds = [];
        var total = layout.pages.length;
        layout.pages.forEach(function (items, index) {
            var ops = ['BT'];
            items.forEach(function (it) {
                ops.push((it.bold ? '/F2 ' : '/F1 ') + it.size + ' Tf 1 0 0 1 ' + it.x.toFixed(2) + ' ' + it.y.toFixed(2) + ' Tm '
                    + pdfString(it.t) + ' Tj');
            });
            if (options.footer) {
                var footer = options.footer(index + 1, total);
                footer.forEach(function (f, i) {
                    ops.push('/F1 7 Tf 1 0 0 1 ' + MARGIN + ' ' + (40 - i * 9) + ' Tm ' + pdfString(f) + ' Tj');
                });
            }
            ops.push('ET');
            var content = ops.join('\n');
            var contentId = add('<< /Length ' + content.length + ' >>\nstream\n' + content + '\nendstream');
            pageIds.push(add('<< /Type /Page /Parent ' + pagesId + ' 0 R /MediaBox [0 0 ' + PAGE_W + ' ' + PAGE_H + '] '
                + '/Resources << /Font << /F1 ' + fontId + ' 0 R /F2 ' + boldId + ' 0 R >> >> /Contents ' + contentId + ' 0 R >>'));
        });
        objects[pagesId - 1] = '<< /Type /Pages /Kids [' + pageIds.map(function (id) { return id + ' 0 R'; }).join(' ')
            + '] /Count ' + pageIds.length + ' >>';
        var now = pdfDate(new Date());
        var catalog = '<< /Type /Catalog /Pages ' + pagesId + ' 0 R';
        if (options.attachment) {
            var a = options.attachment;
            var data = latin1(a.bytes);
            var fileId = add('<< /Type /EmbeddedFile /Subtype /text#2Fxml /Params << /Size ' + a.bytes.length
                + ' /ModDate (' + now + ') >> /Length ' + data.length + ' >>\nstream\n' + data + '\nendstream');
            var specId = add('<< /Type /Filespec /F ' + pdfString(a.name) + ' /UF ' + pdfString(a.name)
                + ' /Desc ' + pdfString(a.description || 'Invoice data') + ' /AFRelationship /' + (a.relationship || 'Alternative')
                + ' /EF << /F ' + fileId + ' 0 R /UF ' + fileId + ' 0 R >> >>');
            catalog += ' /Names << /EmbeddedFiles << /Names [' + pdfString(a.name) + ' ' + specId + ' 0 R] >> >> /AF [' + specId + ' 0 R]'
                + ' /PageMode /UseAttachments';
        }
        objects[catalogId - 1] = catalog + ' >>';
        var infoId = add('<< /Title ' + pdfString(options.title || '') + ' /Producer (Kelvara) /CreationDate (' + now + ') >>');
        var parts = ['%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n'];
        var offset = parts[0].length;
        var offsets = [];
        objects.forEach(function (body, i) {
            var chunk = (i + 1) + ' 0 obj\n' + body + '\nendobj\n';
            offsets.push(offset);
            offset += chunk.length;
            parts.push(chunk);
        });
        var xref = ['xref\n0 ' + (objects.length + 1) + '\n0000000000 65535 f \n'];
        offsets.forEach(function (o) {
            xref.push(('0000000000' + o).slice(-10) + ' 00000 n \n');
        });
        parts.push(xref.join(''));
        parts.push('trailer\n<< /Size ' + (objects.length + 1) + ' /Root ' + catalogId + ' 0 R /Info ' + infoId + ' 0 R >>\nstartxref\n'
            + offset + '\n%%EOF\n');
        return latin1Bytes(parts.join(''));
    }

    // ------------------------------------------------- invoice rendering

    // The quantity stands before the description and the rate carries its
    // "%": no two numbers of a row meet, so a reader of the text cannot take
    // them for one amount.
    var COL = {pos: MARGIN, qty: MARGIN + 80, desc: MARGIN + 90, price: 420, rate: 470, amount: PAGE_W - MARGIN};

    function partyLines(party, t) {
        if (!party)
            return [];
        var lines = [party.name, party.street, [party.zip, party.city].filter(Boolean).join(' '), party.country];
        if (party.vatId)
            lines.push(t.vatId + ': ' + party.vatId);
        if (party.taxId)
            lines.push(t.taxId + ': ' + party.taxId);
        return lines.filter(Boolean);
    }

    // Lays out an invoice model; answers the layout and its text, line by
    // line.
    function renderInvoice(inv, language, digest) {
        var lang = textsFor(language), t = lang.t, code = lang.code;
        var layout = new Layout();
        var textLines = [];
        function line(s, size, bold) {
            layout.line(s, size, bold);
            textLines.push(s);
        }
        function pair(label, value, bold) {
            if (value === '' || value === undefined)
                return;
            layout.row([{x: 330, text: label, bold: bold}, {x: COL.amount, text: value, align: 'right', bold: bold}], 10);
            textLines.push(label + ' ' + value);
        }
        var currency = inv.currency || '';
        var title = (inv.creditNote ? t.creditNote : t.invoice) + (inv.number ? ' ' + inv.number : '');
        line(title, 18, true);
        layout.space(6);
        var top = layout.y;
        layout.line(t.seller, 8, true);
        partyLines(inv.seller, t).forEach(function (s) { line(s, 10); });
        layout.space(8);
        layout.line(t.buyer, 8, true);
        partyLines(inv.buyer, t).forEach(function (s) { line(s, 10); });
        var leftEnd = layout.y;
        layout.y = top;
        pair(inv.creditNote ? t.creditNumber : t.number, inv.number);
        pair(inv.creditNote ? t.creditDate : t.date, formatDay(inv.issueDate, code));
        pair(t.deliveryDate, formatDay(inv.deliveryDate, code));
        pair(t.dueDate, formatDay(inv.dueDate, code));
        pair(t.buyerReference, inv.buyerReference);
        layout.y = Math.min(layout.y, leftEnd);
        layout.space(14);

        if (inv.lines.length) {
            layout.row([{x: COL.pos, text: t.pos, bold: true}, {x: COL.desc, text: t.description, bold: true},
                {x: COL.qty, text: t.quantity, bold: true, align: 'right'}, {x: COL.price, text: t.unitPrice, bold: true, align: 'right'},
                {x: COL.rate, text: t.rate, bold: true, align: 'right'}, {x: COL.amount, text: t.amount, bold: true, align: 'right'}], 9, 6);
            inv.lines.forEach(function (l, index) {
                var names = wrap(l.name || '', COL.price - COL.desc - 60, 9);
                var qty = formatNumber(l.quantity, code) + (l.unit && l.unit !== 'C62' && l.unit !== 'H87' ? ' ' + l.unit : '');
                layout.row([{x: COL.pos, text: l.id || String(index + 1)}, {x: COL.desc, text: names[0] || ''},
                    {x: COL.qty, text: qty, align: 'right'}, {x: COL.price, text: formatAmount(l.price, code), align: 'right'},
                    {x: COL.rate, text: l.rate === undefined ? '' : formatNumber(l.rate, code) + '%', align: 'right'},
                    {x: COL.amount, text: formatAmount(l.net, code), align: 'right'}], 9);
                textLines.push([l.id || String(index + 1), qty, l.name, formatAmount(l.price, code),
                    l.rate === undefined ? '' : formatNumber(l.rate, code) + '%', formatAmount(l.net, code)].join(' '));
                names.slice(1).forEach(function (n) { layout.row([{x: COL.desc, text: n}], 9); });
            });
            layout.space(10);
        }

        inv.allowances.forEach(function (ac) {
            pair((ac.charge ? t.charge : t.allowance) + (ac.reason ? ' (' + ac.reason + ')' : ''),
                formatAmount(ac.charge ? ac.amount : -ac.amount, code) + ' ' + currency);
        });
        if (inv.lineTotal !== undefined && inv.lineTotal !== inv.taxBasis)
            pair(t.lineTotal, formatAmount(inv.lineTotal, code) + ' ' + currency);
        pair(t.net, inv.taxBasis === undefined ? '' : formatAmount(inv.taxBasis, code) + ' ' + currency);
        inv.vat.forEach(function (v) {
            var label = t.vat + ' ' + formatNumber(v.rate || 0, code) + ' %' + (v.category && v.category !== 'S' ? ' (' + v.category + ')' : '')
                + (v.basis !== undefined ? ' / ' + formatAmount(v.basis, code) : '');
            pair(label, formatAmount(v.amount || 0, code) + ' ' + currency);
        });
        pair(t.taxTotal, inv.taxTotal === undefined ? '' : formatAmount(inv.taxTotal, code) + ' ' + currency);
        pair(t.gross, inv.grand === undefined ? '' : formatAmount(inv.grand, code) + ' ' + currency, true);
        if (inv.prepaid)
            pair(t.prepaid, formatAmount(inv.prepaid, code) + ' ' + currency);
        if (inv.due !== undefined && inv.due !== inv.grand)
            pair(t.due, formatAmount(inv.due, code) + ' ' + currency, true);
        layout.space(10);

        if (inv.vat.some(function (v) { return v.category === 'AE'; }))
            line(t.reverseCharge, 9, true);
        inv.vat.forEach(function (v) {
            if (v.reason)
                line(v.reason, 9);
        });
        if (inv.paymentTerms) {
            layout.space(4);
            layout.line(t.terms, 9, true);
            textLines.push(t.terms);
            wrap(inv.paymentTerms, PAGE_W - 2 * MARGIN, 9).forEach(function (s) { line(s, 9); });
        }
        if (inv.iban) {
            layout.space(4);
            layout.line(t.bank, 9, true);
            textLines.push(t.bank);
            if (inv.accountName)
                line(t.accountName + ': ' + inv.accountName, 9);
            line('IBAN: ' + inv.iban.replace(/(.{4})(?=.)/g, '$1 '), 9);
            if (inv.bic)
                line('BIC: ' + inv.bic, 9);
        }
        if (inv.notes && inv.notes.length) {
            layout.space(4);
            layout.line(t.notes, 9, true);
            textLines.push(t.notes);
            inv.notes.forEach(function (n) {
                wrap(n, PAGE_W - 2 * MARGIN, 9).forEach(function (s) { line(s, 9); });
            });
        }
        var footer = function (page, count) {
            var first = (digest ? t.source + ' (' + (inv.syntax || 'XML') + '), SHA-256: ' + digest : '');
            return [first, t.page + ' ' + page + ' ' + t.of + ' ' + count].filter(Boolean);
        };
        if (digest)
            textLines.push('SHA-256: ' + digest);
        return {layout: layout, footer: footer, title: title, text: textLines.join('\n')};
    }

    // An invoice model from the dictionary the sample content gives:
    // {number, date, dueDate, currency, seller, buyer, items: [{description,
    // quantity, unitPrice, taxRate}], iban, bic, paymentTerms, notes}.
    function invoiceFromJson(json) {
        function round(x) { return Math.round(x * 100 + (x >= 0 ? 1e-7 : -1e-7)) / 100; }
        function party(p) {
            p = p || {};
            return {name: String(p.name || ''), street: String(p.street || ''), zip: String(p.zip || ''), city: String(p.city || ''),
                country: String(p.country || ''), vatId: String(p.vatId || ''), taxId: String(p.taxId || '')};
        }
        var items = Array.isArray(json.items) ? json.items : [];
        var lines = [], byRate = {};
        items.forEach(function (item, index) {
            var quantity = Number(item.quantity === undefined ? 1 : item.quantity);
            var price = Number(item.unitPrice || 0);
            var rate = Number(item.taxRate || 0);
            var net = round(quantity * price);
            lines.push({id: String(index + 1), name: String(item.description || ''), quantity: quantity, unit: '', price: price, rate: rate, net: net});
            byRate[rate] = round((byRate[rate] || 0) + net);
        });
        var vat = Object.keys(byRate).map(function (r) {
            var rate = Number(r);
            return {category: rate > 0 ? 'S' : 'Z', rate: rate, basis: byRate[r], amount: round(byRate[r] * rate / 100), reason: ''};
        }).sort(function (a, b) { return b.rate - a.rate; });
        var basis = round(lines.reduce(function (s, l) { return s + l.net; }, 0));
        var tax = round(vat.reduce(function (s, v) { return s + v.amount; }, 0));
        return {
            syntax: 'JSON', typeCode: '380', creditNote: false, number: String(json.number || ''),
            issueDate: typeof json.date === 'number' ? json.date : dayNumber(String(json.date || '')),
            dueDate: typeof json.dueDate === 'number' ? json.dueDate : dayNumber(String(json.dueDate || '')),
            deliveryDate: undefined, notes: Array.isArray(json.notes) ? json.notes.map(String) : [],
            buyerReference: '', seller: party(json.seller), buyer: party(json.buyer), currency: String(json.currency || ''),
            iban: String(json.iban || '').replace(/\s+/g, '').toUpperCase(), bic: String(json.bic || ''), accountName: '',
            paymentTerms: String(json.paymentTerms || ''), lines: lines, vat: vat, allowances: [],
            lineTotal: basis, taxBasis: basis, taxTotal: tax, grand: round(basis + tax), prepaid: undefined, due: undefined
        };
    }

    function renderPdf(inv, language, digest, attachment) {
        var rendered = renderInvoice(inv, language, digest);
        var bytes = writePdf(rendered.layout, {footer: rendered.footer, title: rendered.title, attachment: attachment});
        return {bytes: bytes, text: rendered.text};
    }

    return {
        base64Decode: base64Decode,
        base64Encode: base64Encode,
        readHandle: readHandle,
        inflate: inflate,
        parseXml: parseXml,
        invoiceFromXml: invoiceFromXml,
        invoiceFromPdf: invoiceFromPdf,
        invoiceFromJson: invoiceFromJson,
        infoOf: infoOf,
        renderPdf: renderPdf,
        logWarning: logWarning
    };
})();

function hostAsyncParseZugferdPdfBin(resolve, reject, handle) {
    try {
        var inv = KE.invoiceFromPdf(KE.readHandle(handle));
        resolve(inv ? {info: KE.infoOf(inv)} : {});
    } catch (e) {
        KE.logWarning('#js no e-invoice read from the PDF: ' + e.message);
        resolve({});
    }
}

function hostAsyncParseEInvoiceXmlBin(resolve, reject, handle) {
    try {
        var inv = KE.invoiceFromXml(KE.readHandle(handle));
        resolve(inv ? {info: KE.infoOf(inv)} : {});
    } catch (e) {
        KE.logWarning('#js no e-invoice read from the XML: ' + e.message);
        resolve({});
    }
}

function hostAsyncPdfFromXmlBin(resolve, reject, handle, language, digest) {
    try {
        var bytes = KE.readHandle(handle);
        var inv = KE.invoiceFromXml(bytes);
        if (!inv) {
            reject('The XML file is no invoice');
            return;
        }
        var name = inv.syntax === 'UBL' ? 'xrechnung.xml' : (inv.syntax === 'ZUGFeRD 1' ? 'ZUGFeRD-invoice.xml' : 'factur-x.xml');
        var rendered = KE.renderPdf(inv, language, String(digest || ''), {
            name: name, bytes: bytes, relationship: 'Source', description: 'Electronic invoice (' + inv.syntax + ')'
        });
        var info = KE.infoOf(inv);
        info.text = rendered.text;
        resolve({pdfData: KE.base64Encode(rendered.bytes), info: info});
    } catch (e) {
        reject('The XML invoice could not be read: ' + e.message);
    }
}

function hostAsyncPdfFromJson(resolve, reject, invoice, language) {
    try {
        if (!invoice || typeof invoice !== 'object')
            throw new Error('no invoice');
        var rendered = KE.renderPdf(KE.invoiceFromJson(invoice), language, '', null);
        resolve({pdfData: KE.base64Encode(rendered.bytes)});
    } catch (e) {
        reject('The invoice could not be rendered: ' + e.message);
    }
}

var swiftAsyncParseZugferdPdfBin = hostAsyncParseZugferdPdfBin;
var swiftAsyncPdfFromXmlBin = hostAsyncPdfFromXmlBin;
var swiftAsyncPdfFromJson = hostAsyncPdfFromJson;
