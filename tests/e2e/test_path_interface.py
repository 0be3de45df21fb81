"""The built-in interface `path.*` in the real program: every operation from the admitted panel
page, the string operations compared with node's own `path.posix` (run in the program's current
directory), the standard directories from the environment and a user-dirs.dirs in the test's own
HOME (the program's data folder being the one the web view really keeps its data in), and a
frame of another origin refused for every operation."""

import json
import os
import shutil
import subprocess

import harness

PANEL = harness.PANEL_URL
IDENTIFIER = "io.vimel.desktop.volunteer"
OPERATIONS = ["resolve_directory", "join", "resolve", "normalize", "dirname", "basename",
              "extname", "is_absolute"]

# [command, arguments] pairs whose answers node's path.posix gives too.
STRING_CASES = [
    ["join", {"paths": ["/foo", "bar", "baz/asdf", "quux", ".."]}],
    ["join", {"paths": []}],
    ["resolve", {"paths": ["wwwroot", "static_files/png/", "../gif/image.gif"]}],
    ["resolve", {"paths": ["/foo/bar", "./baz"]}],
    ["normalize", {"path": "/foo/bar//baz/asdf/quux/.."}],
    ["normalize", {"path": "سلام/./دنیا/"}],
    ["dirname", {"path": "//a"}],
    ["dirname", {"path": "/foo/bar/baz/asdf/quux"}],
    ["basename", {"path": "/foo/bar/baz/asdf/quux.html"}],
    ["basename", {"path": "/foo/bar/baz/asdf/quux.html", "ext": ".html"}],
    ["basename", {"path": "/a/b/", "ext": "😀b"}],
    ["extname", {"path": "index.coffee.md"}],
    ["extname", {"path": ".index"}],
    ["is_absolute", {"path": "/foo/bar"}],
    ["is_absolute", {"path": "qux/"}],
]

DIRECTORIES = ["home", "temp", "config", "data", "local_data", "cache", "log", "runtime",
               "desktop", "document", "download", "picture", "music", "video", "public",
               "template", "font", "app_config", "app_data", "app_local_data", "app_cache",
               "app_log", "nope"]

NODE_JS = r"""
const path = require('path').posix;
const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const names = {is_absolute: 'isAbsolute'};
process.stdout.write(JSON.stringify(cases.map(([op, args]) => {
  if (op === 'join' || op === 'resolve') return path[op](...args.paths);
  if (op === 'basename' && args.ext !== undefined) return path.basename(args.path, args.ext);
  return path[names[op] || op](args.path);
})));
"""

COMMON_JS = """
var api = window.__VIMEL__;
async function outcome(command, args) {
  try { return {ok: await api.invoke(command, args)}; }
  catch (e) { return {err: e}; }
}
"""


def page(script):
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            "</script><script>" + COMMON_JS + script + "</script></body>")


def node_answers(cases, cwd):
    node = shutil.which("node")
    assert node, "node is not installed (scripts/deps.sh test installs it)"
    done = subprocess.run([node, "-e", NODE_JS], input=json.dumps(cases).encode(), cwd=cwd,
                          capture_output=True, timeout=60, check=True)
    return json.loads(done.stdout)


def test_every_operation_from_the_panel(launcher, web, tmp_path):
    home = tmp_path / "home"
    (home / ".config").mkdir(parents=True)
    (home / ".config" / "user-dirs.dirs").write_text(
        "# written by the desktop's tool\n"
        'XDG_DESKTOP_DIR="$HOME/Desktop"\n'
        'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n'
        'XDG_DOCUMENTS_DIR="$HOME/My \\"Documents\\""\n'
        'XDG_MUSIC_DIR="/srv/music/"\n'
        'XDG_PICTURES_DIR="$HOME/"\n'
        'XDG_TEMPLATES_DIR="$HOME/Templates"\n'
        'XDG_PUBLICSHARE_DIR="$HOME/Public"\n', encoding="utf-8")
    web.serve(PANEL, page("""
      (async function () {
        localStorage.setItem('kept', 'yes');
        var strings = [];
        var cases = %s;
        for (var i = 0; i < cases.length; i++)
          strings.push(await outcome('path.' + cases[i][0], cases[i][1]));
        var directories = {};
        var names = %s;
        for (var i = 0; i < names.length; i++)
          directories[names[i]] = await outcome('path.resolve_directory', {directory: names[i]});
        var errors = {
          missing: await outcome('path.join', {}),
          type: await outcome('path.join', {paths: ['a', 7]}),
          ext: await outcome('path.basename', {path: 'a', ext: 1}),
          bytes: await outcome('path.normalize', new Uint8Array([47, 97])),
        };
        report('result', {strings: strings, directories: directories, errors: errors});
      })();""" % (json.dumps(STRING_CASES), json.dumps(DIRECTORIES))))
    # The test's own HOME; the config folder is its default, ~/.config. The other XDG folders,
    # the runtime folder and TMPDIR are the harness's.
    program = launcher.start(env={"HOME": str(home), "XDG_CONFIG_HOME": None,
                                  "XDG_STATE_HOME": None})
    result = web.wait_report("result")

    cwd = os.path.realpath(program.home)  # the harness starts the program there
    expected = node_answers(STRING_CASES, cwd)
    assert [r.get("ok", r) for r in result["strings"]] == expected
    assert result["strings"][2]["ok"] == cwd + "/wwwroot/static_files/gif/image.gif"

    d = result["directories"]
    ok = {name: outcome["ok"] for name, outcome in d.items() if "ok" in outcome}
    assert ok == {
        "home": str(home),
        "temp": str(program.tmp_dir),
        "config": str(home / ".config"),
        "data": str(program.data_home),
        "local_data": str(program.data_home),
        "cache": str(program.cache_home),
        "log": str(home / ".local/state"),
        "runtime": str(program.runtime_dir),
        "desktop": str(home / "Desktop"),
        "document": str(home / 'My "Documents"'),
        "download": str(home / "Downloads"),
        "music": "/srv/music",
        "public": str(home / "Public"),
        "template": str(home / "Templates"),
        "font": str(program.data_home / "fonts"),
        "app_config": str(home / ".config" / IDENTIFIER),
        "app_data": str(program.data_home / IDENTIFIER),
        "app_local_data": str(program.data_home / IDENTIFIER),
        "app_cache": str(program.cache_home / IDENTIFIER),
        "app_log": str(home / ".local/state" / IDENTIFIER / "logs"),
    }
    assert d["picture"] == {"err": "directory picture is not available"}  # "$HOME/" alone
    assert d["video"] == {"err": "directory video is not available"}  # not in the file
    assert d["nope"] == {"err": "unknown directory nope"}

    errors = result["errors"]
    assert errors["missing"] == {
        "err": "invalid args `paths` for command `path.join`: missing required key `paths`"}
    assert errors["type"] == {
        "err": "invalid args `paths` for command `path.join`: invalid type: number at index 1, "
               "expected a string"}
    assert errors["ext"] == {
        "err": "invalid args `ext` for command `path.basename`: invalid type: number, expected a "
               "string"}
    assert errors["bytes"]["err"].startswith("invalid args `path` for command `path.normalize`")

    program.close_window()
    assert program.wait() == 0
    # The program's data folder is the one the web view stored the page's data in; nothing was
    # created for the answers.
    assert any(p.is_file() for p in (program.data_home / IDENTIFIER / "localstorage").rglob("*"))
    assert sorted(p.name for p in home.iterdir()) == [".config"]
    assert sorted(p.name for p in (home / ".config").iterdir()) == ["user-dirs.dirs"]


REFUSED_JS = """
  (async function () {
    var out = {};
    var list = %s;
    for (var i = 0; i < list.length; i++)
      out[list[i]] = await outcome(list[i], {paths: ['a'], path: 'a', directory: 'home'});
    report(%s, {origin: self.origin, results: out});
  })();"""


def test_frames_of_other_origins_are_refused(launcher, web):
    commands = ["path." + op for op in OPERATIONS]
    frame = "https://evil.test/frame"
    sandboxed = "https://panel.vimel.test/sandboxed"
    web.serve(frame, page(REFUSED_JS % (json.dumps(commands), "'foreign'")))
    web.serve(sandboxed, page(REFUSED_JS % (json.dumps(commands), "'sandboxed'")))
    web.serve(PANEL, page(
        REFUSED_JS % (json.dumps(commands), "'panel'") +
        "document.body.insertAdjacentHTML('beforeend', '<iframe src=\"" + frame + "\"></iframe>" +
        "<iframe sandbox=\"allow-scripts\" src=\"" + sandboxed + "\"></iframe>');"))
    program = launcher.start()
    panel = web.wait_report("panel")
    assert panel["origin"] == "https://panel.vimel.test"
    assert all("ok" in r for r in panel["results"].values()), panel
    for name, origin in (("foreign", "https://evil.test"), ("sandboxed", "null")):
        report = web.wait_report(name)
        assert report["origin"] == origin
        assert sorted(report["results"]) == sorted(commands)
        for command, result in report["results"].items():
            assert result == {"err": f"Command {command} not allowed by ACL"}, (name, command)
    program.close_window()
    assert program.wait() == 0
