"""The framework's core services from the main window's page, through the
real bridge: every granted command answers with its shape, bad arguments
get an error that names them, and the commands without a handler keep their
refusals."""
import base64
import os
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from harness import PROGRAM, Program, free_port, keyboard_held, wait_for

CALL_ALL = """
    const done = arguments[arguments.length - 1];
    const calls = arguments[0];
    Promise.all(calls.map(([cmd, args]) => window.__FW__.invoke(cmd, args).then(v => ['ok', v], e => ['err', e])))
        .then(done, e => done(String(e)));
"""


def png(width, height, rgba):
    """An RGBA PNG of one colour, written by hand."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = (b"\0" + bytes(rgba) * width) * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# Answer shapes.
def is_num(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def is_size(v):
    return isinstance(v, dict) and set(v) == {"width", "height"} and all(is_num(x) for x in v.values())


def is_pos(v):
    return isinstance(v, dict) and set(v) == {"x", "y"} and all(is_num(x) for x in v.values())


def is_monitor(v):
    return (isinstance(v, dict) and set(v) == {"name", "size", "position", "workArea", "scaleFactor"}
            and (v["name"] is None or isinstance(v["name"], str)) and is_size(v["size"]) and is_pos(v["position"])
            and is_size(v["workArea"]["size"]) and is_pos(v["workArea"]["position"]) and is_num(v["scaleFactor"]))


def is_str(v):
    return isinstance(v, str)


def is_bool(v):
    return isinstance(v, bool)


def is_null(v):
    return v is None


def is_uint(v):
    return isinstance(v, int) and not isinstance(v, bool) and v > 0


def equals(expected):
    return lambda v: v == expected


def one_of(*values):
    return lambda v: v in values


def b64(data):
    return base64.b64encode(bytes(data)).decode()


def is_abs(v):
    return isinstance(v, str) and v.startswith("/")


class CoreServices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Program()
        cls.app.wait_loaded()
        cls.folder = tempfile.TemporaryDirectory()
        cls.png_path = os.path.join(cls.folder.name, "dot.png")
        with open(cls.png_path, "wb") as f:
            f.write(png(2, 3, [10, 20, 30, 255]))

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.folder.cleanup()

    def call_all(self, calls):
        answers = self.app.async_script(CALL_ALL, [[c, a] for c, a in calls])
        self.assertIsInstance(answers, list, answers)
        return answers

    def new_image(self):
        answer = self.app.invoke("plugin:image|new", {"rgba": [1, 2, 3, 4] * 6, "width": 2, "height": 3})
        self.assertEqual(answer[0], "ok", answer)
        return answer[1]

    def test_every_command_answers_and_names_a_bad_argument(self):
        rid = self.new_image()
        scale = self.app.invoke("plugin:window|scale_factor")[1]
        image_bytes = list(png(1, 1, [0, 0, 0, 0]))
        # command, good arguments, answer shape, (bad arguments, the argument the error names) or None
        label = ({"label": 7}, "label")
        unknown = ({"label": "nowhere"}, "label")
        cases = [
            ("app|version", {}, equals("0.1.0"), None),
            ("app|name", {}, equals("Tolvar"), None),
            ("app|identifier", {}, equals("com.moxalabs.tolvarai.desktop"), None),
            ("app|toolkit_version", {}, is_str, None),
            ("app|bundle_type", {}, one_of("deb", "rpm", "appimage", None), None),
            ("app|supports_multiple_windows", {}, equals(True), None),
            ("path|resolve_directory", {"directory": "home", "path": "a/../b"}, is_abs, ({"directory": "attic"}, "directory")),
            ("path|normalize", {"path": "/a//b/../c/."}, equals("/a/c"), ({"path": 1}, "path")),
            ("path|join", {"paths": ["a", "b", "../c"]}, equals("a/c"), ({"paths": "a"}, "paths")),
            ("path|resolve", {"paths": ["/x", "y"]}, equals("/x/y"), ({"paths": [1]}, "paths")),
            ("path|dirname", {"path": "/a/b.txt"}, equals("/a"), ({}, "path")),
            ("path|extname", {"path": "a.tar.gz"}, equals("gz"), ({"path": None}, "path")),
            ("path|basename", {"path": "/a/b.txt", "ext": ".txt"}, equals("b"), ({"path": "/a", "ext": 3}, "ext")),
            ("path|is_absolute", {"path": "/a"}, equals(True), ({"path": []}, "path")),
            ("webview|get_all_webviews", {}, equals([{"label": "main", "windowLabel": "main"}]), None),
            ("webview|webview_position", {}, is_pos, label),
            ("webview|webview_size", {"label": "main"}, lambda v: is_size(v) and v["width"] == 1280 * scale, unknown),
            ("window|get_all_windows", {}, equals(["main"]), None),
            ("window|scale_factor", {}, is_num, label),
            ("window|inner_size", {}, equals({"width": 1280 * scale, "height": 820 * scale}), label),
            ("window|outer_size", {}, is_size, unknown),
            ("window|inner_position", {}, is_pos, label),
            ("window|outer_position", {}, is_pos, label),
            ("window|title", {}, equals("Tolvar AI"), label),
            ("window|theme", {}, one_of("light", "dark", None), label),
            ("window|is_fullscreen", {}, equals(False), label),
            ("window|is_minimized", {}, equals(False), label),
            ("window|is_maximized", {}, equals(False), label),
            ("window|is_focused", {}, is_bool, label),
            ("window|is_decorated", {}, equals(True), label),
            ("window|is_resizable", {}, equals(True), label),
            ("window|is_maximizable", {}, equals(True), label),
            ("window|is_minimizable", {}, equals(True), label),
            ("window|is_closable", {}, equals(True), label),
            ("window|is_visible", {}, equals(True), label),
            ("window|is_enabled", {}, equals(True), label),
            ("window|is_always_on_top", {}, equals(False), label),
            ("window|current_monitor", {}, is_monitor, label),
            ("window|primary_monitor", {}, lambda v: v is None or is_monitor(v), label),
            ("window|monitor_from_point", {"x": 10, "y": 10}, is_monitor, ({"x": "10", "y": 10}, "x")),
            ("window|available_monitors", {}, lambda v: isinstance(v, list) and len(v) >= 1 and all(map(is_monitor, v)), label),
            ("window|cursor_position", {}, is_pos, label),
            ("event|listen", {"event": "probe", "handler": 1}, is_uint, ({"event": "bad name!", "handler": 1}, "event")),
            ("event|unlisten", {"event": "probe", "eventId": 999}, is_null, ({"event": "probe", "eventId": -1}, "eventId")),
            ("event|emit", {"event": "probe", "payload": [1]}, is_null, ({"event": 5}, "event")),
            ("event|emit_to", {"target": "main", "event": "probe"}, is_null, ({"target": "elsewhere", "event": "probe"}, "target")),
            ("image|new", {"rgba": [0] * 4, "width": 1, "height": 1}, is_uint, ({"rgba": [0] * 3, "width": 1, "height": 1}, "rgba")),
            ("image|from_bytes", {"bytes": image_bytes}, is_uint, ({"bytes": [1, 2, 3]}, "bytes")),
            ("image|from_path", {"path": self.png_path}, is_uint, ({"path": "dot.png"}, "path")),
            ("image|rgba", {"rid": rid}, equals(b64([1, 2, 3, 4] * 6)), ({"rid": 123456}, "rid")),
            ("image|size", {"rid": rid}, equals({"width": 2, "height": 3}), ({"rid": "1"}, "rid")),
            ("resources|close", {"rid": self.new_image()}, is_null, ({"rid": 123456}, "rid")),
            ("window|internal_toggle_maximize", {"label": "nowhere"}, None, unknown),
        ]
        calls = [("plugin:" + cmd, good) for cmd, good, shape, _ in cases if shape]
        bad = [(cmd, b) for cmd, _, _, b in cases if b]
        answers = self.call_all(calls)
        bad_answers = self.call_all([("plugin:" + cmd, args) for cmd, (args, _) in bad])
        for (cmd, _), answer in zip([(c, s) for c, _, s, _ in cases if s], answers):
            shape = next(s for c, _, s, _ in cases if c == cmd)
            with self.subTest(cmd=cmd):
                self.assertEqual(answer[0], "ok", answer)
                self.assertTrue(shape(answer[1]), answer[1])
        for (cmd, (_, key)), answer in zip(bad, bad_answers):
            with self.subTest(cmd=cmd, bad=key):
                self.assertEqual(answer[0], "err", answer)
                self.assertIn(f"invalid args `{key}` for command `{cmd.split('|')[1]}`", answer[1])

        # Toggled twice, so the window stays as the other cases expect it.
        for _ in range(2):
            self.assertEqual(self.app.invoke("plugin:window|internal_toggle_maximize"), ["ok", None])
        self.assertEqual(self.app.invoke("plugin:window|inner_size")[1], {"width": 1280 * scale, "height": 820 * scale})

        from_path = answers[[c for c, _, s, _ in cases if s].index("image|from_path")][1]
        self.assertEqual(self.app.invoke("plugin:image|size", {"rid": from_path}), ["ok", {"width": 2, "height": 3}])
        self.assertEqual(self.app.invoke("plugin:image|rgba", {"rid": from_path}), ["ok", b64([10, 20, 30, 255] * 6)])

    def ok(self, cmd, args=None):
        answer = self.app.invoke("plugin:menu|" + cmd, args or {})
        self.assertEqual(answer[0], "ok", (cmd, answer))
        return answer[1]

    def test_menus_answer_and_name_a_bad_argument(self):
        save_rid, save_id = self.ok("new", {"kind": "item", "options": {"id": "save", "text": "Save",
                                                                        "accelerator": "Ctrl+S"}})
        wrap_rid, _ = self.ok("new", {"kind": "check", "options": {"id": "wrap", "text": "Wrap", "checked": True}})
        icon_rid, _ = self.ok("new", {"kind": "icon", "options": {"id": "pic", "text": "Picture"}})
        sep_rid, _ = self.ok("new", {"kind": "predefined", "options": {"item": "Separator"}})
        sub_rid, _ = self.ok("new", {"kind": "submenu", "options": {"id": "file", "text": "File",
                                                                   "items": [[save_rid, "item"]]}})
        menu_rid, _ = self.ok("new", {"kind": "menu"})
        image = self.new_image()
        self.assertEqual(save_id, "save")
        menu = {"rid": menu_rid, "kind": "menu"}
        save = {"rid": save_rid, "kind": "item"}
        wrap = {"rid": wrap_rid, "kind": "check"}
        wrong_kind = ({"rid": save_rid, "kind": "check"}, "kind")
        cases = [
            ("append", dict(menu, items=[[sub_rid, "submenu"], [wrap_rid, "check"]]), None,
             (dict(menu, items=[[menu_rid, "menu"]]), "items")),
            ("prepend", dict(menu, items=[[sep_rid, "predefined"]]), None, (dict(menu, items="x"), "items")),
            ("insert", dict(menu, items=[[icon_rid, "icon"]], position=1), None,
             (dict(menu, items=[], position=99), "position")),
            ("items", menu, None, ({"rid": menu_rid, "kind": "spoon"}, "kind")),
            ("get", dict(menu, id="save"), [save_rid, "item", "save"], (dict(menu, id=4), "id")),
            ("text", save, "Save", wrong_kind),
            ("set_text", dict(save, text="Save all"), None, (dict(save, text=None), "text")),
            ("is_enabled", save, True, ({"rid": 999999, "kind": "item"}, "rid")),
            ("set_enabled", dict(save, enabled=False), None, (dict(save, enabled="no"), "enabled")),
            ("is_checked", wrap, True, ({"rid": "1", "kind": "check"}, "rid")),
            ("set_checked", dict(wrap, checked=False), None, (dict(save, checked=True), "kind")),
            ("set_accelerator", dict(save, accelerator=None), None, (dict(save, accelerator="Ctrl+"), "accelerator")),
            ("set_icon", {"rid": icon_rid, "kind": "icon", "icon": image}, None,
             ({"rid": icon_rid, "kind": "icon", "icon": save_rid}, "icon")),
            ("set_as_window_menu", menu, None, (dict(menu, window="nowhere"), "window")),
            ("set_as_app_menu", menu, None, (dict(menu, kind="item"), "kind")),
            ("popup", dict(menu, at={"x": 20, "y": 30}), None, (dict(menu, at=[1, 2]), "at")),
            ("remove", dict(menu, item=[wrap_rid, "check"]), None, (dict(menu, item=[wrap_rid, "check"]), "item")),
            ("remove_at", dict(menu, position=0), [sep_rid, "predefined", None], (dict(menu, position=-1), "position")),
            ("create_default", {}, None, None),
            ("set_as_windows_menu_for_nsapp", menu, None, ({"kind": "menu"}, "rid")),
            ("set_as_help_menu_for_nsapp", menu, None, ({"rid": menu_rid}, "kind")),
        ]
        for cmd, good, expected, bad in cases:
            with self.subTest(cmd=cmd):
                answer = self.app.invoke("plugin:menu|" + cmd, good)
                self.assertEqual(answer[0], "ok", answer)
                if cmd == "items":
                    self.assertEqual([a[:2] for a in answer[1]], [[sep_rid, "predefined"], [icon_rid, "icon"],
                                                                  [sub_rid, "submenu"], [wrap_rid, "check"]])
                elif cmd == "remove_at":
                    self.assertEqual(answer[1][:2], expected[:2])
                elif cmd == "create_default":
                    self.assertIsInstance(answer[1][0], int)
                elif cmd == "set_as_app_menu":
                    self.assertIsNone(answer[1])
                elif expected is not None:
                    self.assertEqual(answer[1], expected)
                if bad:
                    answer = self.app.invoke("plugin:menu|" + cmd, bad[0])
                    self.assertEqual(answer[0], "err", answer)
                    self.assertIn(f"invalid args `{bad[1]}` for command `{cmd}`", answer[1])
        # The changes hold: the item's text, state and the menu's items.
        self.assertEqual(self.ok("text", save), "Save all")
        self.assertEqual(self.ok("is_enabled", save), False)
        self.assertEqual(self.ok("is_checked", wrap), False)
        self.assertEqual([i[0] for i in self.ok("items", menu)], [icon_rid, sub_rid])
        # A menu bar now sits above the web view, which gives up its height.
        inner = self.app.invoke("plugin:window|inner_size")[1]
        view = self.app.invoke("plugin:webview|webview_size")[1]
        self.assertEqual(view["width"], inner["width"])
        self.assertLess(view["height"], inner["height"])
        # The previous window menu comes back when another replaces it.
        other, _ = self.ok("create_default")
        self.assertEqual(self.ok("set_as_window_menu", {"rid": other, "kind": "menu"})[0], menu_rid)
        # An activated item emits "menu" with its id.
        item, _ = self.ok("new", {"kind": "item", "options": {"id": "refresh", "text": "Refresh",
                                                             "accelerator": "Ctrl+Shift+K"}})
        menu, _ = self.ok("new", {"kind": "menu", "options": {"items": [[item, "item"]]}})
        self.ok("set_as_window_menu", {"rid": menu, "kind": "menu"})
        listening = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            window.__menuEvents = [];
            window.__FW__.invoke('plugin:event|listen',
                {event: 'menu', handler: window.__FW__.transformCallback(m => window.__menuEvents.push(m))})
              .then(() => done(true), e => done(String(e)));
        """)
        self.assertIs(listening, True)
        window = subprocess.run(["xdotool", "search", "--name", "^Tolvar AI$"], capture_output=True, text=True,
                                check=True).stdout.split()[0]
        # The pop-up opened above holds the keyboard until it is dismissed.
        self.assertTrue(keyboard_held(), "the pop-up does not hold the keyboard")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for(lambda: not keyboard_held(), what="the pop-up to let the keyboard go")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "--window", window, "ctrl+shift+k"], check=True)
        events = wait_for(lambda: self.app.script("return window.__menuEvents"), what="the menu event")
        self.assertEqual(events, [{"event": "menu", "id": events[0]["id"], "payload": "refresh"}])
        log = self.app.stderr_text()
        self.assertNotIn("CRITICAL", log)
        self.assertNotIn("Gtk-WARNING", log)

    def test_commands_without_a_handler_keep_their_refusals(self):
        tray = ["get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"]
        not_found = ["app|register_listener", "app|remove_listener", "webview|internal_toggle_devtools",
                     "window|activity_name", "window|scene_identifier"] + [
            "notification|" + c for c in ["batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                                          "get_active", "get_pending", "list_channels", "permission_state", "show"]]
        refused = ["window|set_title", "window|title|x", "path|join|more"]
        cases = ([("plugin:tray|" + c, "plugin tray not found") for c in tray]
                 + [("plugin:" + c, f"Command {c.split('|')[1]} not found") for c in not_found]
                 + [("plugin:" + c, f"Command plugin:{c} not allowed by ACL") for c in refused])
        answers = self.call_all([(c, {}) for c, _ in cases])
        for (cmd, text), answer in zip(cases, answers):
            with self.subTest(cmd=cmd):
                self.assertEqual(answer, ["err", text])

    def test_an_event_reaches_its_listener_once_and_stops_after_unlisten(self):
        result = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const got = [];
            const fw = window.__FW__;
            const wait = ms => new Promise(r => setTimeout(r, ms));
            (async () => {
              const handler = fw.transformCallback(m => got.push(m));
              const id = await fw.invoke('plugin:event|listen', {event: 'note:saved', handler});
              await fw.invoke('plugin:event|emit', {event: 'note:saved', payload: {n: 1}});
              await fw.invoke('plugin:event|emit', {event: 'note:other', payload: {n: 2}});
              await wait(300);
              const afterEmit = got.length;
              await fw.invoke('plugin:event|emit_to', {target: 'main', event: 'note:saved', payload: 'to'});
              await wait(300);
              await fw.invoke('plugin:event|unlisten', {event: 'note:saved', eventId: id});
              await fw.invoke('plugin:event|emit', {event: 'note:saved', payload: 3});
              await wait(300);
              return [id, afterEmit, got];
            })().then(done, e => done(String(e)));
        """)
        event_id, after_emit, got = result
        self.assertEqual(after_emit, 1)
        self.assertEqual(got, [{"event": "note:saved", "id": event_id, "payload": {"n": 1}},
                               {"event": "note:saved", "id": event_id, "payload": "to"}])

    def test_a_closed_resource_is_gone(self):
        rid = self.new_image()
        self.assertEqual(self.app.invoke("plugin:resources|close", {"rid": rid}), ["ok", None])
        for cmd in ["plugin:image|rgba", "plugin:image|size", "plugin:resources|close"]:
            with self.subTest(cmd=cmd):
                answer = self.app.invoke(cmd, {"rid": rid})
                self.assertEqual(answer[0], "err")
                self.assertIn("invalid args `rid`", answer[1])
        # Ids are never reused.
        self.assertGreater(self.new_image(), rid)

    def error(self, cmd, args):
        answer = self.app.invoke(cmd, args)
        self.assertEqual(answer[0], "err", (cmd, answer))
        return answer[1]

    def test_from_path_reads_only_regular_files_of_bounded_size(self):
        fifo = os.path.join(self.folder.name, "pipe")
        os.mkfifo(fifo)
        big = os.path.join(self.folder.name, "big.png")
        with open(big, "wb") as f:
            f.truncate(32 * 1024 * 1024 + 1)
        # A pipe without a writer and a terminal device never answer a reader.
        cases = [(fifo, "not a regular file"), ("/dev/ptmx", "not a regular file"),
                 ("/dev/zero", "not a regular file"), (self.folder.name, "not a regular file"),
                 (big, "larger than the 32 MiB an image file may take"),
                 (os.path.join(self.folder.name, "missing.png"), "could not open the file")]
        answers = self.call_all([("plugin:image|from_path", {"path": path}) for path, _ in cases])
        for (path, text), answer in zip(cases, answers):
            with self.subTest(path=path):
                self.assertEqual(answer[0], "err", answer)
                self.assertIn("invalid args `path` for command `from_path`", answer[1])
                self.assertIn(text, answer[1])
        self.assertEqual(self.app.invoke("plugin:app|version"), ["ok", "0.1.0"])

    def test_decoded_images_share_a_budget_and_rgba_fits_a_bridge_message(self):
        path = os.path.join(self.folder.name, "big-square.png")
        with open(path, "wb") as f:
            f.write(png(4096, 4096, [1, 2, 3, 255]))  # 64 MiB decoded
        rids = []
        try:
            for _ in range(4):
                answer = self.app.invoke("plugin:image|from_path", {"path": path})
                self.assertEqual(answer[0], "ok", answer)
                rids.append(answer[1])
            # The budget is full: another image of any kind is refused.
            for cmd, args, key in [("from_path", {"path": path}, "path"),
                                   ("from_bytes", {"bytes": list(png(1, 1, [0, 0, 0, 0]))}, "bytes"),
                                   ("new", {"rgba": [0] * 4, "width": 1, "height": 1}, "rgba")]:
                with self.subTest(cmd=cmd):
                    text = self.error("plugin:image|" + cmd, args)
                    self.assertIn(f"invalid args `{key}` for command `{cmd}`", text)
                    self.assertIn("256 MiB budget for decoded images", text)
            # Its bytes would not fit in one bridge message.
            text = self.error("plugin:image|rgba", {"rid": rids[0]})
            self.assertIn("more than a bridge message may carry (4 MiB)", text)
            # A closed image gives its bytes back.
            self.assertEqual(self.app.invoke("plugin:resources|close", {"rid": rids.pop()}), ["ok", None])
            answer = self.app.invoke("plugin:image|from_path", {"path": path})
            self.assertEqual(answer[0], "ok", answer)
            rids.append(answer[1])
            self.assertEqual(self.app.invoke("plugin:image|size", {"rid": answer[1]}),
                             ["ok", {"width": 4096, "height": 4096}])
        finally:
            for rid in rids:
                self.app.invoke("plugin:resources|close", {"rid": rid})
        # An image whose base64 nearly fills a message comes back whole.
        rid = self.app.invoke("plugin:image|from_bytes", {"bytes": list(png(1000, 768, [9, 8, 7, 6]))})[1]
        answer = self.app.invoke("plugin:image|rgba", {"rid": rid})
        self.assertEqual(answer[0], "ok", answer[0:1])
        self.assertEqual(base64.b64decode(answer[1]), bytes([9, 8, 7, 6]) * (1000 * 768))

    def test_an_emit_is_bounded_in_all_and_delivered_in_slices(self):
        result = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const fw = window.__FW__;
            const got = [];
            const wait = ms => new Promise(r => setTimeout(r, ms));
            (async () => {
              for (let i = 0; i < 40; i++)
                await fw.invoke('plugin:event|listen',
                                {event: 'bulk', handler: fw.transformCallback(m => got.push(m.payload.length))});
              const answer = p => p.then(v => ['ok', v], e => ['err', e]);
              const tooMuch = await answer(fw.invoke('plugin:event|emit', {event: 'bulk', payload: 'x'.repeat(1 << 20)}));
              await wait(300);
              const afterRefusal = got.length;
              // 40 × 512 KiB goes out in slices: a call made meanwhile is answered first.
              const order = [];
              const big = answer(fw.invoke('plugin:event|emit', {event: 'bulk', payload: 'y'.repeat(1 << 19)}))
                  .then(a => { order.push('emit'); return a; });
              const quick = fw.invoke('plugin:app|version').then(() => order.push('version'));
              const sent = await big;
              await quick;
              for (let i = 0; i < 100 && got.length < 40; i++) await wait(100);
              const arrived = got.length;
              return [tooMuch, afterRefusal, sent, order, arrived];
            })().then(done, e => done(String(e)));
        """)
        too_much, after_refusal, sent, order, arrived = result
        self.assertEqual(too_much[0], "err", too_much)
        self.assertIn("invalid args `payload` for command `emit`", too_much[1])
        self.assertIn("more than the 32 MiB one emit may deliver", too_much[1])
        self.assertEqual(after_refusal, 0)
        self.assertEqual(sent, ["ok", None])
        self.assertEqual(order, ["version", "emit"])
        self.assertEqual(arrived, 40)

    def test_menus_are_bounded_in_depth_and_items(self):
        result = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const fw = window.__FW__;
            const call = (c, a) => fw.invoke('plugin:menu|' + c, a).then(v => ['ok', v], e => ['err', e]);
            (async () => {
              const leaf = (await call('new', {kind: 'item', options: {text: 'leaf'}}))[1][0];
              // 63 submenus under a menu: 64 levels.
              let inner = [leaf, 'item'];
              for (let i = 0; i < 63; i++)
                inner = [(await call('new', {kind: 'submenu', options: {text: 's' + i, items: [inner]}}))[1][0], 'submenu'];
              const menu = (await call('new', {kind: 'menu'}))[1][0];
              const deepest = await call('append', {rid: menu, kind: 'menu', items: [inner]});
              const set = await call('set_as_window_menu', {rid: menu, kind: 'menu'});
              // A submenu of 64 levels on its own; one level more, whichever way it is made.
              const x = (await call('new', {kind: 'submenu', options: {text: 'x', items: [inner]}}))[1][0];
              const past = await call('new', {kind: 'submenu', options: {text: 'p', items: [[x, 'submenu']]}});
              const top = (await call('new', {kind: 'submenu', options: {text: 'y'}}))[1][0];
              const under = await call('append', {rid: top, kind: 'submenu', items: [[x, 'submenu']]});
              const wrap = (await call('new', {kind: 'submenu', options: {text: 'z'}}))[1][0];
              await call('append', {rid: menu, kind: 'menu', items: [[wrap, 'submenu']]});
              const below = await call('append', {rid: wrap, kind: 'submenu', items: [inner]});
              // Items of one menu.
              const items = [];
              for (let i = 0; i < 1001; i++) items.push([(await call('new', {kind: 'item', options: {text: 'i' + i}}))[1][0], 'item']);
              const many = await call('new', {kind: 'menu', options: {items}});
              const full = (await call('new', {kind: 'menu', options: {items: items.slice(0, 1000)}}))[1][0];
              const more = await call('append', {rid: full, kind: 'menu', items: items.slice(1000)});
              const count = (await call('items', {rid: full, kind: 'menu'}))[1].length;
              return [deepest, set[0], past, under, below, many, more, count];
            })().then(done, e => done(String(e)));
        """)
        self.assertIsInstance(result, list, result)
        deepest, set_ok, past, under, below, many, more, count = result
        self.assertEqual(deepest, ["ok", None])
        self.assertEqual(set_ok, "ok")
        for name, answer, key, cmd in [("new", past, "options", "new"), ("append", under, "items", "append"),
                                       ("below", below, "items", "append")]:
            with self.subTest(case=name):
                self.assertEqual(answer[0], "err", answer)
                self.assertIn(f"invalid args `{key}` for command `{cmd}`", answer[1])
                self.assertIn("at most 64 levels deep", answer[1])
        for answer, key, cmd in [(many, "options", "new"), (more, "items", "append")]:
            with self.subTest(cmd=cmd):
                self.assertEqual(answer[0], "err", answer)
                self.assertIn(f"invalid args `{key}` for command `{cmd}`", answer[1])
                self.assertIn("at most 1000 items", answer[1])
        self.assertEqual(count, 1000)
        self.assertEqual(self.app.invoke("plugin:app|version"), ["ok", "0.1.0"])

    def test_many_menu_changes_in_a_row_rebuild_the_bar_once(self):
        # Every change once rebuilt every bar: this many took minutes.
        result = self.app.async_script("""
            const done = arguments[arguments.length - 1];
            const fw = window.__FW__;
            const call = (c, a) => fw.invoke('plugin:menu|' + c, a);
            (async () => {
              const menu = (await call('new', {kind: 'menu'}))[0];
              const sub = (await call('new', {kind: 'submenu', options: {text: 'Many'}}))[0];
              await call('append', {rid: menu, kind: 'menu', items: [[sub, 'submenu']]});
              await call('set_as_window_menu', {rid: menu, kind: 'menu'});
              const ids = await Promise.all(Array.from({length: 900}, (_, i) =>
                  call('new', {kind: 'item', options: {text: 'item ' + i}})));
              await Promise.all(ids.map(([rid]) => call('append', {rid: sub, kind: 'submenu', items: [[rid, 'item']]})));
              return (await call('items', {rid: sub, kind: 'submenu'})).length;
            })().then(done, e => done(String(e)));
        """)
        self.assertEqual(result, 900)
        self.assertEqual(self.app.invoke("plugin:app|version"), ["ok", "0.1.0"])

    def test_a_documents_resources_and_listeners_go_with_it(self):
        rid = self.new_image()
        item, _ = self.ok("new", {"kind": "item", "options": {"text": "Kept"}})
        menu, _ = self.ok("new", {"kind": "menu", "options": {"items": [[item, "item"]]}})
        self.ok("set_as_window_menu", {"rid": menu, "kind": "menu"})
        wait_for(lambda: self.app.invoke("plugin:webview|webview_size")[1]["height"]
                 < self.app.invoke("plugin:window|inner_size")[1]["height"], what="the menu bar")
        # A change of address within the page keeps them.
        self.app.script("history.pushState({}, '', '/elsewhere'); return true")
        self.assertEqual(self.app.invoke("plugin:image|size", {"rid": rid}), ["ok", {"width": 2, "height": 3}])
        self.app.script("location.reload(); return true")
        wait_for(lambda: self.app.script("return document.readyState === 'complete' && !!window.__FW__"),
                 what="the page again")
        for cmd, args in [("plugin:image|size", {"rid": rid}), ("plugin:resources|close", {"rid": rid}),
                          ("plugin:menu|items", {"rid": menu, "kind": "menu"})]:
            with self.subTest(cmd=cmd):
                self.assertIn(" no resource ", self.error(cmd, args))
        # The menu bar it set is gone too.
        wait_for(lambda: self.app.invoke("plugin:webview|webview_size")[1]["height"]
                 == self.app.invoke("plugin:window|inner_size")[1]["height"], what="the menu bar to go")

    def test_an_image_decoded_for_a_page_that_went_meanwhile_is_dropped(self):
        path = os.path.join(self.folder.name, "square.png")
        with open(path, "wb") as f:
            f.write(png(2048, 2048, [5, 5, 5, 255]))
        self.app.script("""
            window.__FW__.invoke('plugin:image|from_path', {path: arguments[0]});
            location.reload();
            return true;
        """, path)
        wait_for(lambda: self.app.script("return document.readyState === 'complete' && !!window.__FW__"),
                 what="the page again")
        # Nothing of the earlier page's is counted: the whole budget is there.
        big = os.path.join(self.folder.name, "big-square.png")
        if not os.path.exists(big):
            with open(big, "wb") as f:
                f.write(png(4096, 4096, [1, 2, 3, 255]))
        rids = [self.app.invoke("plugin:image|from_path", {"path": big}) for _ in range(4)]
        self.assertEqual([r[0] for r in rids], ["ok"] * 4, rids)
        for r in rids:
            self.app.invoke("plugin:resources|close", {"rid": r[1]})


class AttachedProgram(Program):
    """The program started on its own with its automation server open, and
    WebDriver attached to it: a session can end (as it does when the page's
    process dies) and a new one find the same program."""

    def __init__(self):
        self.home = tempfile.TemporaryDirectory(prefix="tolvar-home-", ignore_cleanup_errors=True)
        self.stderr = tempfile.NamedTemporaryFile(prefix="tolvar-stderr-", suffix=".log")
        target = f"127.0.0.1:{free_port()}"
        env = dict(os.environ, FW_WEBVIEW_AUTOMATION="1", NO_AT_BRIDGE="1", WEBKIT_INSPECTOR_SERVER=target,
                   XDG_DATA_HOME=os.path.join(self.home.name, "data"),
                   XDG_CACHE_HOME=os.path.join(self.home.name, "cache"))
        self.program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", f"--target={target}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(self._driver_up, what="WebKitWebDriver")
        self.session = None
        self.attach()

    def attach(self):
        if self.session:
            self._call("DELETE", f"/session/{self.session}")

        def new_session():
            reply = self._call("POST", "/session", {"capabilities": {}})
            return reply.get("value", {}).get("sessionId")
        self.session = wait_for(new_session, timeout=60, what="a WebDriver session")
        self._call("POST", f"/session/{self.session}/timeouts", {"script": 120000})
        wait_for(self.switch_to_main_window, what="the main window")
        wait_for(lambda: self.script("return document.readyState === 'complete' && !!window.__FW__"),
                 what="the page")

    def web_processes(self):
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            if int(fields[1]) == self.program.pid and name.startswith("WebKitWebProces"):
                found.append(int(entry))
        return found

    def close(self):
        try:
            super().close()
        finally:
            self.program.terminate()
            try:
                self.program.wait(10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()


class WebProcessEnds(unittest.TestCase):
    def test_listeners_of_a_page_whose_process_died_never_reach_the_next_page(self):
        app = AttachedProgram()
        try:
            # The page listens; its callbacks are numbered from 1 in each document.
            app.script("""
                for (let i = 0; i < 20; i++)
                  window.__FW__.invoke('plugin:event|listen',
                                       {event: 'stale', handler: window.__FW__.transformCallback(() => {})});
                return true;
            """)
            wait_for(lambda: app.async_script("""
                const done = arguments[arguments.length - 1];
                window.__FW__.invoke('plugin:event|emit', {event: 'ping'}).then(() => done(true), () => done(false));
            """), what="the listeners")
            time.sleep(1)
            for pid in wait_for(app.web_processes, what="the web process"):
                os.kill(pid, signal.SIGKILL)
            wait_for(lambda: "loading its page again" in app.stderr_text(), what="the page loaded again")
            app.attach()
            got = app.async_script("""
                const done = arguments[arguments.length - 1];
                const fw = window.__FW__;
                const got = [];
                for (let i = 0; i < 40; i++) fw.transformCallback(m => got.push(m));
                fw.invoke('plugin:event|emit', {event: 'stale', payload: 'old'})
                  .then(() => new Promise(r => setTimeout(r, 500)))
                  .then(() => done(got), e => done(String(e)));
            """)
            self.assertEqual(got, [])
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
