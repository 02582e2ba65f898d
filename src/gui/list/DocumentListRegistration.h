#pragma once

namespace kelvara {

// Builds the document list into the program: the library window's
// destination makes MVDocumentListViewController (list) and
// MVDocumentTableViewController (table), and a document's file opens with
// the desktop's default application. Once per process, on the main thread.
void registerDocumentLists();
// The dashboard beside the list becomes the web application's page (its web
// engine starts when it is first shown). Once per process, on the main thread.
void registerWebDashboard();

} // namespace kelvara
