/*
 * Carries window messages between the dialog and a host client's window as X11 client messages.
 * CreateHostLink picks the kind of link once: the X11 one when Qt runs on a working xcb
 * connection, else one that finds nothing and sends nothing. On the way out, the owner looks a
 * window up by its title and posts to the id it gets. On the way in, a native event filter picks
 * the matching events out of Qt's stream and queues them for the receiver. The connection stays
 * Qt's own, so the link never closes it.
 */
#include "ui/qt/host_link.h"

#include "platform/debug_trace.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace trelvik {

namespace {

// Window managers wrap a client in a frame or two; the client is never deeper.
constexpr int kMaxFrameDepth = 4;
// Longest title read, in 32-bit units. A longer title can match no config.ini value.
constexpr uint32_t kMaxTitleWords = 1024;

// xcb_send_event always copies 32 bytes from the pointer it is given, so a shorter struct would be
// read past its end.
static_assert(sizeof(xcb_client_message_event_t) == 32, "X11 events are 32 bytes");

// xcb allocates its replies with malloc, so they must go back through free and not through delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Errors come back with the reply, so none lands in Qt's own event queue.
template <typename T>
XcbReply<T> Checked(T* reply, xcb_generic_error_t* error)
{
    std::free(error);
    return XcbReply<T>(reply);
}

// Asks the server for the number of a name and waits for the answer. The 0 is only_if_exists: a
// name nobody has used yet is created. XCB_ATOM_NONE when the request failed.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    xcb_generic_error_t* error = nullptr;
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    auto reply = Checked(xcb_intern_atom_reply(connection, cookie, &error), error);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A Latin-1 byte is the code point of the same number, so a byte from 0x80 up becomes two UTF-8
// bytes: 0xE9 gives 0xC3 0xA9.
std::string Latin1ToUtf8(const char* text, int length)
{
    std::string utf8;
    for (int i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// Lets the owner use a link without asking whether there is an X11 connection behind it.
class NullHostLink final : public HostLink {
public:
    HostWindow FindHostWindow(const std::string&) override { return 0; }
    bool PostMessages(HostWindow, const std::vector<WindowMessage>&) override { return false; }
};

// Talks over Qt's own X connection: the dialog's window belongs to it, so the
// host's messages (sent with no event mask) reach this connection and no other.
class XcbHostLink final : public HostLink, public QAbstractNativeEventFilter {
public:
    XcbHostLink(xcb_connection_t* connection, QWidget* window, Receiver receiver)
        : m_connection(connection), m_window(window), m_receiver(std::move(receiver))
    {
        m_messageAtom = InternAtom(connection, kWindowMessageAtom);
        m_wmState = InternAtom(connection, "WM_STATE");
        m_netWmName = InternAtom(connection, "_NET_WM_NAME");
        m_utf8String = InternAtom(connection, "UTF8_STRING");
        m_compoundText = InternAtom(connection, "COMPOUND_TEXT");
        // Installed last, because the filter compares events with the atoms read above. The
        // application object must exist by now.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~XcbHostLink() override
    {
        // The application may already be gone when the link is destroyed.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    HostWindow FindHostWindow(const std::string& title) override
    {
        // Screens are searched in turn, so "topmost" holds within one screen: a match on an
        // earlier screen wins over any on a later one.
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem;
             xcb_screen_next(&it)) {
            std::vector<xcb_window_t> tops = Children(it.data->root);
            // Children come bottom first; the topmost match wins.
            std::vector<xcb_window_t> topFirst(tops.rbegin(), tops.rend());
            std::vector<WindowFacts> facts = Fetch(topFirst);
            for (std::size_t i = 0; i < topFirst.size(); ++i) {
                // When nothing below has WM_STATE either, the top-level window's own title is
                // compared, which covers a display without a window manager.
                WindowFacts client = facts[i];
                // Under a window manager the top-level window is a frame; its
                // client, the window with WM_STATE, carries the title.
                if (!client.managed)
                    if (std::optional<WindowFacts> inner = ManagedBelow(topFirst[i]))
                        client = *inner;
                if (client.title && *client.title == title)
                    return client.window;
            }
        }
        return 0;
    }

    bool PostMessages(HostWindow window, const std::vector<WindowMessage>& messages) override
    {
        if (window == 0 || m_messageAtom == XCB_ATOM_NONE)
            return false;
        // All events are sent before any result is asked for; checking each one straight away
        // would cost a round trip per message.
        std::vector<xcb_void_cookie_t> cookies;
        cookies.reserve(messages.size());
        for (const WindowMessage& message : messages) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = m_messageAtom;
            event.data.data32[0] = message.message;
            event.data.data32[1] = message.wParam;
            event.data.data32[2] = message.lParam;
            // No event mask: the event goes to the client that created the window.
            cookies.push_back(xcb_send_event_checked(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                     reinterpret_cast<const char*>(&event)));
        }
        // Every cookie is checked even after a failure, since xcb holds the error of a checked
        // request until it is collected. An empty list counts as sent.
        bool sent = true;
        for (xcb_void_cookie_t cookie : cookies)
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                sent = false;
                std::free(error);
            }
        return sent;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Returning false hands the event on to Qt, so everything that is not ours must leave this
        // way. A destroyed window makes m_window null and ends the matching here.
        if (eventType != "xcb_generic_event_t" || !m_window || m_messageAtom == XCB_ATOM_NONE)
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks an event made by SendEvent, as the host's are: 33 arrives as 161, and
        // the mask brings it back to 33.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        // internalWinId() only reads the id; winId() would create a native window if there were
        // none yet.
        if (client->type != m_messageAtom || client->format != 32 || client->window != m_window->internalWinId())
            return false;
        // The three words are copied because the event is not ours to read after the return. Qt
        // drops the queued call if the window is destroyed before it runs.
        WindowMessage received{client->data.data32[0], client->data.data32[1], client->data.data32[2]};
        // Handled once the event is done with: the receiver may end the dialog.
        QMetaObject::invokeMethod(
            m_window.data(), [receiver = m_receiver, received] { receiver(received); }, Qt::QueuedConnection);
        return true;
    }

private:
    // What the title search needs of one window. No title means that there is none or that it
    // cannot be read, which is not the same as an empty one.
    struct WindowFacts {
        xcb_window_t window = 0;
        bool managed = false; // has WM_STATE: a client window
        std::optional<std::string> title;
    };

    // The direct children, bottom first. Empty when the query fails, as it does for a window
    // closed since it was listed.
    std::vector<xcb_window_t> Children(xcb_window_t window)
    {
        xcb_generic_error_t* error = nullptr;
        auto tree = Checked(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), &error), error);
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }

    // WM_STATE and the title of each window, asked for all at once.
    std::vector<WindowFacts> Fetch(const std::vector<xcb_window_t>& windows)
    {
        struct Cookies {
            xcb_get_property_cookie_t state, netName, name;
        };
        std::vector<Cookies> cookies;
        cookies.reserve(windows.size());
        // WM_STATE is asked for with length 0, because the type in the reply already tells whether
        // the property exists.
        for (xcb_window_t window : windows)
            cookies.push_back({
                xcb_get_property(m_connection, 0, window, m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                xcb_get_property(m_connection, 0, window, m_netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTitleWords),
                xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 kMaxTitleWords),
            });
        // Entry i describes windows[i], and FindHostWindow relies on that. A window that has
        // closed meanwhile keeps its entry, unmanaged and without a title.
        std::vector<WindowFacts> facts(windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            facts[i].window = windows[i];
            auto state = Property(cookies[i].state);
            facts[i].managed = state && state->type != XCB_ATOM_NONE;
            // Both names are read even when the first will do: a reply nobody collects stays in
            // the connection's memory.
            auto netName = Property(cookies[i].netName);
            auto name = Property(cookies[i].name);
            // _NET_WM_NAME wins by being present. If it is there but cannot be read, the title
            // stays empty and WM_NAME is not tried.
            if (netName && netName->type != XCB_ATOM_NONE)
                facts[i].title = Title(netName.get());
            else if (name)
                facts[i].title = Title(name.get());
        }
        return facts;
    }

    XcbReply<xcb_get_property_reply_t> Property(xcb_get_property_cookie_t cookie)
    {
        xcb_generic_error_t* error = nullptr;
        return Checked(xcb_get_property_reply(m_connection, cookie, &error), error);
    }

    // The title as UTF-8; none when it is too long or in an encoding we cannot read.
    std::optional<std::string> Title(const xcb_get_property_reply_t* reply) const
    {
        // A title over 1024 units of 4 bytes, 4096 bytes in all, leaves bytes_after above zero.
        // Turning away type NONE also matters below: an atom that could not be interned is NONE
        // too and would match it.
        if (reply->type == XCB_ATOM_NONE || reply->format != 8 || reply->bytes_after != 0)
            return std::nullopt;
        auto* text = static_cast<const char*>(xcb_get_property_value(reply));
        // The value has no terminating zero, so its length has to go along with it.
        int length = xcb_get_property_value_length(reply);
        if (reply->type == m_utf8String)
            return std::string(text, static_cast<std::size_t>(length));
        // Compound text without escape sequences is plain Latin-1.
        if (reply->type == XCB_ATOM_STRING || (reply->type == m_compoundText && !std::memchr(text, 0x1B, length)))
            return Latin1ToUtf8(text, length);
        return std::nullopt;
    }

    // Searches below a frame level by level and returns the first window with WM_STATE, so a
    // client directly in the frame wins over one nested deeper. With one wrapper in between, the
    // client turns up in the second pass.
    std::optional<WindowFacts> ManagedBelow(xcb_window_t frame)
    {
        std::vector<xcb_window_t> level = Children(frame);
        for (int depth = 0; depth < kMaxFrameDepth && !level.empty(); ++depth) {
            std::vector<xcb_window_t> topFirst(level.rbegin(), level.rend());
            for (const WindowFacts& facts : Fetch(topFirst))
                if (facts.managed)
                    return facts;
            // Collected bottom first, like `level` itself, so that the reversal above puts the
            // topmost windows first at every depth.
            std::vector<xcb_window_t> next;
            for (xcb_window_t window : level) {
                std::vector<xcb_window_t> children = Children(window);
                next.insert(next.end(), children.begin(), children.end());
            }
            level = std::move(next);
        }
        return std::nullopt;
    }

    xcb_connection_t* m_connection;
    QPointer<QWidget> m_window;
    Receiver m_receiver;
    xcb_atom_t m_messageAtom = XCB_ATOM_NONE;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_compoundText = XCB_ATOM_NONE;
};

} // namespace

std::unique_ptr<HostLink> CreateHostLink(QWidget* window, HostLink::Receiver receiver)
{
    xcb_connection_t* connection = nullptr;
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            connection = x11->connection();
    // A connection in the error state carries no more requests, so it counts as none.
    if (!connection || xcb_connection_has_error(connection)) {
        DebugTrace("host link: no X11 display, the host client cannot be reached");
        return std::make_unique<NullHostLink>();
    }
    return std::make_unique<XcbHostLink>(connection, window, std::move(receiver));
}

} // namespace trelvik
