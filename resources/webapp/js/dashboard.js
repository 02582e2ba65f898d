// The dashboard: the gross or net amounts (as the program's "Net amounts"
// says) and the tax of the documents the library window has chosen, beside
// those of the previous period. The program sums them ("POST /dashboard",
// in the library's currency); the page draws.
(function () {
    'use strict';

    var K = window.Kelvara;
    var el = K.el;

    var state = { selection: null, badSelection: false, failed: null, sums: null, loading: true };
    var root = null;
    var drawnWidth = 0; // the root's width the page was last drawn for
    var asked = 0;

    // The program's sums of one list as numbers, or null when the answer
    // has another shape.
    function totals(value) {
        if (!K.isObject(value) || typeof value.count !== 'number')
            return null;
        var sums = { count: value.count };
        var complete = ['income', 'expenses', 'taxOut', 'taxIn', 'grossIncome', 'grossExpenses'].every(function (key) {
            sums[key] = typeof value[key] === 'string' ? Number(value[key]) : NaN;
            return isFinite(sums[key]);
        });
        if (!complete)
            return null;
        // Documents in another currency without an exchange rate: counted,
        // but left out of the sums (an older program does not say).
        sums.withoutExchangeRate = typeof value.withoutExchangeRate === 'number' ? value.withoutExchangeRate : 0;
        sums.tax = sums.taxOut - sums.taxIn;
        return sums;
    }

    // The figures in the amounts chosen: income, expenses and their result.
    function chosen(sums, net) {
        var shown = { count: sums.count, withoutExchangeRate: sums.withoutExchangeRate,
                      taxOut: sums.taxOut, taxIn: sums.taxIn, tax: sums.tax,
                      income: net ? sums.income : sums.grossIncome, expenses: net ? sums.expenses : sums.grossExpenses };
        shown.result = shown.income - shown.expenses;
        return shown;
    }

    // Asks the program for the sums of the selection; only the answer to
    // the latest request is drawn. The program answers a request it takes
    // for an older one "Superseded" (409); requests may reach it in another
    // order than they were sent, so the latest is then asked again, a few
    // times at most.
    function fetchSums(retries) {
        if (!state.selection)
            return;
        retries = retries || 0;
        var request = ++asked;
        K.request('/dashboard', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ items: state.selection.items, itemsPrevious: state.selection.previous })
        }).then(function (response) {
            if (!response.ok)
                throw new Error('No data found');
            return response.json();
        }).then(function (answer) {
            var current = K.isObject(answer) ? totals(answer.current) : null;
            var previous = K.isObject(answer) ? totals(answer.previous) : null;
            var currency = K.isObject(answer) ? K.text(answer.currency) : '';
            var net = K.isObject(answer) ? answer.amountsNet : null;
            if (!current || !previous || !/^[A-Z]{3}$/.test(currency) || typeof net !== 'boolean')
                throw new Error('No data found');
            return { current: chosen(current, net), previous: chosen(previous, net), currency: currency, net: net };
        }).then(function (sums) {
            if (request !== asked)
                return;
            state.sums = sums;
            state.failed = null;
            state.loading = false;
            draw();
        }, function (error) {
            if (request !== asked)
                return;
            if (error && error.code === 409 && retries < 3) {
                fetchSums(retries + 1);
                return;
            }
            state.sums = null;
            state.failed = K.errorText(error);
            state.loading = false;
            draw();
        });
    }

    function uidList(value) {
        return Array.isArray(value) ? value.filter(function (uid) { return typeof uid === 'string'; }) : null;
    }

    // The program's "dashboardSelectionChanged"; a value of another shape
    // leaves the dashboard showing that there is no data.
    function selectionChanged(value) {
        var items = K.isObject(value) ? uidList(value.items) : null;
        var previous = K.isObject(value) ? uidList(value.itemsPrevious) : null;
        state.badSelection = !items || !previous;
        if (state.badSelection) {
            state.selection = null;
            ++asked;
        } else {
            state.selection = { items: items, previous: previous, title: K.text(value.title) };
            // The figures shown stay until the new ones arrive.
            state.loading = !state.sums;
            fetchSums();
        }
        draw();
    }

    function change(current, previous) {
        if (!previous)
            return '';
        return K.percent((current - previous) / Math.abs(previous));
    }

    function figure(name, key, current, previous, hasPrevious, currency, sign) {
        var value = current[key];
        return el('section', { 'class': 'figure', 'data-figure': key }, [
            el('h2', { text: name }),
            el('p', { 'class': 'value' + (sign && value < 0 ? ' expense' : ''), text: K.money(value, currency) }),
            hasPrevious ? el('p', { 'class': 'previous' }, [
                el('span', { text: 'Previous period: ' + K.money(previous[key], currency) }),
                previous[key] ? el('span', { 'class': 'change', text: ' (' + change(value, previous[key]) + ')' }) : null
            ]) : null
        ]);
    }

    // Bars of the current and the previous period side by side, drawn as
    // SVG so that they print as they show. Drawn at `available` pixels, one
    // unit a pixel: a narrow pane gets shorter bars, not smaller text.
    function chart(current, previous, hasPrevious, currency, available) {
        var rows = [
            { name: 'Income', key: 'income' },
            { name: 'Expenses', key: 'expenses' },
            { name: 'Tax collected', key: 'taxOut' },
            { name: 'Input tax', key: 'taxIn' }
        ];
        var largest = 0;
        rows.forEach(function (row) {
            largest = Math.max(largest, Math.abs(current[row.key]), hasPrevious ? Math.abs(previous[row.key]) : 0);
        });
        var labelWidth = 130, valueWidth = 130, rowHeight = hasPrevious ? 44 : 28;
        var width = Math.round(Math.max(labelWidth + valueWidth + 40, Math.min(available > 0 ? available : 680, 760)));
        var barArea = width - labelWidth - valueWidth;
        var height = rows.length * rowHeight + 8;
        var svg = el('svg:svg', { 'class': 'chart', viewBox: '0 0 ' + width + ' ' + height, width: width, height: height,
                                   role: 'img', 'aria-label': 'Income, expenses and tax' });
        rows.forEach(function (row, index) {
            var y = 4 + index * rowHeight;
            svg.appendChild(el('svg:text', { x: 0, y: y + 15, 'class': 'chart-label', text: row.name }));
            var bars = [{ value: current[row.key], 'class': 'bar-current' }];
            if (hasPrevious)
                bars.push({ value: previous[row.key], 'class': 'bar-previous' });
            bars.forEach(function (bar, barIndex) {
                var length = largest ? Math.max(1, Math.abs(bar.value) / largest * barArea) : 1;
                var barY = y + barIndex * 18;
                svg.appendChild(el('svg:rect', { x: labelWidth, y: barY + 3, width: length.toFixed(1), height: 14, rx: 3,
                                                 'class': bar['class'] + ' ' + row.key }));
                svg.appendChild(el('svg:text', { x: (labelWidth + length + 6).toFixed(1), y: barY + 15, 'class': 'chart-value',
                                                 text: K.money(bar.value, currency) }));
            });
        });
        return svg;
    }

    // What the sums leave out, and why; '' when they leave out nothing.
    function leftOut(sums, period) {
        var n = sums.withoutExchangeRate;
        if (!n)
            return '';
        return period + (n === 1 ? '1 document' : n + ' documents') +
            ' in another currency without an exchange rate ' + (n === 1 ? 'is' : 'are') + ' not included in the sums.';
    }

    function heading(selection, current) {
        if (selection.title)
            return selection.title;
        return current.count === 1 ? '1 Document' : current.count + ' Documents';
    }

    function draw() {
        if (!root)
            return;
        var page = K.clear(root);
        drawnWidth = root.clientWidth;
        var toolbar = el('header', { 'class': 'toolbar' }, [
            el('h1', { 'class': 'heading', text: 'Dashboard' }),
            el('button', { type: 'button', 'class': 'tool no-print', 'data-tool': 'print', onclick: function () { window.print(); }, text: 'Print\u2026' })
        ]);
        page.appendChild(toolbar);
        if (state.failed || state.badSelection) {
            page.appendChild(K.notice(state.failed || 'No data found', 'error'));
            return;
        }
        if (state.loading || !state.selection) {
            page.appendChild(K.notice(state.loading ? 'Loading\u2026' : 'No documents'));
            return;
        }
        if (!state.sums) {
            page.appendChild(K.notice('No documents'));
            return;
        }
        var selection = state.selection;
        var current = state.sums.current;
        var previous = state.sums.previous;
        var currency = state.sums.currency;
        var hasPrevious = selection.previous.length > 0;
        toolbar.firstChild.textContent = heading(selection, current);
        if (!current.count) {
            page.appendChild(K.notice('No documents'));
            return;
        }
        page.appendChild(el('p', { 'class': 'subtitle', text: (current.count === 1 ? '1 document' : current.count + ' documents') +
            (hasPrevious ? ', previous period ' + (previous.count === 1 ? '1 document' : previous.count + ' documents') : '') +
            (state.sums.net ? ', net amounts in ' : ', gross amounts in ') + currency }));
        var notIncluded = [leftOut(current, ''), hasPrevious ? leftOut(previous, 'Previous period: ') : '']
            .filter(function (text) { return text; });
        if (notIncluded.length)
            page.appendChild(el('p', { 'class': 'subtitle left-out', text: notIncluded.join(' ') }));
        page.appendChild(el('div', { 'class': 'figures' }, [
            figure(state.sums.net ? 'Income (net)' : 'Income (gross)', 'income', current, previous, hasPrevious, currency),
            figure(state.sums.net ? 'Expenses (net)' : 'Expenses (gross)', 'expenses', current, previous, hasPrevious, currency),
            figure('Result', 'result', current, previous, hasPrevious, currency, true),
            figure('Tax balance', 'tax', current, previous, hasPrevious, currency, true)
        ]));
        var box = page.appendChild(el('div', { 'class': 'chart-box' }));
        var style = window.getComputedStyle(box);
        var inner = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        box.appendChild(chart(current, previous, hasPrevious, currency, inner));
        if (hasPrevious) {
            box.appendChild(el('p', { 'class': 'legend' }, [
                el('span', { 'class': 'swatch bar-current' }), ' Selected documents ',
                el('span', { 'class': 'swatch bar-previous' }), ' Previous period'
            ]));
        }
    }

    K.pages.dashboard = {
        app: 'dashboard',
        start: function (page) {
            root = el('div', { 'class': 'dashboard' });
            page.appendChild(root);
            K.on('dashboardSelectionChanged', selectionChanged);
            // A save may change the sums: they are asked for again.
            K.on('updatesAvailable', function () { fetchSums(); });
            K.onEnv(draw);
            // The chart is drawn for the pane's width (a scroll bar coming
            // or going changes it too).
            new ResizeObserver(function () {
                if (root.clientWidth !== drawnWidth)
                    draw();
            }).observe(root);
            draw();
            return K.loadEnv().then(function () {
                state.loading = !!state.selection && !state.sums && !state.failed;
                draw();
            });
        }
    };
})();
