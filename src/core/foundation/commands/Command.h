#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <span>

namespace kelvara {

// Every command a menu item, toolbar item, context menu item or key sends
// through the command router to the first target that answers it. Each has
// a selector ("doConfirm:"), its name as text: the object name of the menu
// items that send it, and what the logs and any outside caller give. The
// table in Command.cpp holds each command once, with its selector, its menu
// title and its standard shortcut.
enum class Command {
    AddCategory,
    AddSearchTerm,
    AddSender,
    AddTag,
    ArchiveCategories,
    ArchiveContacts,
    ArchiveTags,
    CheckForBetaUpdates,
    CheckForUpdates,
    ClearRecentDocuments,
    Confirm,
    ConfirmAndPaid,
    Copy,
    Crash,
    CreateContact,
    CreateNewDocument,
    CreateNewDocumentFolder,
    CreateNote,
    CreatePayment,
    CreateReference,
    CreateTag,
    CreateTitle,
    DeleteFromContextMenu,
    DuplicateEntry,
    EmptyTrash,
    Error,
    Export,
    Flag,
    ForceOCR,
    GenerateFakeData,
    GenerateFakeDataFolder,
    Import,
    ImportFromGrandTotal,
    ImportFromScanner,
    ImportFromScannerWithFileMode,
    ImportMenu,
    JournalView,
    MenuCredit,
    MenuDebit,
    MenuDocument,
    MenuOpenFiles,
    MenuOpenOriginalFiles,
    MenuOpenOriginalSourceFiles,
    MenuPaid,
    MenuPaidToday,
    MenuSaveFiles,
    MenuSaveOriginalFiles,
    MenuShowOriginalSourceFiles,
    MergeDocuments,
    MoveDown,
    MoveUp,
    NewEntry,
    OpenDefaultDocument,
    OpenDocument,
    OpenImportHelpPage,
    OpenLogFile,
    OpenRecentDocument,
    OpenService,
    PDFAppend,
    PDFPageMoveDown,
    PDFPageMoveUp,
    PDFPageRemove,
    PDFPageRotateLeft,
    PDFPageRotateRight,
    PDFRemove,
    Paste,
    Print,
    PrintDashboard,
    PrintDocument,
    PrintDocuments,
    PrintDocumentsDuplex,
    PrintDuplex,
    PrintFormatted,
    PrintFormattedDuplex,
    Quit,
    RecognizeContents,
    Redo,
    RenameFromMenu,
    Report,
    ResetRecentList,
    ResetRecentList24h,
    SaveCopyTo,
    SaveCopyToFolder,
    SaveDashboardAsPDF,
    SaveDocument,
    SearchHelp,
    SetAmount,
    SetDate,
    SetIBAN,
    SetIBANForContact,
    SetPDFActualSize,
    SetPDFDisplayModeSingle,
    SetPDFDisplayModeSingleContinuous,
    SetPDFDisplayModeTwoUp,
    SetPDFDisplayModeTwoUpContinuous,
    SetPaymentDate,
    SetReference,
    SetTax,
    SetTitle,
    SetVatIdForContact,
    Share,
    ShowAboutWindow,
    ShowAppSettings,
    ShowBillvane,
    ShowByDocumentDate,
    ShowByPaymentDate,
    ShowDashboard,
    ShowFacebook,
    ShowFlatpage,
    ShowHelp,
    ShowIOSApp,
    ShowLibrarySettings,
    ShowMastodon,
    ShowNewsletter,
    ShowRevisionHelp,
    ShowSearch,
    ShowSearchUsingClipboard,
    ShowSupportForm,
    ShowTwitter,
    ShowVideos,
    ShowViewControllerFor,
    SortAscending,
    SortByCategory,
    SortByCurrency,
    SortByDate,
    SortByGross,
    SortByPaymentDate,
    SortByProvider,
    SortByUpdated,
    SortDescending,
    StopImport,
    Tax,
    ToggleArchive,
    ToggleArchiveVisibility,
    TogglePDFAutoScales,
    TogglePDFControlsHUD,
    ToggleToolbarShown,
    Trash,
    TrashDeletePermanently,
    TrashDeletePermanentlyAll,
    TrashRestore,
    Unconfirm,
    Undo,
    UpdatePlaceholder,
    UpdateViewMode,
    WriteAppStoreReview,
    ZoomIn,
    ZoomOut,
};

inline size_t qHash(Command command, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(command), seed);
}

// The platform's standard key binding for a command, as the menus set it.
// importFiles has none among the platform's standard keys; the menus give it
// the one desktop programs use for importing (Ctrl+I).
enum class StandardShortcut {
    none,
    importFiles,
    preferences,
    quit,
    newDocument,
    open,
    save,
    print,
    undo,
    redo,
    copy,
    paste,
    find,
    help,
};

struct CommandInfo
{
    Command command;
    const char *selector;
    // The menu item's title (an interface text: its own translation key);
    // null where no menu of the application names the command.
    const char *title;
    StandardShortcut shortcut;
};

// The table, in the order of the enumeration.
std::span<const CommandInfo> allCommands();
const CommandInfo &commandInfo(Command command);

QString selectorOf(Command command);
// The command named by `selector` (exactly, colon included); nothing for
// text that names none.
std::optional<Command> commandFromSelector(const QString &selector);

} // namespace kelvara
