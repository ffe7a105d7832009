// The real qelt_viewer showing a scene on a virtual display with the GL renderer, for the tests
// that drive it with xdotool and read its view back with XGetImage.
#pragma once

#include "tests/support/viewer_launch.h"
#include "tests/support/x_peer.h"
#include "tests/support/x_view.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qelt::testing
{

// Starts the viewer on scene (the environment changed by extra as well) and waits until the
// scene is handed over, its view is on the screen and, for settle, the first frames have drawn;
// the view window, or 0 with a test failure.
inline ::Window showOnDisplay(cViewerLaunch& program, const cXvfb& xvfb, cXPeer& peer,
                              const std::string& viewer, const std::string& scene,
                              EnvironmentChanges extra = {},
                              std::chrono::milliseconds settle = std::chrono::seconds(3))
{
    extra.insert({{"QELT_WINDOW_SYSTEM", std::string("x11")}, {"DISPLAY", xvfb.display()}});
    if (program.start(viewer, {"-gl", scene}, extra) <= 0)
    {
        ADD_FAILURE() << "the viewer did not start";
        return 0;
    }
    if (!program.waitForText("Scene handed over", std::chrono::seconds(120)))
    {
        ADD_FAILURE() << "the scene was not handed over: " << program.err();
        return 0;
    }
    if (peer.display() == nullptr)
    {
        ADD_FAILURE() << "no connection to " << xvfb.display();
        return 0;
    }
    const ::Window view = viewerView(peer);
    if (view == 0)
    {
        ADD_FAILURE() << "no view on the screen: " << program.err();
        return 0;
    }
    std::this_thread::sleep_for(settle);
    return view;
}

} // namespace qelt::testing
