#pragma once

// What the window manager sees of a program's windows, asked from a thread
// of the test's own (no Qt event loop needed): whether a window is shown,
// and whether it answers the window manager's ping as a program that is
// not hung does.

#include "support/test_support.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

namespace wmprobe {

using namespace std::chrono_literals;

// Whether the X server shows the window (false once it is unmapped or gone).
inline bool viewable(unsigned long window) {
  const auto info =
      testsupport::runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
  return info.exitCode == 0 && info.out.contains(QLatin1String("IsViewable"));
}

// Whether the window answers the window manager's ping (_NET_WM_PING) within
// `within`, asked as a window manager asks: the answer comes back on the
// root window.
inline bool answersPing(unsigned long window, std::chrono::milliseconds within = 2s) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  const auto atom = [connection](const char* name) {
    const auto length = static_cast<uint16_t>(std::strlen(name));
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr);
    xcb_atom_t value = XCB_ATOM_NONE;
    if (reply) value = reply->atom;
    std::free(reply);
    return value;
  };
  const xcb_atom_t protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Programs send the answer to those who select either.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  constexpr uint32_t kStamp = 4711;
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window);
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = kStamp;
  message.data.data32[2] = static_cast<uint32_t>(window);
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  bool answered = false;
  const auto giveUp = std::chrono::steady_clock::now() + within;
  while (!answered && std::chrono::steady_clock::now() < giveUp) {
    xcb_generic_event_t* event = xcb_poll_for_event(connection);
    if (!event) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
      answered = reply->window == root && reply->type == protocols && reply->data.data32[0] == ping &&
                 reply->data.data32[1] == kStamp;
    }
    std::free(event);
  }
  xcb_disconnect(connection);
  return answered;
}

}  // namespace wmprobe
