// Starts the page the address names ("#/dashboard", "#/history", else the
// library), then says "ready" to the program.
(function () {
    'use strict';

    var K = window.Kelvara;
    var name = K.page();
    var page = K.pages[name];
    document.body.setAttribute('data-page', page.app);
    page.start(document.getElementById('app'));
    K.sayReady(page.app);
    // Each page keeps its own state: another route starts afresh.
    window.addEventListener('hashchange', function () {
        if (K.page() !== name)
            location.reload();
    });
})();
