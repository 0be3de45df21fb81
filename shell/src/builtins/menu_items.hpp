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
// Bounds on one item: its text, its id and its accelerator, in bytes of UTF-8.
inline constexpr std::size_t kMaxMenuTextBytes = 4096;
inline constexpr std::size_t kMaxMenuIdBytes = 1024;
inline constexpr std::size_t kMaxAcceleratorBytes = 256;
// What an item costs in a page's bound on menus besides its strings: its entry in the model,
// its action and the action's name.
inline constexpr std::size_t kMenuItemCost = 256;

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
// within the bounds above, an accelerator (if any) that valid_accelerator() takes, submenus at
// most kMaxMenuDepth deep, and at most `room` items at every level together. The reasons name
// the item by its position ("menu item at position 1.0") and its id once read.
CallResult<std::vector<MenuItem>> read_menu_items(std::string_view text, std::size_t room,
                                                  std::unordered_set<std::string>& ids);

// An item as the page reads it back: {kind, id, text, ...}, the members its kind has.
void write_menu_item(json::Writer& out, const MenuItem& item);
void write_menu_items(json::Writer& out, const std::vector<MenuItem>& items);

// Whether `text` is an accelerator as the toolkit writes them: modifiers in angle brackets
// ("<Control>", "<Ctrl>", "<Primary>", "<Shift>", "<Alt>", "<Super>", ..., any case), then the
// name of one key that is not itself a modifier ("q", "F5", "comma", "Return"). Nothing else:
// an unknown modifier or key name, or no key, is not one.
bool valid_accelerator(std::string_view text);

// Items at every level.
std::size_t count_menu_items(const std::vector<MenuItem>& items);
// What the items at every level cost in a page's bound on menus: their strings' bytes and
// kMenuItemCost each.
std::size_t menu_items_bytes(const std::vector<MenuItem>& items);
std::size_t menu_item_bytes(const MenuItem& item);
// The ids of the items at every level.
void collect_menu_ids(const std::vector<MenuItem>& items, std::unordered_set<std::string>& out);
// The item `id` as its path of indices from the top level (the last one in the list that holds
// it); empty when there is none.
std::vector<std::size_t> menu_item_path(const std::vector<MenuItem>& items, std::string_view id);

}  // namespace shell::detail
