// The peer as the source of an XDND drag: it offers a URI list, drops it at a point of a window
// and answers the target's request for the data, as a file manager does.
#pragma once

#include "tests/support/x_peer.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qelt::testing
{

// Drags list (a text/uri-list) onto target and drops it at the screen point (x, y); wait polls
// its condition (and whatever the caller's thread must do meanwhile) until the target has
// finished the drop and delivered() holds, and fails the test when it does not. True when the
// target said it accepted the drop.
inline bool dragOnto(cXPeer& peer, ::Window target, int x, int y, const std::string& list,
                     const std::function<bool(const std::function<bool()>&)>& wait,
                     const std::function<bool()>& delivered)
{
    Display* d = peer.display();
    const ::Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom uriList = XInternAtom(d, "text/uri-list", False);
    XSetSelectionOwner(d, XInternAtom(d, "XdndSelection", False), source, CurrentTime);
    peer.clientMessage(target, "XdndEnter", static_cast<long>(source), 5L << 24,
                       static_cast<long>(uriList));
    const long position = (static_cast<long>(x) << 16) | y;
    peer.clientMessage(target, "XdndPosition", static_cast<long>(source), 0, position, CurrentTime,
                       static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
    peer.clientMessage(target, "XdndDrop", static_cast<long>(source), 0, CurrentTime);
    bool finished = false;
    bool accepted = false;
    EXPECT_TRUE(wait(
        [&]
        {
            while (XPending(d) > 0)
            {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == SelectionRequest)
                {
                    const XSelectionRequestEvent& request = event.xselectionrequest;
                    XChangeProperty(d, request.requestor, request.property, uriList, 8,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()),
                                    static_cast<int>(list.size()));
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = request.requestor;
                    reply.xselection.selection = request.selection;
                    reply.xselection.target = request.target;
                    reply.xselection.property = request.property;
                    reply.xselection.time = request.time;
                    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
                    XFlush(d);
                }
                if (event.type == ClientMessage &&
                    event.xclient.message_type == XInternAtom(d, "XdndFinished", False))
                {
                    finished = true;
                    accepted = (event.xclient.data.l[1] & 1) != 0;
                }
            }
            return finished && delivered();
        }))
        << "the drop was not finished or not delivered";
    XDestroyWindow(d, source);
    return accepted;
}

} // namespace qelt::testing
