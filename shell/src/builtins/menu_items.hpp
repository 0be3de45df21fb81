// Internal: the items of a menu that a page builds (built-in interface `menu`), as the page
// describes them: read from a call's JSON and checked, written back as JSON, and looked up in
// their tree. No GIO here; the model of a menu is menu_model.hpp's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "shell/call_error.hpp"
#include "shell/json_writer.hpp"

namespace shell::detail {

// Bounds on what one menu holds: items at every level, and how deep submenus nest.
inline constexpr std::size_t kMaxMenuItems = 4096;
inline constexpr int kMaxMenuDepth = 8;

enum class MenuItemKind { kNormal, kCheck, kSeparator, kSubmenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::kNormal;
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<MenuItem> items;  // a submenu's
};

// The items of the JSON array `text` (the value of the call's `items`), checked: every item an
// object of a known kind with a non-empty id unique among `ids` (which gains them) and a text,
// submenus at most kMaxMenuDepth deep, and at most `room` items at every level together. The
// reasons name the item by its position ("menu item at position 1.0") and its id once read.
CallResult<std::vector<MenuItem>> read_menu_items(std::string_view text, std::size_t room,
                                                  std::unordered_set<std::string>& ids);

// An item as the page reads it back: {kind, id, text, ...}, the members its kind has.
void write_menu_item(json::Writer& out, const MenuItem& item);
void write_menu_items(json::Writer& out, const std::vector<MenuItem>& items);

// Items at every level.
std::size_t count_menu_items(const std::vector<MenuItem>& items);
// The ids of the items at every level.
void collect_menu_ids(const std::vector<MenuItem>& items, std::unordered_set<std::string>& out);
// The item `id`, wherever it is: the list that holds it and its index; {null, 0} when none.
std::pair<std::vector<MenuItem>*, std::size_t> locate_menu_item(std::vector<MenuItem>& items,
                                                                std::string_view id);

}  // namespace shell::detail
