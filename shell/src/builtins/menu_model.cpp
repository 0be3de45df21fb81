#include "builtins/menu_model.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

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

bool is_separator(const MenuItem& item) { return item.kind == MenuItemKind::kSeparator; }

// Where the item at `index` of a level (not a separator) is in the level's model: the index of
// its section (sections are the runs of items between separators, empty ones left out) and its
// index in that section.
struct SectionPlace {
  int section = 0;
  int offset = 0;
};

SectionPlace section_place(const std::vector<MenuItem>& items, std::size_t index) {
  SectionPlace place;
  bool in_section = false;
  for (std::size_t i = 0; i < index; ++i) {
    if (is_separator(items[i])) {
      if (in_section) {
        ++place.section;
        place.offset = 0;
        in_section = false;
      }
    } else {
      in_section = true;
      ++place.offset;
    }
  }
  return place;
}

// The model linked from item `index` of `model` (a section or a submenu). The parent model
// holds it, so it is borrowed from there.
GMenu* linked(GMenuModel* model, int index, const char* link) {
  GMenuModel* found = g_menu_model_get_item_link(model, index, link);
  if (found == nullptr) return nullptr;
  g_object_unref(found);
  return G_MENU(found);
}

}  // namespace

MenuResource::MenuResource()
    : model_(glib::adopt(g_menu_new())), actions_(glib::adopt(g_simple_action_group_new())) {}

void MenuResource::set_items(std::vector<MenuItem> items) {
  items_ = std::move(items);
  bytes_ = menu_items_bytes(items_);
  rebuild();
}

MenuItem& MenuResource::item(const MenuPath& path) { return items_of_level(path)[path.back()]; }

std::vector<MenuItem>& MenuResource::items_of_level(const MenuPath& path) {
  std::vector<MenuItem>* items = &items_;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) items = &(*items)[path[i]].items;
  return *items;
}

GMenu* MenuResource::level_of(const MenuPath& path) {
  GMenu* level = model_.get();
  const std::vector<MenuItem>* items = &items_;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    SectionPlace place = section_place(*items, path[i]);
    GMenu* section = linked(G_MENU_MODEL(level), place.section, G_MENU_LINK_SECTION);
    level = linked(G_MENU_MODEL(section), place.offset, G_MENU_LINK_SUBMENU);
    items = &(*items)[path[i]].items;
  }
  return level;
}

void MenuResource::rebuild() {
  g_menu_remove_all(model_.get());
  g_auto(GStrv) names = g_action_group_list_actions(actions());
  for (char** name = names; name && *name; ++name)
    g_action_map_remove_action(G_ACTION_MAP(actions_.get()), *name);
  fill(model_.get(), items_);
}

void MenuResource::set_text(const MenuPath& path, std::string text) {
  MenuItem& changed = item(path);
  bytes_ = bytes_ - changed.text.size() + text.size();
  changed.text = std::move(text);
  GMenu* level = level_of(path);
  SectionPlace place = section_place(items_of_level(path), path.back());
  GMenu* section = linked(G_MENU_MODEL(level), place.section, G_MENU_LINK_SECTION);
  // The same entry with the new label: a submenu keeps its own model, and no action changes.
  g_autoptr(GMenuItem) entry = g_menu_item_new_from_model(G_MENU_MODEL(section), place.offset);
  g_menu_item_set_label(entry, changed.text.c_str());
  g_menu_remove(section, place.offset);
  g_menu_insert_item(section, place.offset, entry);
}

void MenuResource::update_action(const MenuItem& item) {
  GAction* action =
      g_action_map_lookup_action(G_ACTION_MAP(actions_.get()), action_name(item.id).c_str());
  if (action == nullptr) return;
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), item.enabled);
  if (item.kind == MenuItemKind::kCheck)
    g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(item.checked));
}

void MenuResource::remove(const MenuPath& path) {
  std::vector<MenuItem>& level_items = items_of_level(path);
  GMenu* level = level_of(path);
  SectionPlace place = section_place(level_items, path.back());
  GMenu* section = linked(G_MENU_MODEL(level), place.section, G_MENU_LINK_SECTION);
  const MenuItem& removed = level_items[path.back()];
  remove_actions(removed);
  bytes_ -= menu_item_bytes(removed);
  const bool last = g_menu_model_get_n_items(G_MENU_MODEL(section)) == 1;
  level_items.erase(level_items.begin() + static_cast<std::ptrdiff_t>(path.back()));
  // A section left empty goes, as a level made from the items would not have it.
  if (last) {
    g_menu_remove(level, place.section);
  } else {
    g_menu_remove(section, place.offset);
  }
}

void MenuResource::insert(std::size_t position, std::vector<MenuItem> items) {
  const std::size_t count = items.size();
  if (count == 0) return;
  bytes_ += menu_items_bytes(items);
  const bool any_separator = std::any_of(items.begin(), items.end(), is_separator);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position),
                std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  // Into the section they join: the one of the item before them, or else of the item after.
  const bool after_item = position > 0 && !is_separator(items_[position - 1]);
  const bool before_item =
      position + count < items_.size() && !is_separator(items_[position + count]);
  if (any_separator || !(after_item || before_item)) {
    rebuild();
    return;
  }
  SectionPlace place = section_place(items_, position);
  GMenu* section = linked(G_MENU_MODEL(model_.get()), place.section, G_MENU_LINK_SECTION);
  for (std::size_t i = 0; i < count; ++i) {
    g_autoptr(GMenuItem) entry = make_entry(items_[position + i]);
    g_menu_insert_item(section, place.offset + static_cast<int>(i), entry);
  }
}

void MenuResource::remove_actions(const MenuItem& item) {
  if (item.kind == MenuItemKind::kSeparator) return;
  if (item.kind != MenuItemKind::kSubmenu) {
    g_action_map_remove_action(G_ACTION_MAP(actions_.get()), action_name(item.id).c_str());
    return;
  }
  for (const MenuItem& child : item.items) remove_actions(child);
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
