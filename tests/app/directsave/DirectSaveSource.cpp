// An X11 drag source of the direct-save protocol, for the program tests, as
// a mail program drags an attachment that exists only inside it:
//   kelvara_test_directsave <target window> <proposed name> <file>
// It offers "XdndDirectSave0" alone, proposes the name on its window's
// "XdndDirectSave0" property, drags straight to the middle of the target
// window (XdndEnter, XdndPosition until the target accepts, XdndDrop) and,
// when the target asks, copies the file to the file URL the target wrote
// into that property and answers "S" ("E" when it cannot). It prints one
// line per step ("accepted <0|1>", "asked <url> by window <id>", "saved <path>", "failed
// <why>", "finished <0|1>") and ends when the target has finished the drop
// (status 0), or after 30 seconds (status 2).
#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

xcb_connection_t *connection = nullptr;
xcb_window_t source = 0;
const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);

xcb_atom_t atom(const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// The next event, waiting until the deadline; none after it.
xcb_generic_event_t *nextEvent()
{
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            return event;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(connection))
            return nullptr;
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&descriptor, 1, int(left));
    }
}

void sendClientMessage(xcb_window_t target, xcb_atom_t type, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = type;
    message.data.data32[0] = source;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    message.data.data32[4] = d4;
    // send_event takes 32 bytes whatever the event's struct holds.
    char bytes[32] = {};
    std::memcpy(bytes, &message, sizeof message);
    xcb_send_event(connection, false, target, XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(connection);
}

// A time stamp of the server's: the time of a change to our own window.
xcb_timestamp_t serverTime(xcb_atom_t property)
{
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, source, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t *event = nextEvent()) {
        const bool notified = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const xcb_timestamp_t time = notified ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        std::free(event);
        if (notified)
            return time;
    }
    return XCB_CURRENT_TIME;
}

// The text of a property of our window (at most 64 KiB).
QByteArray ownProperty(xcb_atom_t property)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, false, source, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Writes the file to the place the target named; the one-letter answer.
QByteArray save(const QByteArray &location, const QString &file)
{
    const QUrl url = QUrl::fromEncoded(location);
    if (!url.isLocalFile()) {
        say("failed not a file URL");
        return "E";
    }
    QFile::remove(url.toLocalFile());
    if (!QFile::copy(file, url.toLocalFile())) {
        say("failed " + url.toLocalFile().toStdString());
        return "E";
    }
    say("saved " + url.toLocalFile().toStdString());
    return "S";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 1;
    const xcb_window_t target = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const QByteArray name(argv[2]);
    const QString file = QString::fromLocal8Bit(argv[3]);

    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const xcb_atom_t directSave = atom("XdndDirectSave0");
    const xcb_atom_t utf8Text = atom("text/plain;charset=utf-8");
    const xcb_atom_t selection = atom("XdndSelection");
    const xcb_atom_t enter = atom("XdndEnter");
    const xcb_atom_t position = atom("XdndPosition");
    const xcb_atom_t status = atom("XdndStatus");
    const xcb_atom_t drop = atom("XdndDrop");
    const xcb_atom_t finished = atom("XdndFinished");
    const xcb_atom_t directSaveAction = atom("XdndActionDirectSave");

    source = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, source, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, source, directSave, utf8Text, 8, uint32_t(name.size()),
                        name.constData());
    const xcb_timestamp_t time = serverTime(atom("KELVARA_TEST_TIME"));
    xcb_set_selection_owner(connection, source, selection, time);

    // The middle of the target window, in the root window's coordinates.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr), &std::free);
    if (!geometry)
        return 1;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> middle(
        xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, target, root, int16_t(geometry->width / 2), int16_t(geometry->height / 2)),
            nullptr),
        &std::free);
    if (!middle)
        return 1;
    const uint32_t at = (uint32_t(uint16_t(middle->dst_x)) << 16) | uint16_t(middle->dst_y);

    sendClientMessage(target, enter, 5u << 24, directSave, 0, 0);
    sendClientMessage(target, position, 0, at, time, directSaveAction);
    bool dropped = false;
    while (xcb_generic_event_t *event = nextEvent()) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == status && !dropped) {
                const bool accepted = message->data.data32[1] & 1;
                say(std::string("accepted ") + (accepted ? "1" : "0"));
                if (accepted) {
                    sendClientMessage(target, drop, 0, time, 0, 0);
                    dropped = true;
                } else {
                    usleep(50000); // the window may not take drops yet
                    sendClientMessage(target, position, 0, at, time, directSaveAction);
                }
            } else if (message->type == finished) {
                say(std::string("finished ") + ((message->data.data32[1] & 1) ? "1" : "0"));
                std::free(event);
                return 0;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            xcb_selection_notify_event_t answer{};
            answer.response_type = XCB_SELECTION_NOTIFY;
            answer.time = request->time;
            answer.requestor = request->requestor;
            answer.selection = request->selection;
            answer.target = request->target;
            answer.property = XCB_ATOM_NONE;
            if (request->target == directSave) {
                const QByteArray location = ownProperty(directSave);
                say("asked " + location.toStdString() + " by window " + std::to_string(request->requestor));
                const QByteArray written = save(location, file);
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    XCB_ATOM_STRING, 8, uint32_t(written.size()), written.constData());
                answer.property = request->property;
            }
            char bytes[32] = {};
            std::memcpy(bytes, &answer, sizeof answer);
            xcb_send_event(connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
            // A round trip: the server has then done the answer's requests.
            // Without it, a source that ends right after (the target's
            // XdndFinished may already be on its way) can leave them unread
            // in its connection, which the server drops with the client.
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
        std::free(event);
    }
    say("timeout");
    return 2;
}
