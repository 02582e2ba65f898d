/*
 * Keeps the fixed table that ties each command to its selector, an optional text and a standard
 * shortcut, and answers lookups in both directions. Going from a command to its entry is plain
 * indexing, which works because compile-time checks hold the table to the order of the
 * enumeration. Going from a selector back to a command uses a hash built from the same table on
 * first use, so the table is the one place to edit. Nothing here changes after that, and no
 * command is carried out here.
 */
#include "core/foundation/commands/Command.h"

#include <QHash>

#include <array>

namespace kelvara {
namespace {

// A row's position is its command's numeric value, so a new command needs its row at the same
// place as its enumerator. The names run alphabetically with capitals before small letters, which
// is why PDFRemove stands before Paste. Inserting in the middle raises the value of each later
// command by one, so the selector, not the number, is the identity to keep outside the program. A
// null text means the table offers none for that command. The text need not resemble the name:
// SortByGross reads "Amount". The array takes its length from the rows, so there is no count to
// maintain.
constexpr std::array kCommands = std::to_array<CommandInfo>({
    {Command::AddCategory, "doAddCategory:", nullptr, StandardShortcut::none},
    {Command::AddSearchTerm, "doAddSearchTerm:", nullptr, StandardShortcut::none},
    {Command::AddSender, "doAddSender:", nullptr, StandardShortcut::none},
    {Command::AddTag, "doAddTag:", nullptr, StandardShortcut::none},
    {Command::ArchiveCategories, "doArchiveCategories:", nullptr, StandardShortcut::none},
    {Command::ArchiveContacts, "doArchiveContacts:", nullptr, StandardShortcut::none},
    {Command::ArchiveTags, "doArchiveTags:", nullptr, StandardShortcut::none},
    {Command::CheckForBetaUpdates, "checkForBetaUpdates:", "Check for Beta Updates...", StandardShortcut::none},
    {Command::CheckForUpdates, "checkForUpdates:", "Check for Updates...", StandardShortcut::none},
    {Command::ClearRecentDocuments, "clearRecentDocuments:", "Clear Menu", StandardShortcut::none},
    {Command::Confirm, "doConfirm:", nullptr, StandardShortcut::none},
    {Command::ConfirmAndPaid, "doConfirmAndPaid:", nullptr, StandardShortcut::none},
    {Command::Copy, "copy:", "Copy", StandardShortcut::copy},
    {Command::Crash, "doCrash:", "Test Crash", StandardShortcut::none},
    {Command::CreateContact, "doCreateContact:", nullptr, StandardShortcut::none},
    {Command::CreateNewDocument, "doCreateNewDocument:", "New Library...", StandardShortcut::newDocument},
    {Command::CreateNewDocumentFolder, "doCreateNewDocumentFolder:", "New Library Folder...", StandardShortcut::none},
    {Command::CreateNote, "doCreateNote:", nullptr, StandardShortcut::none},
    {Command::CreatePayment, "doCreatePayment:", nullptr, StandardShortcut::none},
    {Command::CreateReference, "doCreateReference:", nullptr, StandardShortcut::none},
    {Command::CreateTag, "doCreateTag:", nullptr, StandardShortcut::none},
    {Command::CreateTitle, "doCreateTitle:", nullptr, StandardShortcut::none},
    {Command::DeleteFromContextMenu, "doDeleteFromContextMenu:", nullptr, StandardShortcut::none},
    {Command::DuplicateEntry, "doDuplicateEntry:", nullptr, StandardShortcut::none},
    {Command::EmptyTrash, "doEmptyTrash:", nullptr, StandardShortcut::none},
    {Command::Error, "doError:", "Test Error", StandardShortcut::none},
    {Command::Export, "doExport:", "Export...", StandardShortcut::none},
    {Command::Flag, "doFlag:", nullptr, StandardShortcut::none},
    {Command::ForceOCR, "doForceOCR:", nullptr, StandardShortcut::none},
    {Command::GenerateFakeData, "doGenerateFakeData:", "New Sample Library...", StandardShortcut::none},
    {Command::GenerateFakeDataFolder, "doGenerateFakeDataFolder:", "New Sample Library Folder...", StandardShortcut::none},
    {Command::Import, "doImport:", "Import...", StandardShortcut::importFiles},
    {Command::ImportFromGrandTotal, "doImportFromGrandTotal:", nullptr, StandardShortcut::none},
    {Command::ImportFromScanner, "doImportFromScanner:", "Scan...", StandardShortcut::none},
    {Command::ImportFromScannerWithFileMode, "doImportFromScannerWithFileMode:", "Scan to Folder...", StandardShortcut::none},
    {Command::ImportMenu, "doImportMenu:", nullptr, StandardShortcut::none},
    {Command::JournalView, "doJournalView:", nullptr, StandardShortcut::none},
    {Command::MenuCredit, "doMenuCredit:", nullptr, StandardShortcut::none},
    {Command::MenuDebit, "doMenuDebit:", nullptr, StandardShortcut::none},
    {Command::MenuDocument, "doMenuDocument:", nullptr, StandardShortcut::none},
    {Command::MenuOpenFiles, "doMenuOpenFiles:", nullptr, StandardShortcut::none},
    {Command::MenuOpenOriginalFiles, "doMenuOpenOriginalFiles:", nullptr, StandardShortcut::none},
    {Command::MenuOpenOriginalSourceFiles, "doMenuOpenOriginalSourceFiles:", nullptr, StandardShortcut::none},
    {Command::MenuPaid, "doMenuPaid:", nullptr, StandardShortcut::none},
    {Command::MenuPaidToday, "doMenuPaidToday:", nullptr, StandardShortcut::none},
    {Command::MenuSaveFiles, "doMenuSaveFiles:", nullptr, StandardShortcut::none},
    {Command::MenuSaveOriginalFiles, "doMenuSaveOriginalFiles:", nullptr, StandardShortcut::none},
    {Command::MenuShowOriginalSourceFiles, "doMenuShowOriginalSourceFiles:", nullptr, StandardShortcut::none},
    {Command::MergeDocuments, "doMergeDocuments:", nullptr, StandardShortcut::none},
    {Command::MoveDown, "doMoveDown:", nullptr, StandardShortcut::none},
    {Command::MoveUp, "doMoveUp:", nullptr, StandardShortcut::none},
    {Command::NewEntry, "doNewEntry:", "New Entry", StandardShortcut::none},
    {Command::OpenDefaultDocument, "doOpenDefaultDocument:", "Open Default Library", StandardShortcut::none},
    {Command::OpenDocument, "doOpenDocument:", "Open Library...", StandardShortcut::open},
    {Command::OpenImportHelpPage, "doOpenImportHelpPage:", nullptr, StandardShortcut::none},
    {Command::OpenLogFile, "doOpenLogFile:", "Open Log File", StandardShortcut::none},
    {Command::OpenRecentDocument, "openRecentDocument:", nullptr, StandardShortcut::none},
    {Command::OpenService, "openService:", "Import Clipboard", StandardShortcut::none},
    {Command::PDFAppend, "doPDFAppend:", nullptr, StandardShortcut::none},
    {Command::PDFPageMoveDown, "doPDFPageMoveDown:", nullptr, StandardShortcut::none},
    {Command::PDFPageMoveUp, "doPDFPageMoveUp:", nullptr, StandardShortcut::none},
    {Command::PDFPageRemove, "doPDFPageRemove:", nullptr, StandardShortcut::none},
    {Command::PDFPageRotateLeft, "doPDFPageRotateLeft:", nullptr, StandardShortcut::none},
    {Command::PDFPageRotateRight, "doPDFPageRotateRight:", nullptr, StandardShortcut::none},
    {Command::PDFRemove, "doPDFRemove:", nullptr, StandardShortcut::none},
    {Command::Paste, "paste:", "Paste", StandardShortcut::paste},
    {Command::Print, "doPrint:", nullptr, StandardShortcut::none},
    {Command::PrintDashboard, "doPrintDashboard:", nullptr, StandardShortcut::none},
    {Command::PrintDocument, "printDocument:", "Print...", StandardShortcut::print},
    {Command::PrintDocuments, "doPrintDocuments:", nullptr, StandardShortcut::none},
    {Command::PrintDocumentsDuplex, "doPrintDocumentsDuplex:", nullptr, StandardShortcut::none},
    {Command::PrintDuplex, "doPrintDuplex:", nullptr, StandardShortcut::none},
    {Command::PrintFormatted, "doPrintFormatted:", nullptr, StandardShortcut::none},
    {Command::PrintFormattedDuplex, "doPrintFormattedDuplex:", nullptr, StandardShortcut::none},
    {Command::Quit, "doQuit:", "Quit Kelvara", StandardShortcut::quit},
    {Command::RecognizeContents, "doRecognizeContents:", nullptr, StandardShortcut::none},
    {Command::Redo, "redo:", "Redo", StandardShortcut::redo},
    {Command::RenameFromMenu, "doRenameFromMenu:", nullptr, StandardShortcut::none},
    {Command::Report, "doReport:", "Report...", StandardShortcut::none},
    {Command::ResetRecentList, "doResetRecentList:", nullptr, StandardShortcut::none},
    {Command::ResetRecentList24h, "doResetRecentList24h:", nullptr, StandardShortcut::none},
    {Command::SaveCopyTo, "doSaveCopyTo:", "Save a Copy...", StandardShortcut::none},
    {Command::SaveCopyToFolder, "doSaveCopyToFolder:", "Save a Copy as Folder...", StandardShortcut::none},
    {Command::SaveDashboardAsPDF, "doSaveDashboardAsPDF:", nullptr, StandardShortcut::none},
    {Command::SaveDocument, "saveDocument:", "Save", StandardShortcut::save},
    {Command::SearchHelp, "doSearchHelp:", nullptr, StandardShortcut::none},
    {Command::SetAmount, "doSetAmount:", nullptr, StandardShortcut::none},
    {Command::SetDate, "doSetDate:", nullptr, StandardShortcut::none},
    {Command::SetIBAN, "doSetIBAN:", nullptr, StandardShortcut::none},
    {Command::SetIBANForContact, "doSetIBANForContact:", nullptr, StandardShortcut::none},
    {Command::SetPDFActualSize, "setPDFActualSize:", nullptr, StandardShortcut::none},
    {Command::SetPDFDisplayModeSingle, "setPDFDisplayModeSingle:", nullptr, StandardShortcut::none},
    {Command::SetPDFDisplayModeSingleContinuous, "setPDFDisplayModeSingleContinuous:", nullptr, StandardShortcut::none},
    {Command::SetPDFDisplayModeTwoUp, "setPDFDisplayModeTwoUp:", nullptr, StandardShortcut::none},
    {Command::SetPDFDisplayModeTwoUpContinuous, "setPDFDisplayModeTwoUpContinuous:", nullptr, StandardShortcut::none},
    {Command::SetPaymentDate, "doSetPaymentDate:", nullptr, StandardShortcut::none},
    {Command::SetReference, "doSetReference:", nullptr, StandardShortcut::none},
    {Command::SetTax, "doSetTax:", nullptr, StandardShortcut::none},
    {Command::SetTitle, "doSetTitle:", nullptr, StandardShortcut::none},
    {Command::SetVatIdForContact, "doSetVatIdForContact:", nullptr, StandardShortcut::none},
    {Command::Share, "doShare:", nullptr, StandardShortcut::none},
    {Command::ShowAboutWindow, "doShowAboutWindow:", "About Kelvara", StandardShortcut::none},
    {Command::ShowAppSettings, "doShowAppSettings:", "Settings...", StandardShortcut::preferences},
    {Command::ShowBillvane, "doShowBillvane:", "Billvane", StandardShortcut::none},
    {Command::ShowByDocumentDate, "doShowByDocumentDate:", nullptr, StandardShortcut::none},
    {Command::ShowByPaymentDate, "doShowByPaymentDate:", nullptr, StandardShortcut::none},
    {Command::ShowDashboard, "doShowDashboard:", nullptr, StandardShortcut::none},
    {Command::ShowFacebook, "doShowFacebook:", "Facebook", StandardShortcut::none},
    {Command::ShowFlatpage, "doShowFlatpage:", "Flatpage", StandardShortcut::none},
    {Command::ShowHelp, "doShowHelp:", "Kelvara Help", StandardShortcut::help},
    {Command::ShowIOSApp, "doShowIOSApp:", "Kelvara for iPhone and iPad", StandardShortcut::none},
    {Command::ShowLibrarySettings, "doShowLibrarySettings:", nullptr, StandardShortcut::none},
    {Command::ShowMastodon, "doShowMastodon:", "Mastodon", StandardShortcut::none},
    {Command::ShowNewsletter, "doShowNewsletter:", "Newsletter", StandardShortcut::none},
    {Command::ShowRevisionHelp, "doShowRevisionHelp:", "What's New", StandardShortcut::none},
    {Command::ShowSearch, "doShowSearch:", "Find", StandardShortcut::find},
    {Command::ShowSearchUsingClipboard, "doShowSearchUsingClipboard:", "Search Using Clipboard", StandardShortcut::none},
    {Command::ShowSupportForm, "doShowSupportForm:", "Contact Support...", StandardShortcut::none},
    {Command::ShowTwitter, "doShowTwitter:", "Bluesky", StandardShortcut::none},
    {Command::ShowVideos, "doShowVideos:", "Videos", StandardShortcut::none},
    {Command::ShowViewControllerFor, "doShowViewControllerFor:", nullptr, StandardShortcut::none},
    {Command::SortAscending, "doSortAscending:", "Ascending", StandardShortcut::none},
    {Command::SortByCategory, "doSortByCategory:", "Category", StandardShortcut::none},
    {Command::SortByCurrency, "doSortByCurrency:", "Currency", StandardShortcut::none},
    {Command::SortByDate, "doSortByDate:", "Date", StandardShortcut::none},
    {Command::SortByGross, "doSortByGross:", "Amount", StandardShortcut::none},
    {Command::SortByPaymentDate, "doSortByPaymentDate:", "Payment Date", StandardShortcut::none},
    {Command::SortByProvider, "doSortByProvider:", "Contact", StandardShortcut::none},
    {Command::SortByUpdated, "doSortByUpdated:", "Last Modified", StandardShortcut::none},
    {Command::SortDescending, "doSortDescending:", "Descending", StandardShortcut::none},
    {Command::StopImport, "doStopImport:", nullptr, StandardShortcut::none},
    {Command::Tax, "doTax:", "VAT Summary...", StandardShortcut::none},
    {Command::ToggleArchive, "doToggleArchive:", nullptr, StandardShortcut::none},
    {Command::ToggleArchiveVisibility, "doToggleArchiveVisibility:", nullptr, StandardShortcut::none},
    {Command::TogglePDFAutoScales, "togglePDFAutoScales:", nullptr, StandardShortcut::none},
    {Command::TogglePDFControlsHUD, "togglePDFControlsHUD:", nullptr, StandardShortcut::none},
    {Command::ToggleToolbarShown, "toggleToolbarShown:", "Show Toolbar", StandardShortcut::none},
    {Command::Trash, "doTrash:", nullptr, StandardShortcut::none},
    {Command::TrashDeletePermanently, "doTrashDeletePermanently:", nullptr, StandardShortcut::none},
    {Command::TrashDeletePermanentlyAll, "doTrashDeletePermanentlyAll:", nullptr, StandardShortcut::none},
    {Command::TrashRestore, "doTrashRestore:", nullptr, StandardShortcut::none},
    {Command::Unconfirm, "doUnconfirm:", nullptr, StandardShortcut::none},
    {Command::Undo, "undo:", "Undo", StandardShortcut::undo},
    {Command::UpdatePlaceholder, "doUpdatePlaceholder", nullptr, StandardShortcut::none},
    {Command::UpdateViewMode, "doUpdateViewMode:", nullptr, StandardShortcut::none},
    {Command::WriteAppStoreReview, "doWriteAppStoreReview:", "Write a Review", StandardShortcut::none},
    {Command::ZoomIn, "zoomIn:", nullptr, StandardShortcut::none},
    {Command::ZoomOut, "zoomOut:", nullptr, StandardShortcut::none},
});

// Tells whether each row sits at the index equal to its command's value and has a selector. One
// comparison per row covers swapped, repeated and skipped commands alike, since each of them puts
// some row at a wrong index. Being constexpr, it runs in the assertion below and costs nothing at
// run time.
constexpr bool inEnumerationOrder()
{
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        // Without the row of Copy, index 12 would hold Crash, whose value is 13, and the check
        // would fail there. The selector must not be null because selectorOf and the hash convert
        // it without looking; the text may be null and is not tested.
        if (kCommands[i].command != static_cast<Command>(i) || !kCommands[i].selector)
            return false;
    }
    return true;
}
// commandInfo depends on this: with two rows swapped it would still return an entry, but that of
// another command.
static_assert(inEnumerationOrder(), "each command once, in the order of the enumeration");
// Dropping rows from the end would pass the order check, as the remaining ones still match their
// indexes; this assertion catches that. A command added behind ZoomOut needs its row and a new
// name here in the same change.
static_assert(kCommands.back().command == Command::ZoomOut, "the last command closes the table");

} // namespace

// The span views the static table without copying it, so it stays valid for the whole run. Entries
// come in the order of the enumeration, which is not an order meant for menus: Copy is followed by
// Crash, and Paste comes far behind both.
std::span<const CommandInfo> allCommands()
{
    return kCommands;
}

// Constant-time access by the command's value, with no search. The reference points into the
// static table, so callers may keep it.
const CommandInfo &commandInfo(Command command)
{
    // at() checks the range: a value cast from a number beyond the table throws std::out_of_range
    // instead of reading past the end. A negative value becomes a huge index in the cast and ends
    // the same way.
    return kCommands.at(static_cast<std::size_t>(command));
}

// Gives the selector exactly as the table spells it, including the closing colon where there is
// one, so that commandFromSelector can turn the result back into the same command. A new string is
// made on each call; code that needs only the characters can read them from commandInfo.
QString selectorOf(Command command)
{
    return QString::fromLatin1(commandInfo(command).selector);
}

// The inverse of selectorOf. The whole string must match, case and colon included: "copy:" gives
// Copy, while "copy" and "Copy:" give nothing. An empty string gives nothing either, as no row has
// an empty selector.
std::optional<Command> commandFromSelector(const QString &selector)
{
    // Built by the first call and kept until the program ends. The language lets one thread run
    // the initialiser while others wait, and the finished hash is const, so later calls need no
    // lock. The table itself is a compile-time constant, so this also works when called during the
    // start-up of other static objects.
    static const QHash<QString, Command> bySelector = [] {
        QHash<QString, Command> map;
        // Selectors have to differ from row to row, which the assertions above do not test.
        // insert() replaces an existing key, so with a shared selector the later row would win and
        // the earlier command could no longer be found by it.
        for (const CommandInfo &info : kCommands)
            map.insert(QString::fromLatin1(info.selector), info.command);
        return map;
    }();
    // An iterator keeps "not found" apart from a real answer. Asking the hash for a value directly
    // would return a default Command for an unknown selector, which is the value 0 and thus
    // AddCategory.
    const auto found = bySelector.constFind(selector);
    if (found == bySelector.cend())
        return std::nullopt;
    return found.value();
}

} // namespace kelvara
