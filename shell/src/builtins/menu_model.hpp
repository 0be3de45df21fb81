// Internal: a menu that a page built (built-in interface `menu`), as a resource of its
// document: the items as the page gave them (menu_items.hpp), and the GIO menu model and action
// group made from them, which follow every change (see menu.hpp for their form).
#pragma once

#include <gio/gio.h>

#include <vector>

#include "builtins/menu_items.hpp"
#include "calls/resource_table.hpp"
#include "gsupport/owned.hpp"

namespace shell::detail {

class MenuResource final : public Resource {
 public:
  MenuResource();

  std::vector<MenuItem>& items() { return items_; }
  GMenuModel* model() { return G_MENU_MODEL(model_.get()); }
  GActionGroup* actions() { return G_ACTION_GROUP(actions_.get()); }

  // Makes the model and the actions again from the items.
  void rebuild();
  // The state of the item's action follows the item (its enabled and checked state).
  void update_action(const MenuItem& item);

 private:
  void fill(GMenu* into, const std::vector<MenuItem>& items);
  GMenuItem* make_entry(const MenuItem& item);

  std::vector<MenuItem> items_;
  glib::ObjectPtr<GMenu> model_;
  glib::ObjectPtr<GSimpleActionGroup> actions_;
};

}  // namespace shell::detail
