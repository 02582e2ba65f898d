// js-fake: made-up content for a sample library.
//
// Written for the engine the program embeds (ECMAScript 2016, no async
// functions or object spread).
//
// Entry point (global):
//   hostSyncCreateFakeContent(count, language, taxRates, currency) ->
//     {items: [change objects with "_type": categories, tags, contacts,
//              documents (gross, tax and the tax per rate)], pdf: [{_id (of the document), number, date,
//              dueDate, currency, seller, buyer, items: [{description,
//              quantity, unitPrice, taxRate}], iban, paymentTerms}]}
// with the alias swiftSyncCreateFakeContent. The documents' amounts are
// those their invoices add up to, so a rendered PDF reads back to them.

var KFAKE = (function () {
    'use strict';

    // The alphabet of the library's record ids.
    var ALPHABET = '0123456789abcdefghjkmnpqrtuvwxyz';

    // A small deterministic generator: the same request gives the same
    // library, which keeps demonstrations repeatable.
    function Random(seed) {
        this.state = seed >>> 0 || 1;
    }
    Random.prototype.next = function () {
        var x = this.state;
        x ^= x << 13;
        x ^= x >>> 17;
        x ^= x << 5;
        this.state = x >>> 0;
        return this.state / 4294967296;
    };
    Random.prototype.int = function (min, max) {
        return min + Math.floor(this.next() * (max - min + 1));
    };
    Random.prototype.pick = function (list) {
        return list[Math.floor(this.next() * list.length)];
    };

    function makeId(random) {
        var id = '';
        for (var i = 0; i < 26; i++)
            id += ALPHABET.charAt(random.int(0, 31));
        return id;
    }

    function round(x) {
        return Math.round(x * 100 + (x >= 0 ? 1e-7 : -1e-7)) / 100;
    }

    var WORDS = {
        en: {categories: ['Office', 'Travel', 'Software', 'Telephone', 'Marketing'], tags: ['Tax return', 'Project A'],
            items: ['Printer paper', 'Toner cartridge', 'Consulting hour', 'Train ticket', 'Hotel night', 'Software licence',
                'Mobile plan', 'Flyers', 'Web hosting', 'Desk lamp'], terms: 'Payable within 14 days without deduction.'},
        de: {categories: ['Büro', 'Reisen', 'Software', 'Telefon', 'Werbung'], tags: ['Steuererklärung', 'Projekt A'],
            items: ['Druckerpapier', 'Tonerkartusche', 'Beratungsstunde', 'Bahnfahrkarte', 'Hotelübernachtung', 'Softwarelizenz',
                'Mobilfunktarif', 'Flyer', 'Webhosting', 'Schreibtischlampe'], terms: 'Zahlbar innerhalb von 14 Tagen ohne Abzug.'},
        fr: {categories: ['Bureau', 'Voyages', 'Logiciels', 'Téléphone', 'Publicité'], tags: ['Déclaration', 'Projet A'],
            items: ['Papier imprimante', 'Cartouche de toner', 'Heure de conseil', 'Billet de train', "Nuit d'hôtel", 'Licence logicielle',
                'Forfait mobile', 'Prospectus', 'Hébergement web', 'Lampe de bureau'], terms: 'Payable sous 14 jours sans escompte.'},
        it: {categories: ['Ufficio', 'Viaggi', 'Software', 'Telefono', 'Pubblicità'], tags: ['Dichiarazione', 'Progetto A'],
            items: ['Carta per stampante', 'Cartuccia toner', 'Ora di consulenza', 'Biglietto del treno', 'Notte in hotel', 'Licenza software',
                'Piano mobile', 'Volantini', 'Hosting web', 'Lampada da scrivania'], terms: 'Pagabile entro 14 giorni senza detrazioni.'},
        es: {categories: ['Oficina', 'Viajes', 'Software', 'Teléfono', 'Publicidad'], tags: ['Declaración', 'Proyecto A'],
            items: ['Papel de impresora', 'Cartucho de tóner', 'Hora de consultoría', 'Billete de tren', 'Noche de hotel', 'Licencia de software',
                'Tarifa móvil', 'Folletos', 'Alojamiento web', 'Lámpara de escritorio'], terms: 'Pagadero en 14 días sin deducción.'}
    };

    var SELLERS = [
        {name: 'Northwind Supplies GmbH', street: 'Hafenstraße 12', zip: '20457', city: 'Hamburg', country: 'DE', vatId: 'DE123456789', iban: 'DE89370400440532013000'},
        {name: 'Blue Harbour Travel Ltd', street: '4 Quay Street', zip: 'BS1 4DJ', city: 'Bristol', country: 'GB', vatId: 'GB123456789', iban: 'GB33BUKB20201555555555'},
        {name: 'Atelier Lumière SARL', street: '18 rue des Lilas', zip: '69003', city: 'Lyon', country: 'FR', vatId: 'FR12345678901', iban: 'FR1420041010050500013M02606'},
        {name: 'Soluzioni Verdi S.r.l.', street: 'Via Roma 7', zip: '20121', city: 'Milano', country: 'IT', vatId: 'IT12345678901', iban: 'IT60X0542811101000000123456'},
        {name: 'Sierra Digital S.L.', street: 'Calle Mayor 21', zip: '28013', city: 'Madrid', country: 'ES', vatId: 'ESB12345678', iban: 'ES9121000418450200051332'}
    ];

    var BUYER = {name: 'Sample Company', street: 'Main Street 1', zip: '10115', city: 'Berlin', country: 'DE'};

    function create(count, language, taxRates, currency) {
        var n = Math.max(0, Math.min(10000, Math.floor(Number(count) || 0)));
        var words = WORDS[String(language || 'en').slice(0, 2)] || WORDS.en;
        var rates = (Array.isArray(taxRates) ? taxRates : []).map(Number).filter(function (r) { return isFinite(r) && r >= 0; });
        if (!rates.length)
            rates = [0];
        var code = String(currency || 'EUR').toUpperCase();
        var random = new Random(n * 7919 + code.charCodeAt(0));
        var items = [], pdf = [];

        var categories = words.categories.map(function (title) {
            var record = {_type: 'category', _id: makeId(random), title: title};
            items.push(record);
            return record;
        });
        var tags = words.tags.map(function (title) {
            var record = {_type: 'tag', _id: makeId(random), title: title};
            items.push(record);
            return record;
        });
        var contacts = SELLERS.map(function (s, i) {
            var record = {_type: 'contact', _id: makeId(random), title: s.name, address: s.street + '\n' + s.zip + ' ' + s.city,
                country: s.country, vatId: s.vatId, iban: s.iban, category: categories[i % categories.length]._id};
            items.push(record);
            return record;
        });

        var today = new Date();
        for (var i = 0; i < n; i++) {
            var which = random.int(0, SELLERS.length - 1);
            var seller = SELLERS[which];
            var issued = new Date(today.getTime() - random.int(1, 365) * 86400000);
            var due = new Date(issued.getTime() + 14 * 86400000);
            var lines = [];
            var lineCount = random.int(1, 4);
            for (var l = 0; l < lineCount; l++) {
                lines.push({description: random.pick(words.items), quantity: random.int(1, 5),
                    unitPrice: random.int(100, 25000) / 100, taxRate: random.pick(rates)});
            }
            var byRate = {}, net = 0;
            lines.forEach(function (line) {
                var amount = round(line.quantity * line.unitPrice);
                byRate[line.taxRate] = round((byRate[line.taxRate] || 0) + amount);
                net = round(net + amount);
            });
            // The tax per rate, keyed as the library keys rates ("19",
            // "7.5"); a rate of 0 carries no tax.
            var tax = 0;
            var taxDetails = {};
            Object.keys(byRate).forEach(function (r) {
                var amount = round(byRate[r] * Number(r) / 100);
                tax = round(tax + amount);
                if (Number(r) > 0)
                    taxDetails[String(Number(r))] = amount;
            });
            var number = 'INV-' + issued.getFullYear() + '-' + String(1000 + i);
            var docId = makeId(random);
            var docTags = {};
            if (random.next() < 0.3)
                docTags[random.pick(tags)._id] = true;
            items.push({
                _type: 'doc', _id: docId, title: number, date: dayNumber(issued), gross: round(net + tax), tax: tax,
                currency: code, contact: contacts[which]._id, category: contacts[which].category, iban: seller.iban,
                tags: docTags, taxDetails: taxDetails
            });
            pdf.push({
                _id: docId, number: number, date: dayNumber(issued), dueDate: dayNumber(due), currency: code,
                seller: seller, buyer: BUYER, items: lines, iban: seller.iban, paymentTerms: words.terms
            });
        }
        return {items: items, pdf: pdf};
    }

    function dayNumber(d) {
        return d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate();
    }

    return {create: create};
})();

function hostSyncCreateFakeContent(count, language, taxRates, currency) {
    return KFAKE.create(count, language, taxRates, currency);
}

var swiftSyncCreateFakeContent = hostSyncCreateFakeContent;
