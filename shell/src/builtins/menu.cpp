// Built-in interface `menu`: menus that a page builds and changes, kept as resources of the
// calling document and built as GIO menu models (see menu.hpp), so that another interface can
// show them.
//
// The item descriptions are kept as the page gave them (the source of what `items` and `get`
// answer); the model and its actions follow every change.
#include "builtins/menu.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "builtins/registry.hpp"
#include "invoke/json_reader.hpp"
#include "shell/command_args.hpp"

namespace shell::detail {
namespace {

// Bounds on what one menu holds: items at every level, and how deep submenus nest.
constexpr std::size_t kMaxMenuItems = 4096;
constexpr int kMaxMenuDepth = 8;

enum class Kind { kNormal, kCheck, kSeparator, kSubmenu };

struct Item {
  Kind kind = Kind::kNormal;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::vector<Item> items;  // a submenu's
};

std::string quoted(std::string_view id) { return json::string(id); }

std::string action_name(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "item-";
  for (unsigned char c : id) {
    name.push_back(kHex[c >> 4]);
    name.push_back(kHex[c & 0xf]);
  }
  return name;
}

// ---- Reading items from the call's JSON ----

// The elements of a JSON array text that the payload reader has already checked.
std::vector<std::string_view> array_elements(std::string_view text) {
  std::vector<std::string_view> elements;
  std::size_t at = text.find('[');
  if (at == std::string_view::npos) return elements;
  ++at;
  int depth = 0;
  bool in_string = false;
  std::size_t start = at;
  bool any = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      any = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      any = true;
    } else if (c == ']' || c == '}') {
      if (depth == 0) {
        if (any) elements.push_back(text.substr(start, i - start));
        break;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      elements.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      any = true;
    }
  }
  return elements;
}

class ItemReader {
 public:
  explicit ItemReader(std::size_t room) : room_(room) {}

  // The items of the JSON array `text`; `where` names the array's place in messages.
  Result<std::vector<Item>> items(std::string_view text, const std::string& where, int depth) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    std::string_view trimmed =
        first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (trimmed.empty() || trimmed.front() != '[') return fail(where + " must be an array");
    std::vector<Item> read;
    std::size_t index = 0;
    for (std::string_view element : array_elements(trimmed)) {
      std::string position = prefix_ + std::to_string(index++);
      auto item = one(element, position, depth);
      if (!item) return fail(std::move(item).error());
      read.push_back(std::move(*item));
    }
    return read;
  }

  std::unordered_set<std::string> ids;  // every id read so far (and the menu's, if given)
  std::string prefix_;                  // the position of the enclosing submenu, with a "."

 private:
  Result<Item> one(std::string_view text, const std::string& position, int depth) {
    std::string where = "menu item at position " + position;
    if (room_ == 0) {
      return fail("too many menu items: a menu holds at most " + std::to_string(kMaxMenuItems));
    }
    --room_;
    ParsedPayload object = read_json(text);
    if (!object.valid || !object.is_object) return fail(where + " must be an object");
    Item item;
    auto kind = string_member(object, text, "kind", where);
    if (!kind) return fail(std::move(kind).error());
    std::string kind_name = kind->value_or("normal");
    if (kind_name == "normal") {
      item.kind = Kind::kNormal;
    } else if (kind_name == "check") {
      item.kind = Kind::kCheck;
    } else if (kind_name == "separator") {
      item.kind = Kind::kSeparator;
      return item;
    } else if (kind_name == "submenu") {
      item.kind = Kind::kSubmenu;
    } else {
      return fail(where + " has an unknown kind " + quoted(kind_name) +
                  " (normal, check, separator or submenu)");
    }

    auto id = string_member(object, text, "id", where);
    if (!id) return fail(std::move(id).error());
    if (!*id || (*id)->empty()) return fail(where + " needs an id (a non-empty string)");
    item.id = std::move(**id);
    where = "menu item " + quoted(item.id) + " at position " + position;
    if (!ids.insert(item.id).second) return fail("duplicate menu item id " + quoted(item.id));
    auto label = string_member(object, text, "text", where);
    if (!label) return fail(std::move(label).error());
    if (!*label) return fail(where + " needs a text (a string)");
    item.text = std::move(**label);

    if (item.kind == Kind::kSubmenu) {
      if (depth + 1 >= kMaxMenuDepth) {
        return fail(where + ": submenus nest at most " + std::to_string(kMaxMenuDepth) + " deep");
      }
      const JsonMember* items = object.find("items");
      if (items == nullptr || items->type != JsonType::kArray)
        return fail(where + " needs items (an array)");
      std::string outer = prefix_;
      prefix_ = position + ".";
      auto children = this->items(text.substr(items->begin, items->end - items->begin),
                                  where + ": items", depth + 1);
      prefix_ = std::move(outer);
      if (!children) return fail(std::move(children).error());
      item.items = std::move(*children);
      return item;
    }
    auto enabled = bool_member(object, text, "enabled", where);
    if (!enabled) return fail(std::move(enabled).error());
    item.enabled = enabled->value_or(true);
    if (item.kind == Kind::kCheck) {
      auto checked = bool_member(object, text, "checked", where);
      if (!checked) return fail(std::move(checked).error());
      item.checked = checked->value_or(false);
    } else {
      auto accelerator = string_member(object, text, "accelerator", where);
      if (!accelerator) return fail(std::move(accelerator).error());
      item.accelerator = std::move(*accelerator);
    }
    return item;
  }

  static Result<std::optional<std::string>> string_member(const ParsedPayload& object,
                                                          std::string_view text,
                                                          std::string_view key,
                                                          const std::string& where) {
    const JsonMember* member = object.find(key);
    if (member == nullptr || member->type == JsonType::kNull) return std::optional<std::string>();
    if (member->type != JsonType::kString)
      return fail(where + ": `" + std::string(key) + "` must be a string");
    return std::optional<std::string>(decode_json_string(
        text.substr(member->begin, member->end - member->begin), member->has_escapes));
  }

  static Result<std::optional<bool>> bool_member(const ParsedPayload& object, std::string_view text,
                                                 std::string_view key, const std::string& where) {
    const JsonMember* member = object.find(key);
    if (member == nullptr || member->type == JsonType::kNull) return std::optional<bool>();
    if (member->type != JsonType::kBoolean)
      return fail(where + ": `" + std::string(key) + "` must be a boolean");
    return std::optional<bool>(text[member->begin] == 't');
  }

  std::size_t room_;
};

// ---- Writing items as JSON ----

void write_item(const Item& item, std::string& out);

void write_items(const std::vector<Item>& items, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_item(items[i], out);
  }
  out.push_back(']');
}

void write_item(const Item& item, std::string& out) {
  switch (item.kind) {
    case Kind::kSeparator:
      out += "{\"kind\":\"separator\"}";
      return;
    case Kind::kNormal:
      out += "{\"kind\":\"normal\",\"id\":" + quoted(item.id) + ",\"text\":" + quoted(item.text) +
             ",\"enabled\":" + json::boolean(item.enabled) +
             ",\"accelerator\":" + (item.accelerator ? quoted(*item.accelerator) : json::null()) +
             "}";
      return;
    case Kind::kCheck:
      out += "{\"kind\":\"check\",\"id\":" + quoted(item.id) + ",\"text\":" + quoted(item.text) +
             ",\"checked\":" + json::boolean(item.checked) +
             ",\"enabled\":" + json::boolean(item.enabled) + "}";
      return;
    case Kind::kSubmenu:
      out += "{\"kind\":\"submenu\",\"id\":" + quoted(item.id) + ",\"text\":" + quoted(item.text) +
             ",\"items\":";
      write_items(item.items, out);
      out.push_back('}');
      return;
  }
}

// ---- The menu ----

class MenuResource final : public Resource {
 public:
  MenuResource() : model_(g_menu_new()), actions_(g_simple_action_group_new()) {}
  ~MenuResource() override {
    g_clear_object(&model_);
    g_clear_object(&actions_);
  }

  std::vector<Item>& items() { return items_; }
  GMenuModel* model() { return G_MENU_MODEL(model_); }
  GActionGroup* actions() { return G_ACTION_GROUP(actions_); }

  std::size_t count() const { return count_of(items_); }

  void ids(std::unordered_set<std::string>& out) const { ids_of(items_, out); }

  // The item `id`, wherever it is, and the list that holds it.
  std::pair<std::vector<Item>*, std::size_t> locate(std::string_view id) {
    return locate_in(items_, id);
  }

  // Makes the model and the actions again from the items.
  void rebuild() {
    g_menu_remove_all(model_);
    g_auto(GStrv) names = g_action_group_list_actions(G_ACTION_GROUP(actions_));
    for (char** name = names; name && *name; ++name)
      g_action_map_remove_action(G_ACTION_MAP(actions_), *name);
    fill(model_, items_);
  }

  // The state of the item's action follows the item.
  void update_action(const Item& item) {
    GAction* action =
        g_action_map_lookup_action(G_ACTION_MAP(actions_), action_name(item.id).c_str());
    if (action == nullptr) return;
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), item.enabled);
    if (item.kind == Kind::kCheck)
      g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(item.checked));
  }

 private:
  static std::size_t count_of(const std::vector<Item>& items) {
    std::size_t count = items.size();
    for (const Item& item : items) count += count_of(item.items);
    return count;
  }

  static void ids_of(const std::vector<Item>& items, std::unordered_set<std::string>& out) {
    for (const Item& item : items) {
      if (item.kind != Kind::kSeparator) out.insert(item.id);
      ids_of(item.items, out);
    }
  }

  static std::pair<std::vector<Item>*, std::size_t> locate_in(std::vector<Item>& items,
                                                              std::string_view id) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind != Kind::kSeparator && items[i].id == id) return {&items, i};
      auto inner = locate_in(items[i].items, id);
      if (inner.first) return inner;
    }
    return {nullptr, 0};
  }

  // Separators split a level into sections; a level without any is one section.
  void fill(GMenu* into, const std::vector<Item>& items) {
    g_autoptr(GMenu) section = g_menu_new();
    for (const Item& item : items) {
      if (item.kind == Kind::kSeparator) {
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

  GMenuItem* make_entry(const Item& item) {
    std::string name = action_name(item.id);
    GMenuItem* entry = nullptr;
    if (item.kind == Kind::kSubmenu) {
      g_autoptr(GMenu) submenu = g_menu_new();
      fill(submenu, item.items);
      entry = g_menu_item_new_submenu(item.text.c_str(), G_MENU_MODEL(submenu));
    } else {
      entry = g_menu_item_new(item.text.c_str(), nullptr);
      g_menu_item_set_action_and_target_value(entry, ("menu." + name).c_str(), nullptr);
      if (item.accelerator)
        g_menu_item_set_attribute(entry, "accel", "s", item.accelerator->c_str());
      g_autoptr(GSimpleAction) action =
          item.kind == Kind::kCheck
              ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                             g_variant_new_boolean(item.checked))
              : g_simple_action_new(name.c_str(), nullptr);
      g_simple_action_set_enabled(action, item.enabled);
      g_action_map_add_action(G_ACTION_MAP(actions_), G_ACTION(action));
    }
    g_menu_item_set_attribute(entry, "id", "s", item.id.c_str());
    return entry;
  }

  std::vector<Item> items_;
  GMenu* model_;
  GSimpleActionGroup* actions_;
};

Result<std::vector<Item>> read_items(const Invocation& call, const MenuResource* menu) {
  auto text = args::optional_json(call, "items");
  if (!text) return fail(std::move(text).error());
  if (!*text)
    return fail(args::invalid_args(call.command, "items", "missing required key `items`"));
  std::size_t held = menu ? menu->count() : 0;
  ItemReader reader(kMaxMenuItems - held);
  if (menu) menu->ids(reader.ids);
  return reader.items(**text, "items", 0);
}

Result<MenuResource*> menu_of(BuiltinCall& call) {
  auto rid = required_rid(call.invocation);
  if (!rid) return fail(std::move(rid).error());
  ResourceTable& resources = call.services.resources;
  auto* menu = resources.find<MenuResource>(resources.owner(call.caller), *rid);
  if (menu == nullptr) return fail(ResourceTable::not_found(*rid));
  return menu;
}

Result<std::string> item_id(const Invocation& call) { return args::required_string(call, "id"); }

std::string not_found(std::string_view id) { return "menu item " + quoted(id) + " not found"; }

void create(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto items = read_items(call.invocation, nullptr);
  if (!items) return reply.reject(std::move(items).error());
  auto menu = std::make_unique<MenuResource>();
  menu->items() = std::move(*items);
  menu->rebuild();
  ResourceTable& resources = call.services.resources;
  auto rid = resources.add(resources.owner(call.caller), std::move(menu));
  if (!rid) return reply.reject(std::move(rid).error());
  reply.resolve(json::unsigned_integer(*rid));
}

// Puts the call's items into the menu at `position` of its top level (its end when none).
void put(BuiltinCall& call, std::optional<std::size_t> position) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto items = read_items(call.invocation, *menu);
  if (!items) return reply.reject(std::move(items).error());
  std::vector<Item>& level = (*menu)->items();
  std::size_t at = position.value_or(level.size());
  level.insert(level.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
  (*menu)->rebuild();
  reply.resolve(json::null());
}

void append(BuiltinCall& call) { put(call, std::nullopt); }
void prepend(BuiltinCall& call) { put(call, 0); }

void insert(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto present = args::optional_json(call.invocation, "position");
  if (!present) return reply.reject(std::move(present).error());
  if (!*present) {
    return reply.reject(
        args::invalid_args(call.invocation.command, "position", "missing required key `position`"));
  }
  auto position = args::optional_u64(call.invocation, "position", 0);
  if (!position) return reply.reject(std::move(position).error());
  std::size_t size = (*menu)->items().size();
  if (*position > size) {
    return reply.reject("position " + std::to_string(*position) +
                        " is out of range: the menu has " + std::to_string(size) + " items");
  }
  put(call, static_cast<std::size_t>(*position));
}

void remove(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto id = item_id(call.invocation);
  if (!id) return reply.reject(std::move(id).error());
  auto [list, index] = (*menu)->locate(*id);
  if (list == nullptr) return reply.reject(not_found(*id));
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
  (*menu)->rebuild();
  reply.resolve(json::null());
}

void items(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  std::string out;
  write_items((*menu)->items(), out);
  reply.resolve(std::move(out));
}

void get(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto id = item_id(call.invocation);
  if (!id) return reply.reject(std::move(id).error());
  auto [list, index] = (*menu)->locate(*id);
  if (list == nullptr) return reply.resolve(json::null());
  std::string out;
  write_item((*list)[index], out);
  reply.resolve(std::move(out));
}

// The item the call names, and the menu it is in.
Result<std::pair<MenuResource*, Item*>> named_item(BuiltinCall& call) {
  auto menu = menu_of(call);
  if (!menu) return fail(std::move(menu).error());
  auto id = item_id(call.invocation);
  if (!id) return fail(std::move(id).error());
  auto [list, index] = (*menu)->locate(*id);
  if (list == nullptr) return fail(not_found(*id));
  return std::pair{*menu, &(*list)[index]};
}

void set_text(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  auto text = args::required_string(call.invocation, "text");
  if (!text) return reply.reject(std::move(text).error());
  named->second->text = std::move(*text);
  named->first->rebuild();
  reply.resolve(json::null());
}

Result<bool> required_bool(const Invocation& call, std::string_view key) {
  auto text = args::optional_json(call, key);
  if (!text) return fail(std::move(text).error());
  if (*text == "true") return true;
  if (*text == "false") return false;
  if (!*text)
    return fail(
        args::invalid_args(call.command, key, "missing required key `" + std::string(key) + "`"));
  return fail(args::invalid_args(call.command, key, "expected a boolean"));
}

void set_enabled(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  Item& item = *named->second;
  auto enabled = required_bool(call.invocation, "enabled");
  if (!enabled) return reply.reject(std::move(enabled).error());
  if (item.kind == Kind::kSubmenu)
    return reply.reject("menu item " + quoted(item.id) +
                        " is a submenu, which has no enabled state");
  item.enabled = *enabled;
  named->first->update_action(item);
  reply.resolve(json::null());
}

void set_checked(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  Item& item = *named->second;
  auto checked = required_bool(call.invocation, "checked");
  if (!checked) return reply.reject(std::move(checked).error());
  if (item.kind != Kind::kCheck)
    return reply.reject("menu item " + quoted(item.id) + " is not a check item");
  item.checked = *checked;
  named->first->update_action(item);
  reply.resolve(json::null());
}

constexpr Operation kOperations[] = {
    {"new", create},
    {"append", append},
    {"prepend", prepend},
    {"insert", insert},
    {"remove", remove},
    {"items", items},
    {"get", get},
    {"set_text", set_text},
    {"set_enabled", set_enabled},
    {"set_checked", set_checked},
};

}  // namespace

GMenuModel* menu_model_of(Resource& resource) {
  auto* menu = dynamic_cast<MenuResource*>(&resource);
  return menu ? menu->model() : nullptr;
}

GActionGroup* menu_actions_of(Resource& resource) {
  auto* menu = dynamic_cast<MenuResource*>(&resource);
  return menu ? menu->actions() : nullptr;
}

const Interface& menu_interface() {
  static constexpr Interface kInterface{"menu", kOperations};
  return kInterface;
}

}  // namespace shell::detail
