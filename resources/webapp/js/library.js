// The library page: the sidebar with the library's lists, categories,
// contacts and tags, the documents of the chosen entry, their context menu,
// and the tools that reach the program (import, files, text recognition,
// export, the workspace's state).
(function () {
    'use strict';

    var K = window.Kelvara;
    var el = K.el;

    // The fixed entries of the sidebar, as the library window names them.
    var fixedNodes = [
        { id: 'all', title: 'All', test: function () { return true; } },
        { id: 'filter/inbox', title: 'Unconfirmed', test: function (doc) { return doc.confirmed !== true; } },
        { id: 'filter/notpaid', type: 'notpaid', title: 'Not Paid',
          test: function (doc) { return doc.paymentDate === null || doc.paymentDate === undefined ? !doc.doctype : false; } },
        { id: 'filter/starred', title: 'Starred', test: function (doc) { return doc.star === true; } }
    ];

    var groups = [
        { type: 'category', title: 'Categories', field: 'category' },
        { type: 'contact', title: 'Contacts', field: 'contact' },
        { type: 'tag', title: 'Tags', field: 'tags' }
    ];

    var state = {
        node: fixedNodes[0],
        selected: null,
        menus: {},
        nextMenu: 1,
        failed: null,
        loading: true
    };
    var parts = {};

    function nodeTest(node) {
        if (node.test)
            return node.test;
        if (node.type === 'tag')
            return function (doc) { return K.isObject(doc.tags) && doc.tags[node.id] === true; };
        return function (doc) { return doc[node.type] === node.id; };
    }

    function visibleDocuments() {
        var test = nodeTest(state.node);
        var list = [];
        K.records.forEach(function (record) {
            if (!K.isDocument(record) || record.hide === true || !test(record))
                return;
            list.push(record);
        });
        list.sort(function (a, b) {
            var byDay = (K.number(b.date) || 0) - (K.number(a.date) || 0);
            return byDay || K.title(a).localeCompare(K.title(b));
        });
        return list;
    }

    function status(text, kind) {
        K.clear(parts.status);
        if (text)
            parts.status.appendChild(el('span', { 'class': kind || '', text: text }));
    }

    // --- Sidebar ------------------------------------------------------

    function treeItem(node) {
        var selected = state.node.id === node.id;
        return el('li', {}, [el('button', {
            'class': 'tree-item' + (selected ? ' selected' : ''),
            'data-id': node.id,
            'aria-current': selected ? 'true' : null,
            onclick: function (event) { choose(node, event.altKey); },
            text: node.title
        })]);
    }

    function drawSidebar() {
        var tree = K.clear(parts.tree);
        tree.appendChild(el('ul', { 'class': 'tree' }, fixedNodes.map(treeItem)));
        groups.forEach(function (group) {
            var nodes = K.recordsOfType(group.type).filter(function (record) { return record.hide !== true; }).map(function (record) {
                return { id: record._id, type: group.type, title: K.title(record, 'Untitled') };
            });
            if (!nodes.length)
                return;
            nodes.sort(function (a, b) { return a.title.localeCompare(b.title); });
            tree.appendChild(el('h2', { 'class': 'tree-heading', text: group.title }));
            tree.appendChild(el('ul', { 'class': 'tree' }, nodes.map(treeItem)));
        });
    }

    // Shows the entry here and in the library window; with Option (Alt)
    // the window filters its list instead.
    function choose(node, alt) {
        state.node = node;
        var value = { id: node.id, alt: !!alt };
        if (node.type)
            value.type = node.type;
        K.send('selectTreeItem', value);
        draw();
    }

    // --- Documents ----------------------------------------------------

    function amountCell(value, currency) {
        return el('td', { 'class': 'number' + (value < 0 ? ' expense' : ''), text: value === null ? '' : K.money(value, currency) });
    }

    function documentRow(doc) {
        // As the library window lists it: in the document's own currency.
        var amounts = K.amounts(doc, true);
        var currency = K.text(doc.currency) || K.defaultCurrency();
        var row = el('tr', {
            'data-id': doc._id,
            'class': state.selected === doc._id ? 'selected' : null,
            draggable: K.assetInfo(doc.asset) ? 'true' : null,
            onclick: function () { select(doc._id); },
            oncontextmenu: function (event) {
                event.preventDefault();
                select(doc._id);
                showMenu(doc, event.clientX, event.clientY);
            },
            ondragstart: function (event) {
                var asset = K.assetInfo(doc.asset);
                if (!asset)
                    return;
                event.dataTransfer.setData('text/plain', K.title(doc));
                K.send('dragAssets', { id: K.env.wid, assets: [asset] });
            }
        }, [
            el('td', { 'class': 'date', text: K.day(doc.date) }),
            el('td', { 'class': 'title' }, [
                doc.star === true ? el('span', { 'class': 'star', 'aria-label': 'Starred', text: '\u2605 ' }) : null,
                K.title(doc, 'Untitled')
            ]),
            el('td', { text: K.titleOf(doc.contact) }),
            el('td', { text: K.titleOf(doc.category) }),
            amountCell(amounts ? amounts.net : null, currency),
            amountCell(amounts ? amounts.tax : null, currency),
            amountCell(amounts ? amounts.gross : null, currency),
            el('td', { 'class': 'paid', text: K.day(doc.paymentDate) })
        ]);
        return row;
    }

    function drawDocuments() {
        var body = K.clear(parts.rows);
        K.clear(parts.empty);
        if (state.failed) {
            parts.empty.appendChild(K.notice(state.failed, 'error'));
            return;
        }
        if (state.loading) {
            parts.count.textContent = '';
            parts.empty.appendChild(K.notice('Loading\u2026'));
            return;
        }
        var documents = visibleDocuments();
        documents.forEach(function (doc) { body.appendChild(documentRow(doc)); });
        parts.count.textContent = documents.length === 1 ? '1 document' : documents.length + ' documents';
        if (!documents.length)
            parts.empty.appendChild(K.notice(K.records.size ? 'No documents' : 'No data found'));
    }

    function select(uid) {
        state.selected = uid;
        Array.prototype.forEach.call(parts.rows.children, function (row) {
            row.classList.toggle('selected', row.getAttribute('data-id') === uid);
        });
    }

    function draw() {
        parts.heading.textContent = state.node.title;
        drawSidebar();
        drawDocuments();
    }

    // --- Context menu -------------------------------------------------

    function showMenu(doc, x, y) {
        var menuId = 'document-' + state.nextMenu++;
        var asset = K.assetInfo(doc.asset);
        var share = { text: K.title(doc) };
        if (typeof doc.url === 'string' && /^https?:\/\//i.test(doc.url))
            share.url = doc.url;
        var items = [
            { itemId: 'contact', title: 'Show Contact', disabled: !K.titleOf(doc.contact) },
            { itemId: 'category', title: 'Show Category', disabled: !K.titleOf(doc.category) },
            { itemId: 'separator-1', separator: true },
            { itemId: 'starred', title: 'Starred', checked: doc.star === true, disabled: true },
            { itemId: 'download', title: 'Download File', disabled: !asset },
            { itemId: 'separator-2', separator: true },
            { itemId: 'share', title: 'Share', share: share }
        ];
        state.menus[menuId] = doc._id;
        K.send('showContextMenu', { menuId: menuId, x: Math.round(x), y: Math.round(y), items: items });
    }

    function menuChosen(value) {
        if (!K.isObject(value) || typeof value.menuId !== 'string')
            return;
        var uid = state.menus[value.menuId];
        delete state.menus[value.menuId];
        var doc = uid && K.records.get(uid);
        if (!doc)
            return;
        if (value.itemId === 'contact' || value.itemId === 'category') {
            var target = K.records.get(doc[value.itemId]);
            if (target)
                choose({ id: target._id, type: value.itemId, title: K.title(target, 'Untitled') }, false);
        } else if (value.itemId === 'download') {
            var asset = K.assetInfo(doc.asset);
            if (asset)
                K.send('downloadAssets', { id: K.env.wid, assets: [asset] });
        }
    }

    function menuClosed(value) {
        if (K.isObject(value) && typeof value.menuId === 'string')
            delete state.menus[value.menuId];
    }

    // --- Tools --------------------------------------------------------

    function describeBytes(count) {
        return new Intl.NumberFormat(K.env.locale, { style: 'unit', unit: count < 1024 ? 'byte' : 'kilobyte', maximumFractionDigits: 1 })
            .format(count < 1024 ? count : count / 1024);
    }

    function failure(what) {
        return function (error) { status(what + ': ' + K.errorText(error), 'error'); };
    }

    // The recognised text of an image, shown below the toolbar.
    function recognise(blob, name) {
        status('Recognising text in ' + name + '\u2026');
        return blob.arrayBuffer().then(function (bytes) {
            return K.request('/ocr', { method: 'POST', body: bytes });
        }).then(function (response) {
            if (!response.ok)
                throw new Error('No data found');
            return response.json();
        }).then(function (result) {
            var text = K.isObject(result) ? K.text(result.text) : (typeof result === 'string' ? result : '');
            status(text ? 'Text in ' + name + ': ' + text : 'No text found in ' + name);
        }, failure('Text recognition failed'));
    }

    function openFile(accept, andRecognise) {
        return K.request('/file' + K.query({ accept: accept })).then(function (response) {
            if (!response.ok)
                throw new Error('No file');
            var name = response.headers.get('x-app-filename') || 'file';
            var type = response.headers.get('content-type') || '';
            return response.blob().then(function (blob) {
                if (andRecognise && type.indexOf('image/') === 0)
                    return recognise(blob, name);
                status(name + ' (' + describeBytes(blob.size) + ')');
            });
        }, function () { status(''); });
    }

    function importAddress(event) {
        event.preventDefault();
        var address = parts.address.value.trim();
        if (!/^https?:\/\/\S+$/i.test(address)) {
            status('Enter a web address beginning with http:// or https://', 'error');
            return;
        }
        status('Importing ' + address + '\u2026');
        K.request('/import' + K.query({ url: address })).then(function (response) {
            if (!response.ok)
                throw new Error('Fail');
            var type = response.headers.get('content-type') || '';
            return response.blob().then(function (blob) {
                if (type.indexOf('image/') === 0)
                    return recognise(blob, address);
                status('Imported ' + address + ' (' + describeBytes(blob.size) + ')');
            });
        }).catch(failure('Could not import ' + address));
    }

    function csvField(text) {
        text = String(text);
        return /[",;\n\r]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
    }

    function exportList() {
        var lines = [['Date', 'Title', 'Contact', 'Category', 'Net', 'Tax', 'Gross', 'Currency'].join(',')];
        visibleDocuments().forEach(function (doc) {
            var amounts = K.amounts(doc);
            var date = K.dayToDate(doc.date);
            lines.push([
                date ? date.toISOString().slice(0, 10) : '', K.title(doc), K.titleOf(doc.contact), K.titleOf(doc.category),
                amounts ? amounts.net.toFixed(2) : '', amounts ? amounts.tax.toFixed(2) : '', amounts ? amounts.gross.toFixed(2) : '',
                K.defaultCurrency()
            ].map(csvField).join(','));
        });
        var name = (state.node.title || 'Documents') + '.csv';
        K.request('/export' + K.query({ name: name }), { method: 'POST', body: lines.join('\r\n') + '\r\n' }).then(function (response) {
            if (!response.ok)
                throw new Error('Fail');
            status('Exported ' + name);
            K.send('showNotification', { title: 'Export finished', message: name });
        }, function () { status(''); });
    }

    function showWorkspace() {
        if (!K.env.wid) {
            status('No library is open', 'error');
            return;
        }
        K.getJSON('/ws/status' + K.query({ wid: K.env.wid })).then(function (info) {
            if (!K.isObject(info) || !K.isObject(info.transactions) || !K.isObject(info.assets))
                throw new Error('No data found');
            var count = function (map) {
                return Object.keys(map).reduce(function (sum, key) { return sum + (K.number(map[key]) || 0); }, 0);
            };
            var plural = function (number, one, many) { return number + ' ' + (number === 1 ? one : many); };
            status(plural(Object.keys(info.transactions).length, 'device', 'devices') + ', ' +
                   plural(count(info.transactions), 'transaction', 'transactions') + ', ' + plural(count(info.assets), 'file', 'files'));
        }).catch(failure('Workspace'));
    }

    // --- Page ---------------------------------------------------------

    function build(root) {
        parts.tree = el('nav', { 'class': 'sidebar-content', 'aria-label': 'Library' });
        parts.heading = el('h1', { 'class': 'heading' });
        parts.count = el('span', { 'class': 'count' });
        parts.status = el('div', { 'class': 'status', role: 'status' });
        parts.rows = el('tbody');
        parts.empty = el('div', { 'class': 'empty' });
        parts.address = el('input', { type: 'url', placeholder: 'https://', 'aria-label': 'Web address to import', 'class': 'address' });
        var button = function (label, action, name) {
            return el('button', { type: 'button', 'class': 'tool', 'data-tool': name, onclick: action, text: label });
        };
        root.appendChild(el('div', { 'class': 'library' }, [
            el('aside', { 'class': 'sidebar' }, [el('div', { 'class': 'titlebar-space' }), parts.tree]),
            el('main', { 'class': 'content' }, [
                el('header', { 'class': 'toolbar' }, [
                    el('div', { 'class': 'title-group' }, [parts.heading, parts.count])
                ]),
                el('div', { 'class': 'tools' }, [
                    el('form', { 'class': 'import', onsubmit: importAddress }, [parts.address, el('button', { type: 'submit', 'class': 'tool', 'data-tool': 'import', text: 'Import' })]),
                    button('Open File\u2026', function () { openFile('application/pdf,image/png,image/jpeg', false); }, 'file'),
                    button('Recognise Text\u2026', function () { openFile('image/png,image/jpeg,image/tiff', true); }, 'ocr'),
                    button('Export\u2026', exportList, 'export'),
                    button('Workspace', showWorkspace, 'workspace')
                ]),
                parts.status,
                el('div', { 'class': 'table-scroll' }, [
                    el('table', { 'class': 'documents' }, [
                        el('thead', {}, [el('tr', {}, ['Date', 'Title', 'Contact', 'Category', 'Net', 'Tax', 'Gross', 'Paid'].map(function (title, index) {
                            return el('th', { scope: 'col', 'class': index >= 4 && index <= 6 ? 'number' : null, text: title });
                        }))]),
                        parts.rows
                    ]),
                    parts.empty
                ])
            ])
        ]));
    }

    K.pages[''] = {
        app: 'library',
        start: function (root) {
            build(root);
            K.on('contextMenuAction', menuChosen);
            K.on('contextMenuClose', menuClosed);
            K.onEnv(draw);
            K.onRecords(function () {
                state.loading = false;
                state.failed = null;
                draw();
            }, function (error) { status('Could not update the documents: ' + K.errorText(error), 'error'); });
            K.followUpdates();
            draw();
            return K.loadEnv().then(K.loadRecords).then(function () {
                state.loading = false;
                state.failed = null;
                draw();
            }, function (error) {
                state.loading = false;
                state.failed = K.errorText(error);
                draw();
            });
        }
    };
})();
