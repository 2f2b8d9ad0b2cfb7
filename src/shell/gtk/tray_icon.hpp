#pragma once

#include "shell/context.hpp"
#include "shell/tray.hpp"

#include <functional>
#include <memory>

namespace moxvale::shell {

// A tray icon with its menu, shown through a status-notifier host on the session bus, or as an
// X11 tray icon where the session has none. Main thread only; destroying it removes the icon.
class TrayIcon {
public:
    struct Impl;
    explicit TrayIcon(std::unique_ptr<Impl> impl);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

private:
    std::unique_ptr<Impl> m_impl;
};

// Shows `tray` with `icon` (square RGBA). Choosing a menu item calls `on_event` on the main thread
// with a MenuItemClick that carries the tray's and the item's ids. Main thread only.
std::unique_ptr<TrayIcon> create_tray_icon(
    const Tray& tray, const Icon& icon, std::function<void(const TrayEvent&)> on_event);

}
