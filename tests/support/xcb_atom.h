#pragma once
// An X atom by name for the tests' own X clients.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace trelvik::test {

// XCB_ATOM_NONE when the server gives no answer.
inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace trelvik::test
