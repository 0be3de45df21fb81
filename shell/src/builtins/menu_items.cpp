#include "builtins/menu_items.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>

#include "invoke/json_reader.hpp"

namespace shell::detail {
namespace {

std::string quoted(std::string_view id) { return json::string(id); }

CallError invalid(std::string text) { return CallError::invalid_arguments(std::move(text)); }

// No kind's name is longer.
constexpr std::size_t kMaxKindBytes = 64;

class ItemReader {
 public:
  ItemReader(std::size_t room, std::unordered_set<std::string>& ids) : room_(room), ids_(ids) {}

  // The items of the JSON array `text`; `where` names the array's place in messages.
  CallResult<std::vector<MenuItem>> items(std::string_view text, const std::string& where,
                                          int depth) {
    JsonArrayReader elements(text);
    if (!elements.is_array()) return fail(invalid(where + " must be an array"));
    std::vector<MenuItem> read;
    while (auto element = elements.next()) {
      std::string position = prefix_ + std::to_string(read.size());
      auto item = one(text, *element, position, depth);
      if (!item) return fail(std::move(item).error());
      read.push_back(std::move(*item));
    }
    // The payload's reader has accepted the whole text already.
    if (!elements.ok()) return fail(invalid(where + ": " + elements.error()));
    return read;
  }

 private:
  CallResult<MenuItem> one(std::string_view array, const JsonValue& element,
                           const std::string& position, int depth) {
    std::string where = "menu item at position " + position;
    if (room_ == 0) {
      return fail(CallError::too_large("too many menu items: a menu holds at most " +
                                       std::to_string(kMaxMenuItems)));
    }
    --room_;
    const std::string_view text = element.text_in(array);
    ParsedPayload object;
    if (element.type == JsonType::kObject) object = read_json(text);
    if (!object.valid || !object.is_object) return fail(invalid(where + " must be an object"));
    MenuItem item;
    auto kind = string_member(object, text, "kind", where, kMaxKindBytes);
    if (!kind) return fail(std::move(kind).error());
    std::string kind_name = kind->value_or("normal");
    if (kind_name == "normal") {
      item.kind = MenuItemKind::kNormal;
    } else if (kind_name == "check") {
      item.kind = MenuItemKind::kCheck;
    } else if (kind_name == "separator") {
      item.kind = MenuItemKind::kSeparator;
      return item;
    } else if (kind_name == "submenu") {
      item.kind = MenuItemKind::kSubmenu;
    } else {
      return fail(invalid(where + " has an unknown kind " + quoted(kind_name) +
                          " (normal, check, separator or submenu)"));
    }

    auto id = string_member(object, text, "id", where, kMaxMenuIdBytes);
    if (!id) return fail(std::move(id).error());
    if (!*id || (*id)->empty()) return fail(invalid(where + " needs an id (a non-empty string)"));
    item.id = std::move(**id);
    where = "menu item " + quoted(item.id) + " at position " + position;
    if (!ids_.insert(item.id).second)
      return fail(invalid("duplicate menu item id " + quoted(item.id)));
    auto label = string_member(object, text, "text", where, kMaxMenuTextBytes);
    if (!label) return fail(std::move(label).error());
    if (!*label) return fail(invalid(where + " needs a text (a string)"));
    item.text = std::move(**label);

    if (item.kind == MenuItemKind::kSubmenu) {
      if (depth + 1 >= kMaxMenuDepth) {
        return fail(CallError::too_large(where + ": submenus nest at most " +
                                         std::to_string(kMaxMenuDepth) + " deep"));
      }
      const JsonMember* items = object.find("items");
      if (items == nullptr || items->type != JsonType::kArray)
        return fail(invalid(where + " needs items (an array)"));
      std::string outer = std::move(prefix_);
      prefix_ = position + ".";
      auto children = this->items(items->text_in(text), where + ": items", depth + 1);
      prefix_ = std::move(outer);
      if (!children) return fail(std::move(children).error());
      item.items = std::move(*children);
      return item;
    }
    auto enabled = bool_member(object, text, "enabled", where);
    if (!enabled) return fail(std::move(enabled).error());
    item.enabled = enabled->value_or(true);
    if (item.kind == MenuItemKind::kCheck) {
      auto checked = bool_member(object, text, "checked", where);
      if (!checked) return fail(std::move(checked).error());
      item.checked = checked->value_or(false);
    } else {
      auto accelerator = string_member(object, text, "accelerator", where, kMaxAcceleratorBytes);
      if (!accelerator) return fail(std::move(accelerator).error());
      if (*accelerator && !valid_accelerator(**accelerator)) {
        return fail(invalid(where + ": `accelerator` " + quoted(**accelerator) +
                            " is not an accelerator (such as \"<Control>q\" or \"F5\")"));
      }
      item.accelerator = std::move(*accelerator);
    }
    return item;
  }

  // A string member of at most `max_bytes` bytes of UTF-8. A literal that could not be that
  // short even with every character escaped (six characters for at least one byte) is too
  // long without being decoded.
  static CallResult<std::optional<std::string>> string_member(const ParsedPayload& object,
                                                              std::string_view text,
                                                              std::string_view key,
                                                              const std::string& where,
                                                              std::size_t max_bytes) {
    const JsonMember* member = object.find(key);
    if (member == nullptr || member->type == JsonType::kNull) return std::optional<std::string>();
    if (member->type != JsonType::kString)
      return fail(invalid(where + ": `" + std::string(key) + "` must be a string"));
    auto too_long = [&] {
      return fail(CallError::too_large(where + ": `" + std::string(key) +
                                       "` is too long (at most " + std::to_string(max_bytes) +
                                       " bytes of UTF-8)"));
    };
    if (member->end - member->begin > 6 * max_bytes + 2) return too_long();
    std::string value = decode_json_string(text, *member);
    if (value.size() > max_bytes) return too_long();
    return std::optional<std::string>(std::move(value));
  }

  static CallResult<std::optional<bool>> bool_member(const ParsedPayload& object,
                                                     std::string_view text, std::string_view key,
                                                     const std::string& where) {
    const JsonMember* member = object.find(key);
    if (member == nullptr || member->type == JsonType::kNull) return std::optional<bool>();
    if (member->type != JsonType::kBoolean)
      return fail(invalid(where + ": `" + std::string(key) + "` must be a boolean"));
    return std::optional<bool>(text[member->begin] == 't');
  }

  std::size_t room_;
  std::unordered_set<std::string>& ids_;  // every id read so far (and the menu's, if given)
  std::string prefix_;                    // the position of the enclosing submenu, with a "."
};

}  // namespace

CallResult<std::vector<MenuItem>> read_menu_items(std::string_view text, std::size_t room,
                                                  std::unordered_set<std::string>& ids) {
  return ItemReader(room, ids).items(text, "items", 0);
}

void write_menu_items(json::Writer& out, const std::vector<MenuItem>& items) {
  out.begin_array();
  for (const MenuItem& item : items) write_menu_item(out, item);
  out.end_array();
}

void write_menu_item(json::Writer& out, const MenuItem& item) {
  out.begin_object();
  switch (item.kind) {
    case MenuItemKind::kSeparator:
      out.key("kind").string("separator");
      break;
    case MenuItemKind::kNormal:
      out.key("kind").string("normal").key("id").string(item.id).key("text").string(item.text);
      out.key("enabled").boolean(item.enabled).key("accelerator");
      if (item.accelerator) {
        out.string(*item.accelerator);
      } else {
        out.null();
      }
      break;
    case MenuItemKind::kCheck:
      out.key("kind").string("check").key("id").string(item.id).key("text").string(item.text);
      out.key("checked").boolean(item.checked).key("enabled").boolean(item.enabled);
      break;
    case MenuItemKind::kSubmenu:
      out.key("kind").string("submenu").key("id").string(item.id).key("text").string(item.text);
      out.key("items");
      write_menu_items(out, item.items);
      break;
  }
  out.end_object();
}

namespace {

// The modifiers the toolkit's accelerator parser knows, in lower case.
constexpr std::string_view kModifiers[] = {"primary", "control", "ctrl",  "ctl",    "shift", "shft",
                                           "alt",     "meta",    "super", "hyper",  "mod1",  "mod2",
                                           "mod3",    "mod4",    "mod5",  "release"};

bool is_modifier_key(xkb_keysym_t key) {
  return (key >= XKB_KEY_Shift_L && key <= XKB_KEY_Hyper_R) ||
         (key >= XKB_KEY_ISO_Lock && key <= XKB_KEY_ISO_Level5_Lock) ||
         key == XKB_KEY_Mode_switch || key == XKB_KEY_Num_Lock;
}

}  // namespace

bool valid_accelerator(std::string_view text) {
  while (!text.empty() && text.front() == '<') {
    const std::size_t end = text.find('>');
    if (end == std::string_view::npos) return false;
    std::string name(text.substr(1, end - 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(std::begin(kModifiers), std::end(kModifiers), name) == std::end(kModifiers))
      return false;
    text.remove_prefix(end + 1);
  }
  if (text.empty() || text.find_first_of("<> \t") != std::string_view::npos) return false;
  const std::string key(text);
  const xkb_keysym_t keysym = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_NO_FLAGS);
  return keysym != XKB_KEY_NoSymbol && !is_modifier_key(keysym);
}

std::size_t menu_item_bytes(const MenuItem& item) {
  std::size_t bytes = kMenuItemCost + item.id.size() + item.text.size() +
                      (item.accelerator ? item.accelerator->size() : 0);
  return bytes + menu_items_bytes(item.items);
}

std::size_t menu_items_bytes(const std::vector<MenuItem>& items) {
  std::size_t bytes = 0;
  for (const MenuItem& item : items) bytes += menu_item_bytes(item);
  return bytes;
}

std::size_t count_menu_items(const std::vector<MenuItem>& items) {
  std::size_t count = items.size();
  for (const MenuItem& item : items) count += count_menu_items(item.items);
  return count;
}

void collect_menu_ids(const std::vector<MenuItem>& items, std::unordered_set<std::string>& out) {
  for (const MenuItem& item : items) {
    if (item.kind != MenuItemKind::kSeparator) out.insert(item.id);
    collect_menu_ids(item.items, out);
  }
}

namespace {

bool find_path(const std::vector<MenuItem>& items, std::string_view id,
               std::vector<std::size_t>& path) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    path.push_back(i);
    if (items[i].kind != MenuItemKind::kSeparator && items[i].id == id) return true;
    if (find_path(items[i].items, id, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

std::vector<std::size_t> menu_item_path(const std::vector<MenuItem>& items, std::string_view id) {
  std::vector<std::size_t> path;
  if (!find_path(items, id, path)) path.clear();
  return path;
}

}  // namespace shell::detail
