/*
 * Gets the source of an X11 drag to write the file it promised, through the XdndDirectSave0
 * exchange. The native event filter notes a drop before Qt handles it; resolveLegacy() takes that
 * note, reads the proposed name from the source's window, puts the URL of a file in a staging
 * folder in its place and asks for the conversion. The source answers with a SelectionNotify to
 * the window created in make(); answered() finds the waiting request and finish() moves the file
 * out or reports the failure. A timer per request calls forget(), so a silent source leaves no
 * request behind.
 */
#include "gui/window/DirectSaveReceiver.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/pasteboard/DirectSaveName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelvara {

namespace {

using namespace Qt::StringLiterals;

xcb_connection_t *xcb(void *connection)
{
    return static_cast<xcb_connection_t *>(connection);
}

// Replies from xcb are allocated with malloc() and belong to the caller, so they need free() and
// not delete.
template<typename Reply>
struct FreeReply
{
    void operator()(Reply *reply) const { std::free(reply); }
};
template<typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// `false` makes the server create an atom it does not know yet, so XCB_ATOM_NONE comes back only
// when the request itself fails.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name);
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QByteArray atomName(xcb_connection_t *connection, xcb_atom_t atom)
{
    const ReplyPtr<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero; its length has to be given.
    return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// The property's bytes (format 8) and type, at most `maxBytes` of them; none
// when the window or the property is gone, or the value is longer.
std::optional<QByteArray> readProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                       bool remove, uint32_t maxBytes, xcb_atom_t *type = nullptr)
{
    // The length is asked for in units of four bytes, rounded up: 16 bytes are 4 units, but 5
    // bytes are 2 units, which lets up to 8 bytes through. So besides bytes_after, which tells of
    // a value longer than the units asked for, the length itself is compared with `maxBytes`
    // below.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, remove, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4);
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8 || reply->bytes_after > 0)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0 || uint32_t(length) > maxBytes)
        return std::nullopt;
    if (type)
        *type = reply->type;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

// Words for the log about an answer that is not success. Unknown bytes are percent-encoded, so a
// line break shows as %0A and cannot split the log line.
QString answerText(const QByteArray &answer)
{
    if (answer == "E")
        return u"it reported an error (E)"_s;
    if (answer == "F")
        return u"it cannot write to the place named (F)"_s;
    if (answer.isEmpty())
        return u"it refused the request"_s;
    return u"it answered \"%1\""_s.arg(QString::fromLatin1(answer.toPercentEncoding()));
}

} // namespace

std::shared_ptr<DirectSaveReceiver> DirectSaveReceiver::make()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // Null on a platform other than X11 or without a QGuiApplication; there is no receiver then.
    if (!connection)
        return nullptr;
    Atoms atoms;
    atoms.xdndEnter = internAtom(connection, "XdndEnter");
    atoms.xdndDrop = internAtom(connection, "XdndDrop");
    atoms.xdndSelection = internAtom(connection, "XdndSelection");
    atoms.directSave = internAtom(connection, "XdndDirectSave0");
    atoms.plainText = internAtom(connection, "text/plain");
    if (!atoms.xdndEnter || !atoms.xdndDrop || !atoms.xdndSelection || !atoms.directSave || !atoms.plainText)
        return nullptr;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    // An input-only window that is never shown: the requests name it, and
    // the answers come to it.
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // xcb only queues requests; without the flush the window might not exist on the server for
    // some time.
    xcb_flush(connection);
    std::shared_ptr<DirectSaveReceiver> receiver(new DirectSaveReceiver(connection, atoms, window));
    // The application does not own the filter: the destructor must take it away again, or events
    // would reach a deleted object.
    application->installNativeEventFilter(receiver.get());
    return receiver;
}

DirectSaveReceiver::DirectSaveReceiver(void *connection, const Atoms &atoms, quint32 window)
    : m_connection(connection), m_atoms(atoms), m_window(window)
{
}

DirectSaveReceiver::~DirectSaveReceiver()
{
    // The application may be gone before the last owner of the receiver.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
    xcb_destroy_window(xcb(m_connection), m_window);
    xcb_flush(xcb(m_connection));
}

bool DirectSaveReceiver::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client with SendEvent, as drag messages and
    // selection answers are; it is masked off to get the type.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // In an XdndDrop message item 0 is the source's window and item 2 the drop's timestamp. An
        // XdndEnter starts a new drag, so a drop nobody took up is dropped from memory there and
        // cannot be mistaken for the new one.
        if (client->format == 32 && client->type == m_atoms.xdndDrop)
            m_drop = Drop{client->data.data32[0], client->data.data32[2]};
        else if (client->format == 32 && client->type == m_atoms.xdndEnter)
            m_drop.reset();
        return false; // Qt goes on with the drop
    }
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        // Answers to other windows, such as those Qt asked for itself, go on to Qt; our own are
        // consumed.
        if (notify->requestor != m_window)
            return false;
        answered(notify->time, notify->property);
        return true;
    }
    default:
        return false;
    }
}

// The property is left in place, since the source still needs it for the exchange. `type` is set
// only when a name is returned; its caller passes both to directSaveFileName().
std::optional<QByteArray> DirectSaveReceiver::proposedName(const Drop &drop, QByteArray *type)
{
    xcb_atom_t typeAtom = XCB_ATOM_NONE;
    // A longer name is refused anyway: reading one byte more tells it.
    const std::optional<QByteArray> bytes = readProperty(xcb(m_connection), drop.source, m_atoms.directSave, false,
                                                         uint32_t(kDirectSaveNameMaxBytes + 1), &typeAtom);
    if (!bytes)
        return std::nullopt;
    *type = atomName(xcb(m_connection), typeAtom);
    return bytes;
}

std::optional<QString> DirectSaveReceiver::resolveLegacy(const QMimeData &data, const QString &destination)
{
    if (!data.formats().contains(kDirectSaveType))
        return std::nullopt;
    // Taken, not just read: one drop serves one request. Data without a promise has returned above
    // and leaves the note alone.
    const std::optional<Drop> drop = std::exchange(m_drop, std::nullopt);
    if (!drop) {
        log.warning(u"#paste A direct-save promise outside a drop"_s);
        return std::nullopt;
    }
    QByteArray type;
    const std::optional<QByteArray> bytes = proposedName(*drop, &type);
    const Result<QString> name = bytes ? directSaveFileName(*bytes, type)
                                       : Result<QString>(Error{u"DirectSaveName"_s, 0,
                                                               u"no name of at most 255 bytes on its window"_s});
    if (!name) {
        log.warning(u"#paste Refused the file the drag source promised: "_s + name.error().message);
        log.userWarning(u"The dragged item was not handed over by the source application. Please try again or save the file first."_s);
        return std::nullopt;
    }
    Request request;
    request.serial = m_nextSerial++;
    request.drop = *drop;
    request.name = name.value();
    request.staging = QDir(destination).filePath(u".incoming"_s);
    request.delivered = QDir(destination).filePath(name.value());
    // mkdir() also fails when the folder exists, so a second promise for the same destination is
    // turned down while the first still waits. It makes no parent folders: the destination must
    // exist.
    if (!QDir().mkdir(request.staging)) {
        log.warning(u"#paste Could not make the folder the drag source writes into: "_s + request.staging);
        return std::nullopt;
    }
    const QByteArray location = QUrl::fromLocalFile(QDir(request.staging).filePath(name.value())).toEncoded();
    xcb_connection_t *connection = xcb(m_connection);
    // Set before the conversion is asked for: the source reads the URL from this property when
    // that request arrives, and the server handles the requests of one connection in order.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, drop->source, m_atoms.directSave, m_atoms.plainText, 8,
                        uint32_t(location.size()), location.constData());
    // The drop's timestamp goes along and comes back in the answer, where answered() looks for it.
    xcb_convert_selection(connection, m_window, m_atoms.xdndSelection, m_atoms.directSave, m_atoms.directSave,
                          drop->time);
    // Sent before Qt tells the source that the drop has ended.
    xcb_flush(connection);
    log.info(u"#paste Asked the drag source to write "_s + name.value() + u", answering window "_s
             + QString::number(m_window));

    // The timer carries the serial and no reference to the request, whose place in the list
    // changes as others are erased. The timer is not stopped when an answer comes; forget() then
    // finds no such serial and does nothing.
    const quint64 serial = request.serial;
    m_requests.push_back(std::move(request));
    QPointer<DirectSaveReceiver> self(this);
    QTimer::singleShot(kAnswerWait, this, [self, serial] {
        if (self)
            self->forget(serial);
    });
    // Returned at once, before the source has written anything. An encoded URL is plain ASCII, so
    // Latin-1 loses nothing.
    return QString::fromLatin1(location);
}

void DirectSaveReceiver::answered(quint32 time, quint32 property)
{
    if (m_requests.empty())
        return;
    // Several drops may be waiting, each with its own timestamp. An answer whose time fits none is
    // taken for the oldest one, as new requests are added at the end.
    auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                [time](const Request &r) { return r.drop.time == time; });
    if (request == m_requests.end())
        request = m_requests.begin();
    QByteArray answer;
    // No property means the source refused, and the answer stays empty; an unreadable one or one
    // over 16 bytes counts the same. Reading it also removes it from our window, ready for the
    // next answer.
    if (property != XCB_ATOM_NONE)
        answer = readProperty(xcb(m_connection), m_window, property, true, 16).value_or(QByteArray());
    // Copied before the erase, which destroys the element the iterator points to.
    const Request done = *request;
    m_requests.erase(request);
    finish(done, answer);
}

void DirectSaveReceiver::finish(const Request &request, const QByteArray &answer)
{
    const QString written = QDir(request.staging).filePath(request.name);
    const QFileInfo file(written);
    // The word of the source is not enough, the file has to be there. isFile() follows links, so a
    // link to a file would pass without the second test.
    if (answer == "S" && file.isFile() && !file.isSymLink()) {
        // QFile::rename() does not overwrite: if the name is taken in the destination, the move
        // fails and the file there stays.
        if (QFile::rename(written, request.delivered))
            log.info(u"#paste The drag source wrote "_s + request.name);
        else
            log.warning(u"#paste Could not move the file the drag source wrote: "_s + written);
    } else {
        const QString why = answer == "S" ? u"it wrote no file"_s : answerText(answer);
        log.warning(u"#paste The drag source did not write "_s + request.name + u": "_s + why);
        // The drop is over for the source as well.
        xcb_delete_property(xcb(m_connection), request.drop.source, m_atoms.directSave);
        // No further request follows here that would push the queued one out to the server.
        xcb_flush(xcb(m_connection));
    }
    // Removes whatever the source left and frees the folder's name, so that the next mkdir() for
    // this destination can succeed.
    QDir(request.staging).removeRecursively();
}

void DirectSaveReceiver::forget(quint64 serial)
{
    const auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                      [serial](const Request &r) { return r.serial == serial; });
    if (request == m_requests.end())
        return;
    // The copy outlives the erase; its name and folder are still needed below. An answer that
    // comes after this no longer finds the request.
    const Request late = *request;
    m_requests.erase(request);
    log.warning(u"#paste The drag source did not answer for "_s + late.name);
    QDir(late.staging).removeRecursively();
}

} // namespace kelvara
