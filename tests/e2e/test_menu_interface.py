"""The built-in interface menu.* in the real program: every operation from the admitted panel,
its mistakes named by id or position, and a foreign frame refused."""

import json

import harness

PANEL = harness.PANEL_URL


def page(script):
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            "</script><script>" + script + "</script></body>")


OUTCOME_JS = """
var api = window.__VIMEL__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {err: e}; }
}
"""

OPEN = {"kind": "normal", "id": "open", "text": "Open", "enabled": True,
        "accelerator": "<Control>o"}
MUTE = {"kind": "check", "id": "mute", "text": "Mute", "checked": True, "enabled": True}
ABOUT = {"kind": "normal", "id": "about", "text": "About \u00e9", "enabled": False,
         "accelerator": None}


def test_every_menu_operation_from_the_panel(launcher, web):
    web.serve(PANEL, page(OUTCOME_JS + """
      (async function () {
        var out = {};
        var rid = await api.invoke('menu.new', {items: [
          {id: 'open', text: 'Open', accelerator: '<Control>o'},
          {kind: 'separator'},
          {kind: 'check', id: 'mute', text: 'Mute', checked: true},
          {kind: 'submenu', id: 'more', text: 'More',
           items: [{id: 'about', text: 'About \\u00e9', enabled: false}]},
        ]});
        out.rid = rid;
        out.created = await api.invoke('menu.items', {rid: rid});
        out.get = await api.invoke('menu.get', {rid: rid, id: 'about'});
        out.getNone = await api.invoke('menu.get', {rid: rid, id: 'nothing'});
        out.steps = [
          await outcome(api.invoke('menu.set_text', {rid: rid, id: 'open', text: 'Open\\u2026'})),
          await outcome(api.invoke('menu.set_enabled', {rid: rid, id: 'about', enabled: true})),
          await outcome(api.invoke('menu.set_checked', {rid: rid, id: 'mute', checked: false})),
          await outcome(api.invoke('menu.append', {rid: rid, items: [{id: 'quit', text: 'Quit'}]})),
          await outcome(api.invoke('menu.prepend', {rid: rid, items: [{id: 'first', text: 'First'}]})),
          await outcome(api.invoke('menu.insert', {rid: rid, position: 2,
                                                   items: [{id: 'mid', text: 'Mid'}]})),
          await outcome(api.invoke('menu.remove', {rid: rid, id: 'more'})),
        ];
        out.changed = await api.invoke('menu.items', {rid: rid});
        out.mistakes = {
          duplicate: await outcome(api.invoke('menu.append', {rid: rid, items: [{id: 'quit', text: 'Q'}]})),
          position: await outcome(api.invoke('menu.insert', {rid: rid, position: 9, items: []})),
          unknownId: await outcome(api.invoke('menu.remove', {rid: rid, id: 'about'})),
          notCheck: await outcome(api.invoke('menu.set_checked', {rid: rid, id: 'open', checked: true})),
          noText: await outcome(api.invoke('menu.new', {items: [{id: 'x'}]})),
          nested: await outcome(api.invoke('menu.new', {items: [{kind: 'submenu', id: 's', text: 'S',
                                                                 items: [{text: 'T'}]}]})),
          unknownRid: await outcome(api.invoke('menu.items', {rid: rid + 1000})),
        };
        out.unknownRid = rid + 1000;
        report('result', out);
      })();"""))
    launcher.start()
    result = web.wait_report("result", timeout=60)
    assert isinstance(result["rid"], int) and result["rid"] > 0
    assert result["created"] == [OPEN, {"kind": "separator"}, MUTE,
                                 {"kind": "submenu", "id": "more", "text": "More",
                                  "items": [ABOUT]}]
    assert result["get"] == ABOUT
    assert result["getNone"] is None
    assert result["steps"] == [{"ok": None}] * 7
    assert result["changed"] == [
        {"kind": "normal", "id": "first", "text": "First", "enabled": True, "accelerator": None},
        dict(OPEN, text="Open\u2026"),
        {"kind": "normal", "id": "mid", "text": "Mid", "enabled": True, "accelerator": None},
        {"kind": "separator"},
        dict(MUTE, checked=False),
        {"kind": "normal", "id": "quit", "text": "Quit", "enabled": True, "accelerator": None},
    ]
    mistakes = result["mistakes"]
    assert mistakes["duplicate"] == {"err": 'duplicate menu item id "quit"'}
    assert mistakes["position"] == {"err": "position 9 is out of range: the menu has 6 items"}
    assert mistakes["unknownId"] == {"err": 'menu item "about" not found'}
    assert mistakes["notCheck"] == {"err": 'menu item "open" is not a check item'}
    assert mistakes["noText"] == {"err": 'menu item "x" at position 0 needs a text (a string)'}
    assert mistakes["nested"] == {
        "err": "menu item at position 0.0 needs an id (a non-empty string)"}
    assert mistakes["unknownRid"] == {"err": "resource %d not found" % result["unknownRid"]}


MENU_COMMANDS = ["menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
                 "menu.items", "menu.get", "menu.set_text", "menu.set_enabled",
                 "menu.set_checked"]


def test_a_foreign_frame_is_refused_every_menu_command(launcher, web):
    foreign_url = "https://evil.test/frame"
    web.serve(foreign_url, page(OUTCOME_JS + """
      (async function () {
        var out = {};
        for (var command of %s)
          out[command] = await outcome(api.invoke(command, {rid: 1, id: 'a', items: []}));
        report('foreign', out);
      })();""" % json.dumps(MENU_COMMANDS)))
    web.serve(PANEL, page("""
      var f = document.createElement('iframe');
      f.src = %s;
      document.body.appendChild(f);""" % json.dumps(foreign_url)))
    launcher.start()
    result = web.wait_report("foreign", timeout=60)
    for command in MENU_COMMANDS:
        assert result[command] == {"err": "Command %s not allowed by ACL" % command}, command
