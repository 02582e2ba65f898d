#pragma once

namespace kelvara {

// The commands of a library window's menus and toolbar that the library
// enables (LibraryCommands::validateUserInterfaceItem()).
enum class LibraryAction {
    doSearch,
    doSearchHelp,
    doOpenImportHelpPage,
    doImportMenu,
    doImport,
    doExport,
    doReport,
    doTrashDeletePermanentlyAll,
    doImportFromGrandTotal,
    doAddSearchTerm,
    doNewEntry,
    printDocument,
    saveDocument,
    // Commands of other parts of the program on the library window.
    doSaveCopyToFolder,
    doSaveCopyTo,
    doSync,
    doSyncFull,
};

} // namespace kelvara
