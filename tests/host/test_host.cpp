// trelvik-test-host: a stand-in for the host client. Opens one top-level window
// with the given title and prints every client message it receives, one line
// each, so that a test sees what arrived and in which order:
//   ready 0x<window>
//   message <number> <wParam> <lParam>          (type _TRELVIK_WINDOW_MESSAGE, format 32)
//   other <type atom name> format=<f>           (anything else)
// Options: --title TEXT (UTF-8), --wm-name-only (Latin-1 WM_NAME, no _NET_WM_NAME).
#include "tests/support/xcb_atom.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using trelvik::test::InternAtom;

std::string AtomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
    if (!reply)
        return "?";
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// Only for --wm-name-only: the test titles are Latin-1 when they take that path.
std::string Utf8ToLatin1(const std::string& text)
{
    std::string latin1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xC0 && i + 1 < text.size())
            latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        else
            latin1 += static_cast<char>(c);
    }
    return latin1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string title;
    bool wmNameOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc)
            title = argv[++i];
        else if (std::strcmp(argv[i], "--wm-name-only") == 0)
            wmNameOnly = true;
        else {
            std::fprintf(stderr, "usage: trelvik-test-host --title TEXT [--wm-name-only]\n");
            return 2;
        }
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "trelvik-test-host: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;

    xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    if (wmNameOnly) {
        std::string latin1 = Utf8ToLatin1(title);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(latin1.size()), latin1.data());
    } else {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, InternAtom(connection, "_NET_WM_NAME"),
                            InternAtom(connection, "UTF8_STRING"), 8, static_cast<uint32_t>(title.size()), title.data());
        // An older name that differs: a finder that reads WM_NAME first fails.
        const char stale[] = "stale WM_NAME";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof stale - 1, stale);
    }
    xcb_map_window(connection, window);
    xcb_atom_t messageAtom = InternAtom(connection, "_TRELVIK_WINDOW_MESSAGE");
    // A round trip: the window and its title exist before anyone hears of it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready 0x%x\n", window);
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == messageAtom && message->format == 32)
                std::printf("message %u %u %u\n", message->data.data32[0], message->data.data32[1],
                            message->data.data32[2]);
            else
                std::printf("other %s format=%u\n", AtomName(connection, message->type).c_str(), message->format);
            std::fflush(stdout);
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
