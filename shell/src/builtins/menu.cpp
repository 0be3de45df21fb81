// Built-in interface `menu`: menus that a page builds and changes, kept as resources of the
// calling document and built as GIO menu models (see menu.hpp), so that another interface can
// show them.
//
// The item descriptions are kept as the page gave them (menu_items.hpp: the source of what
// `items` and `get` answer); the model and its actions (menu_model.hpp) follow every change.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "builtins/menu_items.hpp"
#include "builtins/menu_model.hpp"
#include "builtins/registry.hpp"
#include "shell/call_error.hpp"
#include "shell/command_args.hpp"
#include "shell/json_writer.hpp"

namespace shell::detail {
namespace {

// The call's `items`, checked against what `menu` (if any) holds already: ids unique in the
// whole menu, and room for them within its bound.
CallResult<std::vector<MenuItem>> read_items(const Invocation& call, MenuResource* menu) {
  auto text = argument(args::optional_json(call, "items"));
  if (!text) return fail(std::move(text).error());
  if (!*text) {
    return fail(CallError::invalid_arguments(
        args::invalid_args(call.command, "items", "missing required key `items`")));
  }
  std::unordered_set<std::string> ids;
  std::size_t held = 0;
  if (menu) {
    held = count_menu_items(menu->items());
    collect_menu_ids(menu->items(), ids);
  }
  return read_menu_items(**text, kMaxMenuItems - held, ids);
}

CallResult<MenuResource*> menu_of(BuiltinCall& call) {
  auto rid = argument(required_rid(call.invocation));
  if (!rid) return fail(std::move(rid).error());
  ResourceTable& resources = call.services.resources;
  auto* menu = resources.find<MenuResource>(resources.owner(call.caller), *rid);
  if (menu == nullptr) return fail(CallError::not_found(ResourceTable::not_found(*rid)));
  return menu;
}

CallResult<std::string> item_id(const Invocation& call) {
  return argument(args::required_string(call, "id"));
}

// The menu of the call's page is to hold `new_bytes` (menu_items_bytes): counted against the
// page's bound, or why it cannot.
CallResult<void> resize(BuiltinCall& call, MenuResource& menu, std::size_t new_bytes) {
  ResourceTable& resources = call.services.resources;
  auto fits = resources.resize_menu(resources.owner(call.caller), menu.menu_bytes(), new_bytes);
  if (!fits) return fail(CallError::refused(std::move(fits).error()));
  return {};
}

CallError not_found(std::string_view id) {
  return CallError::not_found("menu item " + json::string(id) + " not found");
}

void create(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto items = read_items(call.invocation, nullptr);
  if (!items) return reply.reject(std::move(items).error());
  auto menu = std::make_unique<MenuResource>();
  menu->set_items(std::move(*items));
  ResourceTable& resources = call.services.resources;
  auto rid = resources.add(resources.owner(call.caller), std::move(menu));
  if (!rid) return reply.reject(CallError::refused(std::move(rid).error()));
  reply.resolve(json::unsigned_integer(*rid));
}

// Puts the call's items into the menu at `position` of its top level (its end when none).
void put(BuiltinCall& call, std::optional<std::size_t> position) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto items = read_items(call.invocation, *menu);
  if (!items) return reply.reject(std::move(items).error());
  auto fits = resize(call, **menu, (*menu)->menu_bytes() + menu_items_bytes(*items));
  if (!fits) return reply.reject(std::move(fits).error());
  (*menu)->insert(position.value_or((*menu)->items().size()), std::move(*items));
  reply.resolve(json::null());
}

void append(BuiltinCall& call) { put(call, std::nullopt); }
void prepend(BuiltinCall& call) { put(call, 0); }

void insert(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto present = argument(args::optional_json(call.invocation, "position"));
  if (!present) return reply.reject(std::move(present).error());
  if (!*present) {
    return reply.reject(CallError::invalid_arguments(args::invalid_args(
        call.invocation.command, "position", "missing required key `position`")));
  }
  auto position = argument(args::optional_u64(call.invocation, "position", 0));
  if (!position) return reply.reject(std::move(position).error());
  std::size_t size = (*menu)->items().size();
  if (*position > size) {
    return reply.reject(CallError::invalid_arguments("position " + std::to_string(*position) +
                                                     " is out of range: the menu has " +
                                                     std::to_string(size) + " items"));
  }
  put(call, static_cast<std::size_t>(*position));
}

// The item the call names: the menu it is in and its path there.
struct NamedItem {
  MenuResource* menu;
  MenuPath path;
  MenuItem& item() const { return menu->item(path); }
};

CallResult<NamedItem> named_item(BuiltinCall& call) {
  auto menu = menu_of(call);
  if (!menu) return fail(std::move(menu).error());
  auto id = item_id(call.invocation);
  if (!id) return fail(std::move(id).error());
  MenuPath path = menu_item_path((*menu)->items(), *id);
  if (path.empty()) return fail(not_found(*id));
  return NamedItem{*menu, std::move(path)};
}

void remove(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  MenuResource& menu = *named->menu;
  auto fits = resize(call, menu, menu.menu_bytes() - menu_item_bytes(named->item()));
  if (!fits) return reply.reject(std::move(fits).error());
  menu.remove(named->path);
  reply.resolve(json::null());
}

void items(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  json::Writer out;
  write_menu_items(out, (*menu)->items());
  reply.resolve(std::move(out).take());
}

void get(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto menu = menu_of(call);
  if (!menu) return reply.reject(std::move(menu).error());
  auto id = item_id(call.invocation);
  if (!id) return reply.reject(std::move(id).error());
  MenuPath path = menu_item_path((*menu)->items(), *id);
  if (path.empty()) return reply.resolve(json::null());
  json::Writer out;
  write_menu_item(out, (*menu)->item(path));
  reply.resolve(std::move(out).take());
}

void set_text(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  auto text = argument(args::required_string(call.invocation, "text"));
  if (!text) return reply.reject(std::move(text).error());
  if (text->size() > kMaxMenuTextBytes) {
    return reply.reject(CallError::too_large(args::invalid_args(
        call.invocation.command, "text",
        "too long (at most " + std::to_string(kMaxMenuTextBytes) + " bytes of UTF-8)")));
  }
  MenuResource& menu = *named->menu;
  auto fits = resize(call, menu, menu.menu_bytes() - named->item().text.size() + text->size());
  if (!fits) return reply.reject(std::move(fits).error());
  menu.set_text(named->path, std::move(*text));
  reply.resolve(json::null());
}

void set_enabled(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  MenuItem& item = named->item();
  auto enabled = argument(args::required_bool(call.invocation, "enabled"));
  if (!enabled) return reply.reject(std::move(enabled).error());
  if (item.kind == MenuItemKind::kSubmenu) {
    return reply.reject(CallError::invalid_arguments("menu item " + json::string(item.id) +
                                                     " is a submenu, which has no enabled state"));
  }
  item.enabled = *enabled;
  named->menu->update_action(item);
  reply.resolve(json::null());
}

void set_checked(BuiltinCall& call) {
  Reply& reply = call.invocation.reply;
  auto named = named_item(call);
  if (!named) return reply.reject(std::move(named).error());
  MenuItem& item = named->item();
  auto checked = argument(args::required_bool(call.invocation, "checked"));
  if (!checked) return reply.reject(std::move(checked).error());
  if (item.kind != MenuItemKind::kCheck) {
    return reply.reject(CallError::invalid_arguments("menu item " + json::string(item.id) +
                                                     " is not a check item"));
  }
  item.checked = *checked;
  named->menu->update_action(item);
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

const Interface& menu_interface() {
  static constexpr Interface kInterface{"menu", kOperations};
  return kInterface;
}

}  // namespace shell::detail
