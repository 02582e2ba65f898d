// The hosting program's side of the page: the message channel the web
// application expects (window.webkit.messageHandlers.mxAppInterface) and its
// fetch() on "app-rest:" addresses, both carried over the program's web
// channel (objects "mxAppInterface" and "mxRest"). Calls made before the
// channel is connected wait and go out in order once it is.
(function () {
    'use strict';
    if (window.__mxBridgeInstalled)
        return;
    window.__mxBridgeInstalled = true;

    var objects = null;
    var waiting = [];

    function whenConnected(call) {
        if (objects)
            call(objects);
        else
            waiting.push(call);
    }

    var attempts = 0;
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            if (++attempts < 500)
                setTimeout(connect, 10);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            objects = channel.objects;
            objects.mxRest.answered.connect(resolveFetch);
            objects.mxRest.failed.connect(rejectFetch);
            var calls = waiting;
            waiting = [];
            calls.forEach(function (call) { call(objects); });
        });
    }
    connect();

    window.webkit = window.webkit || {};
    window.webkit.messageHandlers = window.webkit.messageHandlers || {};
    window.webkit.messageHandlers.mxAppInterface = {
        postMessage: function (message) {
            // A copy as JSON, as it was when posted.
            var body = JSON.parse(JSON.stringify(message === undefined ? null : message));
            whenConnected(function (channel) { channel.mxAppInterface.postMessage(body); });
        }
    };

    function toBase64(bytes) {
        var binary = '';
        for (var i = 0; i < bytes.length; i += 0x8000)
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(binary);
    }

    function fromBase64(text) {
        var binary = atob(text);
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    function bodyBytes(body) {
        if (body === undefined || body === null)
            return Promise.resolve(null);
        if (typeof body === 'string')
            return Promise.resolve(new TextEncoder().encode(body));
        if (body instanceof ArrayBuffer)
            return Promise.resolve(new Uint8Array(body));
        if (ArrayBuffer.isView(body))
            return Promise.resolve(new Uint8Array(body.buffer, body.byteOffset, body.byteLength));
        if (typeof Blob !== 'undefined' && body instanceof Blob)
            return body.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
        if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams)
            return Promise.resolve(new TextEncoder().encode(body.toString()));
        return Promise.reject(new TypeError('This body cannot be sent to the application'));
    }

    var nativeFetch = window.fetch ? window.fetch.bind(window) : null;
    var nextId = 1;
    var pending = {};

    function aborted() {
        return new DOMException('The operation was aborted.', 'AbortError');
    }

    window.fetch = function (input, init) {
        var request = (typeof Request !== 'undefined' && input instanceof Request) ? input : null;
        var url = null;
        try {
            url = new URL(request ? request.url : String(input), document.baseURI);
        } catch (e) {
            url = null;
        }
        if (!url || url.protocol !== 'app-rest:')
            return nativeFetch(input, init);
        init = init || {};
        var method = String(init.method || (request && request.method) || 'GET').toUpperCase();
        var signal = init.signal || (request && request.signal) || null;
        var body;
        if (init.body !== undefined)
            body = bodyBytes(init.body);
        else if (request && method !== 'GET' && method !== 'HEAD')
            body = request.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
        else
            body = Promise.resolve(null);
        return body.then(function (bytes) {
            return new Promise(function (resolve, reject) {
                if (signal && signal.aborted) {
                    reject(aborted());
                    return;
                }
                var id = String(nextId++);
                pending[id] = { resolve: resolve, reject: reject };
                if (signal) {
                    signal.addEventListener('abort', function () {
                        if (!pending[id])
                            return;
                        delete pending[id];
                        whenConnected(function (channel) { channel.mxRest.cancel(id); });
                        reject(aborted());
                    });
                }
                whenConnected(function (channel) {
                    channel.mxRest.request(id, method, url.href, bytes ? toBase64(bytes) : '');
                });
            });
        });
    };

    function resolveFetch(id, status, headers, body, base64) {
        var entry = pending[id];
        if (!entry)
            return;
        delete pending[id];
        var empty = status === 204 || status === 205 || status === 304;
        entry.resolve(new Response(empty ? null : (base64 ? fromBase64(body) : body),
                                   { status: status, headers: headers }));
    }

    // A failed load, as a browser reports one: a TypeError, here with the
    // application's status as its code.
    function rejectFetch(id, message, code) {
        var entry = pending[id];
        if (!entry)
            return;
        delete pending[id];
        var error = new TypeError(message);
        error.code = code;
        entry.reject(error);
    }
})();
