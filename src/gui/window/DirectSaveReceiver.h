#pragma once

#include "core/pasteboard/PasteboardHelper.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <chrono>
#include <list>
#include <memory>
#include <optional>

namespace kelvara {

// The receiving side of the X11 direct-save protocol ("XdndDirectSave0"),
// with which mail programs and archive managers drag attachments and
// members that exist only inside them. It answers the file promises' legacy
// path (FilePromiseReceivers::resolveLegacy):
//  1. the source window and time of each drop are taken from its XdndDrop
//     message (a native event filter) before Qt hands the drop to a widget,
//     and forgotten when the next drag enters;
//  2. resolveLegacy() reads the file name the source proposes on its window
//     and refuses one that could leave the drop's folder
//     (directSaveFileName()); it names "<folder>/.incoming/<name>" as a file
//     URL in the source's property and asks the source to write there (a
//     conversion of the drag selection to "XdndDirectSave0"), and returns
//     at once: the request reaches the source before the drop's end;
//  3. the source answers a window of the receiver's own. "S" moves the
//     written file, if it is a regular file, into the drop's folder, where
//     the helper's wait finds it whole (the hidden staging folder is never
//     looked into); "E" (the source has told the user), "F" (it cannot
//     write there), a refused request or no answer within `kAnswerWait`
//     leave nothing, and the helper's deadline warns.
//
// make() gives one only on the xcb platform. Main thread only.
class DirectSaveReceiver : public QObject, public QAbstractNativeEventFilter, public FilePromiseReceivers
{
    Q_OBJECT
public:
    // The legacy path's wait for files.
    static constexpr std::chrono::milliseconds kAnswerWait{15000};

    // Installed as the application's native event filter; none without an
    // X11 connection.
    static std::shared_ptr<DirectSaveReceiver> make();
    ~DirectSaveReceiver() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The modern path has no counterpart on X11.
    std::optional<QList<bool>> receiveModern(const QMimeData &, const QString &, Delivery) override
    {
        return std::nullopt;
    }
    std::optional<QString> resolveLegacy(const QMimeData &data, const QString &destination) override;

private:
    struct Atoms
    {
        quint32 xdndEnter = 0;
        quint32 xdndDrop = 0;
        quint32 xdndSelection = 0;
        quint32 directSave = 0;
        quint32 plainText = 0;
    };
    // The drop being handed to the widgets.
    struct Drop
    {
        quint32 source = 0;
        quint32 time = 0;
    };
    // A request the source has not answered yet.
    struct Request
    {
        quint64 serial = 0;
        Drop drop;
        QString name;
        QString staging;   // the hidden folder the source writes into
        QString delivered; // where the file goes once the source says it is written
    };

    DirectSaveReceiver(void *connection, const Atoms &atoms, quint32 window);

    std::optional<QByteArray> proposedName(const Drop &drop, QByteArray *type);
    void answered(quint32 time, quint32 property);
    void finish(const Request &request, const QByteArray &answer);
    void forget(quint64 serial);

    void *const m_connection; // xcb_connection_t, Qt's
    const Atoms m_atoms;
    const quint32 m_window; // receives the answers
    std::optional<Drop> m_drop;
    std::list<Request> m_requests;
    quint64 m_nextSerial = 1;
};

} // namespace kelvara
