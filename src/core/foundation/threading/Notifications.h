#pragma once

#include <QLatin1String>

namespace kelvara {

// The application's own notification names, posted and observed through
// NotificationCenter. Each constant's text equals its name; the poster
// defines what the sender and the user info carry. Next to each: who posts
// it -> who observes it.
//
// Compile-time constants: usable from any thread and before main().

// Import (a document was made; user info "docUID" and "session") -> list and search, inspector.
inline constexpr QLatin1String mx_didImportItem("mx_didImportItem");
// Library document, filter bar -> window controller, list and search.
inline constexpr QLatin1String mx_didChangeSearchString("mx_didChangeSearchString");
// Import (watched-folder list) -> watched-folder settings cells.
inline constexpr QLatin1String mx_willUpdateWatchedFoldersList("mx_willUpdateWatchedFoldersList");
// Library document, tree controller -> main view, content view.
inline constexpr QLatin1String mx_didChangeDocumentCount("mx_didChangeDocumentCount");
// Sync engine -> library document.
inline constexpr QLatin1String mx_shouldCheckDocumentCount("mx_shouldCheckDocumentCount");
// Sync engine -> library document (drops its cache of used currencies).
inline constexpr QLatin1String mx_didChangeCurrencyUsed("mx_didChangeCurrencyUsed");
// Sync engine, import (duplicate check, reprocessing) -> list and search, inspector, main window.
inline constexpr QLatin1String mx_shouldUpdateView("mx_shouldUpdateView");
// Sync engine, activity log -> main window.
inline constexpr QLatin1String mx_shouldUpdateBadge("mx_shouldUpdateBadge");
// Sync engine -> document viewer.
inline constexpr QLatin1String mx_shouldUpdatePDFView("mx_shouldUpdatePDFView");
// Library window -> nobody.
inline constexpr QLatin1String mx_shouldUpdateConfirmButton("mx_shouldUpdateConfirmButton");
// Import progress, library start-up -> main window.
inline constexpr QLatin1String mx_shouldUpdateProgressUI("mx_shouldUpdateProgressUI");
// Document viewer -> inspector (date, amount, tax and title panels).
inline constexpr QLatin1String mx_shouldUpdateValueHighlights("mx_shouldUpdateValueHighlights");
// Application shell (the application lost the focus) -> library document (saves).
inline constexpr QLatin1String mx_shouldSaveDocument("mx_shouldSaveDocument");
// Sync engine -> list cells.
inline constexpr QLatin1String mx_shouldUpdateTableCell("mx_shouldUpdateTableCell");
// Shell, import, library document, list and search, desktop search -> list and search.
inline constexpr QLatin1String mx_shouldSelectDocumentByUID("mx_shouldSelectDocumentByUID");
// Document viewer (context menu) -> inspector (bank panel).
inline constexpr QLatin1String mx_shouldPerformPayment("mx_shouldPerformPayment");
// Sync engine (end of the first round), library document (download overlay)
// -> library document, window controller, web main window.
inline constexpr QLatin1String mx_didFinishStartupSync("mx_didFinishStartupSync");
// Sync engine (after a save, with the changed records) -> web views.
inline constexpr QLatin1String mx_didUpdateRecords("mx_didUpdateRecords");
// Sync engine -> inspector.
inline constexpr QLatin1String mx_didChangeRevisionSafetyMode("mx_didChangeRevisionSafetyMode");
// Sync engine (once after a round that wrote its many records straight to
// the store, without a change event per record; the sender is the library
// context) -> library document (reloads what it shows).
inline constexpr QLatin1String mx_shouldReloadRecords("mx_shouldReloadRecords");
// Array controller -> list and search, dashboard, local web server (selection).
inline constexpr QLatin1String mx_didUpdateDocumentsSelection("mx_didUpdateDocumentsSelection");
// Sync engine, sidebar actions -> list and search, main window.
inline constexpr QLatin1String mx_shouldUpdateTree("mx_shouldUpdateTree");
// Sync engine, main window -> sidebar cells.
inline constexpr QLatin1String mx_shouldUpdateTreeCell("mx_shouldUpdateTreeCell");
// Shell, drag and drop, import, main window, list and search, tree plugin -> main window.
inline constexpr QLatin1String mx_shouldSelectTreeNode("mx_shouldSelectTreeNode");
// Bank panel -> library settings screen: show the tab named by the user
// info's "tab" (a tab's identifier, such as "banking"). Posted right after
// mx_shouldSelectTreeNode has asked for the node "settings".
inline constexpr QLatin1String mx_shouldSelectLibrarySettingsTab("mx_shouldSelectLibrarySettingsTab");
// Tree objects -> main window.
inline constexpr QLatin1String mx_setTreeNodeTitle("mx_setTreeNodeTitle");
// Sidebar cell, scroll view -> main window.
inline constexpr QLatin1String mx_showTreeItemPopover("mx_showTreeItemPopover");
// Tree controller -> main view, content view.
inline constexpr QLatin1String mx_didUpdateTreeNodeSelection("mx_didUpdateTreeNodeSelection");
// Tree plugin -> filter bar.
inline constexpr QLatin1String mx_shouldSelectFilter("mx_shouldSelectFilter");
// Application shell (scripted export) -> library document (starts its local web server).
inline constexpr QLatin1String mx_startWebServer("mx_startWebServer");

} // namespace kelvara
