#include "builtins/menu_model.hpp"

#include <string>
#include <string_view>

#include "builtins/menu.hpp"

namespace shell::detail {
namespace {

// "item-" and the id's bytes in lowercase hex: an id may hold anything, action names may not.
std::string action_name(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "item-";
  for (unsigned char c : id) {
    name.push_back(kHex[c >> 4]);
    name.push_back(kHex[c & 0xf]);
  }
  return name;
}

}  // namespace

MenuResource::MenuResource()
    : model_(glib::adopt(g_menu_new())), actions_(glib::adopt(g_simple_action_group_new())) {}

void MenuResource::rebuild() {
  g_menu_remove_all(model_.get());
  g_auto(GStrv) names = g_action_group_list_actions(actions());
  for (char** name = names; name && *name; ++name)
    g_action_map_remove_action(G_ACTION_MAP(actions_.get()), *name);
  fill(model_.get(), items_);
}

void MenuResource::update_action(const MenuItem& item) {
  GAction* action =
      g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), action_name(item.id).c_str());
  if (action == nullptr) return;
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), item.enabled);
  if (item.kind == MenuItemKind::kCheck)
    g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(item.checked));
}

// Separators split a level into sections; a level without any is one section.
void MenuResource::fill(GMenu* into, const std::vector<MenuItem>& items) {
  g_autoptr(GMenu) section = g_menu_new();
  for (const MenuItem& item : items) {
    if (item.kind == MenuItemKind::kSeparator) {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
        g_menu_append_section(into, nullptr, G_MENU_MODEL(section));
        g_clear_object(&section);
        section = g_menu_new();
      }
      continue;
    }
    g_autoptr(GMenuItem) entry = make_entry(item);
    g_menu_append_item(section, entry);
  }
  if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
    g_menu_append_section(into, nullptr, G_MENU_MODEL(section));
}

GMenuItem* MenuResource::make_entry(const MenuItem& item) {
  std::string name = action_name(item.id);
  GMenuItem* entry = nullptr;
  if (item.kind == MenuItemKind::kSubmenu) {
    g_autoptr(GMenu) submenu = g_menu_new();
    fill(submenu, item.items);
    entry = g_menu_item_new_submenu(item.text.c_str(), G_MENU_MODEL(submenu));
  } else {
    entry = g_menu_item_new(item.text.c_str(), nullptr);
    g_menu_item_set_action_and_target_value(entry, ("menu." + name).c_str(), nullptr);
    if (item.accelerator) g_menu_item_set_attribute(entry, "accel", "s", item.accelerator->c_str());
    g_autoptr(GSimpleAction) action =
        item.kind == MenuItemKind::kCheck
            ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                           g_variant_new_boolean(item.checked))
            : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, item.enabled);
    g_action_map_add_action(G_ACTION_MAP(actions_.get()), G_ACTION(action));
  }
  g_menu_item_set_attribute(entry, "id", "s", item.id.c_str());
  return entry;
}

GMenuModel* menu_model_of(Resource& resource) {
  auto* menu = dynamic_cast<MenuResource*>(&resource);
  return menu ? menu->model() : nullptr;
}

GActionGroup* menu_actions_of(Resource& resource) {
  auto* menu = dynamic_cast<MenuResource*>(&resource);
  return menu ? menu->actions() : nullptr;
}

}  // namespace shell::detail
