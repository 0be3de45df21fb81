// Internal: the menus that pages build through the built-in interface `menu`, as GIO menu
// models, for the interfaces that show them.
//
// Each item with an id has an action in the menu's action group, named "item-" and the id's
// UTF-8 bytes in lowercase hex (an id may hold anything; action names may not); the model names
// it with the prefix "menu." ("menu.item-6f70656e" for the id "open"), so the group is meant to
// be inserted under the prefix "menu". An item's enabled state is its action's; a check item's
// action holds its checked state as a boolean. Separators split the menu into sections.
#pragma once

#include <gio/gio.h>

#include "calls/resource_table.hpp"

namespace shell::detail {

// The model and actions of `resource` when it is a menu; null otherwise. Owned by the resource.
GMenuModel* menu_model_of(Resource& resource);
GActionGroup* menu_actions_of(Resource& resource);

}  // namespace shell::detail
