// Internal: a menu that a page built (built-in interface `menu`), as a resource of its
// document: the items as the page gave them (menu_items.hpp), and the GIO menu model and action
// group made from them, which follow every change (see menu.hpp for their form).
//
// A change touches what it changes: a new text replaces the item's entry in its section, a
// removed item leaves its section (and an emptied section its level), items put into a section
// go into it; only items put where a section has to be made or split (a separator among them,
// or between two separators) make the top level's sections again. Enabled and checked states
// are the actions' and change no entry.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <string>
#include <vector>

#include "builtins/menu_items.hpp"
#include "calls/resource_table.hpp"
#include "gsupport/owned.hpp"

namespace shell::detail {

// An item's place in the tree of items: its index at each level (menu_item_path).
using MenuPath = std::vector<std::size_t>;

class MenuResource final : public Resource {
 public:
  MenuResource();

  const std::vector<MenuItem>& items() const { return items_; }
  GMenuModel* model() { return G_MENU_MODEL(model_.get()); }
  GActionGroup* actions() { return G_ACTION_GROUP(actions_.get()); }
  // What the items cost in the page's bound on menus (menu_items_bytes).
  std::size_t menu_bytes() const override { return bytes_; }

  // The menu's first items, and the model and actions made from them.
  void set_items(std::vector<MenuItem> items);
  // The item at `path`, which must name one.
  MenuItem& item(const MenuPath& path);
  // A new text for the item at `path`.
  void set_text(const MenuPath& path, std::string text);
  // The state of the item's action follows the item (its enabled and checked state).
  void update_action(const MenuItem& item);
  // Takes the item at `path` (with a submenu's items) out of the menu.
  void remove(const MenuPath& path);
  // Puts `items` at `position` of the top level.
  void insert(std::size_t position, std::vector<MenuItem> items);

 private:
  // Makes the model and the actions again from the items.
  void rebuild();
  void fill(GMenu* into, const std::vector<MenuItem>& items);
  GMenuItem* make_entry(const MenuItem& item);
  void remove_actions(const MenuItem& item);
  // The menu model of the level whose items `path` indexes with its last index (the top level
  // for a path of one index), borrowed from the model.
  GMenu* level_of(const MenuPath& path);
  std::vector<MenuItem>& items_of_level(const MenuPath& path);

  std::vector<MenuItem> items_;
  std::size_t bytes_ = 0;
  glib::ObjectPtr<GMenu> model_;
  glib::ObjectPtr<GSimpleActionGroup> actions_;
};

}  // namespace shell::detail
