#pragma once

#include <optional>
#include <string>
#include <vector>

namespace moxvale::shell {

struct TrayMenuItem {
    std::string id;
    std::string title;
    bool enabled { true };
    bool selected { false };
    std::optional<std::string> accelerator;
};

struct TrayMenu {
    std::vector<TrayMenuItem> items;
};

// A tray icon with its menu. The icon is the compiled-in tray image of the shell context.
struct Tray {
    std::string id { "main" };
    TrayMenu menu;
};

enum class TrayEventKind { MenuItemClick, LeftClick, RightClick, DoubleClick };

struct TrayEvent {
    TrayEventKind kind;
    std::string tray_id;
    // The clicked item's id, for MenuItemClick.
    std::string item_id;
};

}
