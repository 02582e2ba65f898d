#pragma once

#include "core/foundation/types/PasteboardTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace kelvara {

class Library;
class LibraryImportModule;
struct MVImportSession;

// One item of a pasteboard as the reader sees it. A QMimeData is one item on
// this platform, except for its URI list: every entry of "text/uri-list" is
// an item of its own, a file URI as its file URL, any other URI as its URL.
// The first entry stays with the other formats of the data when they carry
// no document records of this application (a file manager's drag of a PDF
// offers the file and its bytes as one item; the records of a copy describe
// the same documents as the file URLs beside them, so they are read alone).
struct PasteboardItem
{
    // The item's formats: MIME types and the own type names.
    QStringList types;
    std::optional<QString> fileURLText;
    std::optional<QString> urlText;
    // Plain text ("text/plain").
    std::optional<QString> stringText;
    // The data of a format of the QMimeData the item came from.
    std::function<QByteArray(const QString &format)> data;

    bool hasType(const QString &type) const { return types.contains(type); }
};

// The items of `data`, in order.
QList<PasteboardItem> pasteboardItems(const QMimeData &data);

// The receivers of file promises: files that a drag source writes only once
// the drop has named a folder. On X11 the program installs the receiver of
// the direct-save protocol (gui/window DirectSaveReceiver), which answers
// the legacy path; elsewhere (Wayland has no such protocol) none is
// installed and a promise ends with a warning. Tests install their own.
class FilePromiseReceivers
{
public:
    using Delivery = std::function<void(const QUrl &file, const std::optional<QString> &error)>;
    virtual ~FilePromiseReceivers() = default;
    // The modern path: asks every receiver of `data` to write its files into
    // `destination`, `delivered` called once per file (from any thread).
    // Nothing when the data yields no receiver; otherwise, per receiver,
    // whether it took the request.
    virtual std::optional<QList<bool>> receiveModern(const QMimeData &data, const QString &destination,
                                                     Delivery delivered) = 0;
    // The legacy path: names `destination` to the source and asks for the
    // promised-file URL text, which makes the source write its files there
    // (they may come later: the helper waits for them). Nothing when the
    // source cannot be reached or its promise is refused; else the text (may
    // be empty).
    virtual std::optional<QString> resolveLegacy(const QMimeData &data, const QString &destination) = 0;
};

// The types of promise data the receivers read: the two of the modern and
// legacy paths, and the direct-save type of X11 drags (a legacy promise).
QStringList filePromiseReadableTypes();

// How promises of a pasteboard with `types` are received.
MxFilePromiseStrategy filePromiseStrategy(const QStringList &types, bool duringDragOperation);

// The one object through which the program reads pasteboards (drops, the
// clipboard, the Services entry) into a library: `PasteboardHelper.shared`.
//
// Main thread only.
class PasteboardHelper : public QObject
{
    Q_OBJECT

public:
    static PasteboardHelper &shared();

    // The accepted formats, in order: the three record types of this
    // application and its partners, PDF, PNG, TIFF, the URL types, JPEG, a
    // mail message, then the promise types.
    static const QStringList &supportedPasteboardTypes();
    // True as soon as one of the data's formats is accepted (a URI list
    // counts); plain text alone is not.
    static bool containsSupportedType(const QMimeData *data);

    // Reads what `pboard` offers into `library` (see the implementation for
    // the order of the representations tried per item). `name` appears in
    // the log ("drag", "general", "service"). True when something was taken.
    bool read(const QMimeData &pboard, const std::shared_ptr<Library> &library,
              const std::optional<QString> &existingObjectUID, bool duringDragOperation,
              const QString &name = QStringLiteral("general"));

    // A copy of the data of the last drop read; none before the first.
    const QMimeData *lastDrag() const { return m_lastDrag.get(); }

    // --- File promises ------------------------------------------------------

    // The drop folder "<app temp>/Drops", made on first use; none (for the
    // life of the process) when it cannot be made.
    std::optional<QString> destinationURL();
    bool receivePromisedFiles(const QMimeData &pboard, const std::shared_ptr<LibraryImportModule> &importModule,
                              const std::shared_ptr<MVImportSession> &session,
                              const std::optional<QString> &existingObjectUID, bool duringDragOperation);

    // What receives promises (none: promises end with a warning).
    void setPromiseReceivers(std::shared_ptr<FilePromiseReceivers> receivers) { m_receivers = std::move(receivers); }
    // The wait for files of a legacy promise: one look per `interval` until
    // `deadline` has passed since the first, on `now` (milliseconds).
    struct LegacyPoll
    {
        std::chrono::milliseconds interval{250};
        std::chrono::milliseconds deadline{15000};
        std::function<qint64()> now;
    };
    void setLegacyPoll(LegacyPoll poll) { m_poll = std::move(poll); }
    // Replaces the drop folder (tests); none: computed again.
    void setDropFolder(std::optional<QString> folder)
    {
        m_destination = std::move(folder);
        m_destinationComputed = m_destination.has_value();
    }

private:
    using ImportFile = std::function<void(const QUrl &)>;
    // Keeps a copy of the data of a drop ("drag") for lastDrag(), without
    // the promise types: asking for their data would make the source deliver
    // before a folder is named.
    void keepDragCopy(const QMimeData &pboard, const QString &name);
    bool receiveModernPromises(const QMimeData &pboard, const QString &destination, const ImportFile &importFile);
    bool receiveLegacyPromise(const QMimeData &pboard, const QString &destination, const ImportFile &importFile);
    void collectLegacyPromiseFiles(const QString &folder, qint64 deadline, const ImportFile &importFile);
    qint64 nowMs() const;

    std::shared_ptr<FilePromiseReceivers> m_receivers;
    std::unique_ptr<QMimeData> m_lastDrag;
    LegacyPoll m_poll;
    std::optional<QString> m_destination;
    bool m_destinationComputed = false;
};

// The record of one MoneyMoney transaction as document JSON (the tag title
// the library's automatic MoneyMoney tag has, none without); nothing for a
// transaction without a numeric "amount".
std::optional<QVariantMap> moneyMoneyRecord(const QVariantMap &transaction, const std::optional<QString> &tagTitle);

} // namespace kelvara
