#!/usr/bin/env python3
"""Runs the real onvela.exe under Wine with the stand-in WebView2Loader.dll beside it, drives the
web view through the stand-in's command file and checks what the shell did from its log.

Usage: drive.py EXE DLL PAGE_DIST WORK SCENARIO
"""
import base64
import contextlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

ORIGIN = "https://onvela.app.local"
OTHER = "https://evil.example"

# The content types the page's files are served with, by extension.
MIME = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".woff2": "font/woff2",
    ".svg": "image/svg+xml",
    ".json": "application/json",
}


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


class App:
    """One onvela.exe under Wine, its stand-in's log and command file."""

    def __init__(self, exe, dll, work, in_place=False):
        """Runs a copy of `exe` in `work`, or with `in_place` the exe where it is (an installed
        one), with the stand-in put over the loader beside it."""
        self.dir = pathlib.Path(work)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        self.exe = pathlib.Path(exe) if in_place else self.dir / "onvela.exe"
        if not in_place:
            shutil.copy(exe, self.exe)
        # The loader sits beside the exe, where Windows looks for it first.
        shutil.copy(dll, self.exe.parent / "WebView2Loader.dll")
        self.log_path = self.dir / "webview.jsonl"
        self.commands = self.dir / "commands.txt"
        self.commands.write_text("")
        self.entries = []
        self.read_at = 0
        self.next_id = 0
        env = dict(os.environ)
        env.update(ONVELA_WEBVIEW_LOG=winpath(self.log_path),
                   ONVELA_WEBVIEW_COMMANDS=winpath(self.commands))
        self.out = open(self.dir / "onvela.out", "wb")
        self.err = open(self.dir / "onvela.err", "wb")
        self.env = env
        self.proc = subprocess.Popen(["timeout", "120", "wine", str(self.exe)],
                                     cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err)

    def poll(self):
        if not self.log_path.exists():
            return
        with open(self.log_path, "rb") as f:
            f.seek(self.read_at)
            data = f.read()
        end = data.rfind(b"\n") + 1
        self.read_at += end
        for line in data[:end].splitlines():
            self.entries.append(json.loads(line))

    def wait(self, pred, what, after=0, timeout=30):
        """The first log entry after seq `after` that satisfies pred."""
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            for e in self.entries:
                if e["seq"] > after and pred(e):
                    return e
            if self.proc.poll() is not None:
                raise Failure(f"onvela.exe ended ({self.proc.returncode}) while waiting for {what}")
            if time.monotonic() > deadline:
                raise Failure(f"no {what} within {timeout} s")
            time.sleep(0.05)

    def ev(self, name, after=0, **fields):
        return self.wait(lambda e: e["ev"] == name and all(e.get(k) == v for k, v in fields.items()),
                         f"{name} {fields}", after)

    def send(self, verb, *args):
        """Runs one stand-in command; answers the entries it logged, up to its acknowledgement."""
        return self.send_together((verb, *args))

    def send_together(self, *commands):
        """Runs commands back to back, with nothing of the program's own loop between them;
        answers the entries they logged, up to the last one's acknowledgement."""
        self.poll()
        start = self.entries[-1]["seq"] if self.entries else 0
        ids, lines = [], []
        for verb, *args in commands:
            self.next_id += 1
            ids.append(str(self.next_id))
            lines.append("\t".join([ids[-1], verb, *args]) + "\n")
        with open(self.commands, "a") as f:
            f.write("".join(lines))  # one write: the stand-in reads them in one go
        for cid, (verb, *args) in zip(ids, commands):
            done = self.ev("done", after=start, id=cid)
            check(done["ok"], f"the stand-in did not understand {verb} {args}")
        return [e for e in self.entries if start < e["seq"] < done["seq"]]

    def since(self, seq, name):
        self.poll()
        return [e for e in self.entries if e["seq"] > seq and e["ev"] == name]

    def last_seq(self):
        self.poll()
        return self.entries[-1]["seq"] if self.entries else 0

    def call(self, source, call, raw=False):
        """Posts one bridge call from `source` and answers the reply the shell posted back."""
        text = call if raw else json.dumps(call)
        start = self.last_seq()
        self.send("message", source, text)
        reply = self.ev("PostWebMessageAsString", after=start)
        return json.loads(reply["text"]), reply

    def launch(self, *args):
        """Starts a second copy, which hands its launch to this one and ends."""
        second = subprocess.run(["timeout", "60", "wine", str(self.exe), *args],
                                cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True)
        check(second.returncode == 0,
              f"a second onvela.exe {args} ended with {second.returncode}: {second.stderr[-500:]}")

    def stop(self):
        """Ends the session as Windows does; the program must end cleanly."""
        if self.proc.poll() is None:
            self.send("end-session")
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise Failure("onvela.exe did not end with the session")
        self.out.close()
        self.err.close()
        check(self.proc.returncode == 0, f"onvela.exe ended with {self.proc.returncode}")
        # The runtime's browser processes end only with their controller.
        check(self.since(0, "Close"), "onvela.exe ended without closing its web view")

    def dump(self):
        self.poll()
        print("--- stand-in log (last 40 entries)")
        for e in self.entries[-40:]:
            print(json.dumps(e)[:400])
        print("--- onvela.exe stderr")
        print((self.dir / "onvela.err").read_text(errors="replace")[-3000:])


def started(app):
    """Waits for the page's first document, served; answers its response."""
    doc = app.ev("document", document=1)
    return app.ev("response", after=doc["seq"])


def no_gaps(app):
    missing = [e for e in app.entries if e["ev"] in ("not-implemented", "wrong-thread")]
    check(not missing, f"the shell called what the stand-in does not answer: {missing[:5]}")


# ---------------------------------------------------------------------------------------------
# Scenarios. Each gets a freshly started onvela.exe and ends it through the session end.


def scenario_startup(app, page):
    """The environment, the view's settings, the page's filter and bridge script, the first page."""
    response = started(app)
    env = app.ev("CreateCoreWebView2EnvironmentWithOptions")
    check("--autoplay-policy=no-user-gesture-required" in env.get("arguments", ""),
          f"browser arguments {env.get('arguments')!r}")
    check(env.get("target_version"), "no target browser version in the options")
    # The engine's data and caches are per machine: local app data, never the roaming profile.
    folder = env["user_data"].lower()
    check("app.onvela.app" in folder and "\\appdata\\local\\" in folder and "roaming" not in folder,
          f"user data folder {env['user_data']!r}")
    ctl = app.ev("CreateCoreWebView2Controller")
    check(ctl["parent_is_window"] and ctl["parent_class"] == "OnvelaPopover",
          f"the view's parent: {ctl}")
    settings = {e["name"]: e["value"] for e in app.entries if e["ev"] == "setting"}
    for name, want in {"AreDevToolsEnabled": False, "AreDefaultContextMenusEnabled": False,
                       "IsStatusBarEnabled": False, "IsZoomControlEnabled": False}.items():
        check(settings.get(name) is want, f"setting {name} is {settings.get(name)}, not {want}")
    check(settings.get("IsWebMessageEnabled", True) is True, "web messages are disabled")
    filters = [(e["uri"], e["context"]) for e in app.entries
               if e["ev"] == "AddWebResourceRequestedFilter"]
    check((ORIGIN + "/*", 0) in filters, f"filters {filters}")
    nav = app.ev("Navigate")
    check(nav["uri"] == ORIGIN + "/index.html", f"first navigation to {nav['uri']}")
    scripts = [e for e in app.entries if e["ev"] == "AddScriptToExecuteOnDocumentCreated"]
    check(len(scripts) == 1 and scripts[0]["seq"] < nav["seq"],
          "the bridge script is not injected once, before the page loads")
    for needle in ("__onvela_ipc", "chrome.webview.postMessage", 'addEventListener("message"'):
        check(needle in scripts[0]["script"], f"the injected script lacks {needle}")
    check(response["status"] == 200 and response["headers"].get("Content-Type") == MIME[".html"],
          f"the page document: {response.get('status')} {response.get('headers')}")
    check(base64.b64decode(response["body_b64"]) == (page / "index.html").read_bytes(),
          "the page document's bytes differ from page/dist/index.html")
    no_gaps(app)


def scenario_serving(app, page):
    """Every page file byte for byte with its content type; 404 for anything else; nothing
    answered outside the origin."""
    started(app)
    files = sorted(p for p in page.rglob("*") if p.is_file())
    check(files, "page/dist is empty")
    cases = [("/" + str(p.relative_to(page)), p) for p in files]
    cases += [("/", page / "index.html"), ("/index.html?from=tray#top", page / "index.html")]
    for path, file in cases:
        (r,) = [e for e in app.send("request", ORIGIN + path, "fetch") if e["ev"] == "response"]
        want = MIME.get(file.suffix, "application/octet-stream")
        check(r["filtered"] and r["status"] == 200, f"{path}: {r.get('status')}")
        check(r["headers"].get("Content-Type") == want,
              f"{path}: Content-Type {r['headers'].get('Content-Type')!r}, not {want!r}")
        check(r["headers"].get("Cache-Control") == "no-store", f"{path}: {r['headers']}")
        check(base64.b64decode(r["body_b64"]) == file.read_bytes(), f"{path}: bytes differ")
    for path in ("/nope", "/assets/", "/assets/missing.js", "/index.htm", "/INDEX.HTML"):
        (r,) = [e for e in app.send("request", ORIGIN + path) if e["ev"] == "response"]
        check(r["filtered"] and r["status"] == 404 and not r["body_b64"],
              f"{path}: {r.get('status')} with {len(r.get('body_b64', ''))} body bytes")
    for uri in ("https://example.com/index.html", ORIGIN + ".evil.example/index.html",
                "http://onvela.app.local/index.html"):
        (r,) = [e for e in app.send("request", uri) if e["ev"] == "response"]
        check(not r["filtered"], f"{uri} reached the shell's handler")
    no_gaps(app)


def scenario_bridge(app, page):
    """Calls from the app's origin answered under their ids; other origins and broken messages
    answered with errors, and nothing run for them."""
    started(app)
    own = ORIGIN + "/index.html"
    cases = [
        (own, {"id": 7, "cmd": "window.show", "args": {}}, {"id": 7, "ok": True, "value": None}),
        (own, {"id": 8, "cmd": "no_such_command", "args": {}},
         {"id": 8, "ok": False, "error": "command no_such_command not found"}),
        (own, {"id": 9, "cmd": "window.close", "args": {}},
         {"id": 9, "ok": False, "error": "command window.close not allowed"}),
        (own, {"id": "x1", "cmd": "set_tray_state", "args": {}}, {"id": "x1", "ok": False}),
        (OTHER + "/", {"id": 10, "cmd": "window.hide", "args": {}},
         {"id": 10, "ok": False, "error": "command window.hide not allowed"}),
        (ORIGIN + ".evil.example/", {"id": 11, "cmd": "window.hide", "args": {}},
         {"id": 11, "ok": False, "error": "command window.hide not allowed"}),
    ]
    for source, call, want in cases:
        got, _ = app.call(source, call)
        check(all(got.get(k) == v for k, v in want.items()), f"{call} from {source}: {got}")
    # window.show ran and the refused window.hide calls did not.
    (state,) = [e for e in app.send("state") if e["ev"] == "state"]
    check(state["parent_visible"], "the window is hidden after window.show")
    for text in ("not json", '["window.show"]', '{"id": 5, "args": {}}'):
        got, _ = app.call(own, text, raw=True)
        check(got.get("ok") is False and got.get("id") in (None, 5), f"{text!r}: {got}")
    start = app.last_seq()
    app.send("message-json", own, '{"id": 12, "cmd": "window.show"}')
    got = json.loads(app.ev("PostWebMessageAsString", after=start)["text"])
    check(got.get("ok") is False and got.get("id") is None, f"a message that is no text: {got}")
    script = app.ev("AddScriptToExecuteOnDocumentCreated")["script"]
    with page_client(app, script) as invoke:
        for cmd, args, want in (("window.show", {}, {"resolved": None}),
                                ("store.get", {"key": "x"},
                                 {"rejected": "invalid args `rid` for command `store.get`: "}),
                                ("no_such_command", {},
                                 {"rejected": "command no_such_command not found"})):
            got = invoke(cmd, args)
            check(got == want or ("rejected" in want and "rejected" in got and
                                  got["rejected"].startswith(want["rejected"])),
                  f"invoke({cmd!r}) in the page: {got}, not {want}")
    no_gaps(app)


# The page's side: the injected script run by node in a window whose chrome.webview hands what
# the page posts to the test, and delivers to the page's listeners what the shell posted back.
CLIENT_HARNESS = r"""
const listeners = [];
const out = (m) => process.stdout.write(JSON.stringify(m) + "\n");
globalThis.window = globalThis;
window.chrome = { webview: {
  postMessage: (data) => out({ posted: data }),
  addEventListener: (type, fn) => { if (type === "message") listeners.push(fn); },
} };
require("vm").runInThisContext(require("fs").readFileSync(process.argv[2], "utf8"));
require("readline").createInterface({ input: process.stdin }).on("line", (line) => {
  const m = JSON.parse(line);
  if (m.invoke) {
    window.__onvela_ipc.invoke(m.invoke, m.args).then(
      (value) => out({ resolved: value === undefined ? null : value }),
      (error) => out({ rejected: String(error) }));
  } else {
    for (const fn of listeners) fn({ data: m.deliver });
  }
});
"""


@contextlib.contextmanager
def page_client(app, script):
    """Calls through the injected client itself, end to end through the shell."""
    (app.dir / "client.js").write_text(script)
    (app.dir / "harness.js").write_text(CLIENT_HARNESS)
    node = subprocess.Popen(["node", str(app.dir / "harness.js"), str(app.dir / "client.js")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def invoke(cmd, args):
        node.stdin.write(json.dumps({"invoke": cmd, "args": args}) + "\n")
        node.stdin.flush()
        posted = json.loads(node.stdout.readline())["posted"]
        check(isinstance(posted, str), f"the client posted {posted!r}, not text")
        start = app.last_seq()
        app.send("message", ORIGIN + "/index.html", posted)
        reply = app.ev("PostWebMessageAsString", after=start)
        node.stdin.write(json.dumps({"deliver": reply["text"]}) + "\n")
        node.stdin.flush()
        return json.loads(node.stdout.readline())

    try:
        yield invoke
    finally:
        node.stdin.close()
        node.wait(timeout=30)


PERMISSION_KINDS = ["unknown", "microphone", "camera", "geolocation", "notifications",
                    "other-sensors", "clipboard-read", "multiple-automatic-downloads",
                    "file-read-write", "autoplay", "local-fonts",
                    "midi-system-exclusive-messages", "window-management"]


def scenario_permissions(app, page):
    """Camera and microphone for the app's origin; every other request denied."""
    started(app)
    for source in (ORIGIN + "/index.html", OTHER + "/", ORIGIN + ".evil.example/"):
        for kind in PERMISSION_KINDS:
            (p,) = [e for e in app.send("permission", source, kind) if e["ev"] == "permission"]
            want = "allow" if source.startswith(ORIGIN + "/") and kind in ("camera",
                                                                          "microphone") else "deny"
            check(p["state"] == want, f"{kind} for {source}: {p['state']}, not {want}")
    no_gaps(app)


def scenario_navigation(app, page):
    """The top frame stays in the app's origin, and no new window opens."""
    started(app)
    cases = [(ORIGIN + "/index.html", False), (ORIGIN + "/", False),
             ("https://example.com/", True), (ORIGIN + ".evil.example/", True),
             (ORIGIN + "@evil.example/", True), ("http://onvela.app.local/index.html", True),
             ("file:///C:/windows/win.ini", True), ("about:blank", True)]
    for uri, refused in cases:
        (n,) = [e for e in app.send("navigate", uri) if e["ev"] == "navigation"]
        check(n["cancelled"] == refused, f"top-frame navigation to {uri}: cancelled={n['cancelled']}")
    for uri, frame in (("https://example.com/", "top"), (ORIGIN + "/index.html", "top"),
                       ("https://example.com/", "sub")):
        (w,) = [e for e in app.send("new-window", uri, frame, OTHER + "/") if e["ev"] == "new-window"]
        check(not w["browser_opens_window"] and not w["new_window"],
              f"a new window for {uri} from the {frame} frame: {w}")
    no_gaps(app)


def scenario_renderer_failure(app, page):
    """A renderer that ends or hangs reloads the page, three times a minute; the other processes'
    ends reload nothing."""
    started(app)
    for kind in ("utility-process-exited", "gpu-process-exited", "sandbox-helper-process-exited",
                 "ppapi-plugin-process-exited", "ppapi-broker-process-exited",
                 "unknown-process-exited"):
        logged = app.send("process-failed", kind)
        check(not [e for e in logged if e["ev"] == "Navigate"], f"{kind} reloaded the page")
    for n, kind in enumerate(("render-process-exited", "render-process-unresponsive",
                              "render-process-exited"), start=2):
        start = app.last_seq()
        logged = app.send("process-failed", kind)
        navs = [e for e in logged if e["ev"] == "Navigate"]
        check(len(navs) == 1 and navs[0]["uri"] == ORIGIN + "/index.html",
              f"{kind} did not reload the page: {navs}")
        doc = app.ev("document", after=start, document=n)
        check(doc["scripts"] >= 1, "the reloaded page has no bridge script")
        r = app.ev("response", after=doc["seq"])
        check(r["status"] == 200, f"the reloaded page: {r.get('status')}")
        got, reply = app.call(ORIGIN + "/index.html", {"id": 1, "cmd": "window.show", "args": {}})
        check(got == {"id": 1, "ok": True, "value": None} and reply["document"] == n,
              f"a call from reloaded page {n}: {got} to document {reply['document']}")
    logged = app.send("process-failed", "render-process-exited")
    check(not [e for e in logged if e["ev"] == "Navigate"],
          "a fourth renderer end within a minute reloaded the page")
    no_gaps(app)


def scenario_second_launch(app, page):
    """A second launch shows the popover; `--toggle` shows it and tells the page to run its
    preflight, or hides it."""
    started(app)
    for args, shown, event in ((("--toggle",), True, True), (("--toggle",), False, False),
                               ((), True, False)):
        start = app.last_seq()
        app.launch(*args)
        (state,) = [e for e in app.send("state") if e["ev"] == "state"]
        check(state["parent_visible"] is shown, f"after a launch with {args}: {state}")
        scripts = app.since(start, "ExecuteScript")
        if event:
            check(len(scripts) == 1 and "onvela:host-event" in scripts[0]["script"] and
                  "run-preflight" in scripts[0]["script"], f"host events sent: {scripts}")
        else:
            check(not scripts, f"a launch with {args} sent {scripts}")
    no_gaps(app)


# The view following the window, sub-frames, the browser process.


def state_of(app):
    (state,) = [e for e in app.send("state") if e["ev"] == "state"]
    return state


def view_calls(app, start):
    """The calls that make the view visible, invisible, suspended or running, in order."""
    app.poll()
    return [(e["ev"], e.get("value")) for e in app.entries if e["seq"] > start and
            e["ev"] in ("put_IsVisible", "TrySuspend", "Resume")]


def scenario_visibility(app, page):
    """The view follows the window: hidden, it is made invisible (the page told so) and then
    suspended; shown, it is resumed and then made visible, a suspend still on its way included."""
    started(app)
    own = ORIGIN + "/index.html"
    shown_calls = [("Resume", None), ("put_IsVisible", True)]
    hidden_calls = [("put_IsVisible", False), ("TrySuspend", None)]
    for cmd, visible in (("window.show", True), ("window.hide", False), ("window.show", True),
                         ("window.hide", False)):
        start = app.last_seq()
        got, _ = app.call(own, {"id": 1, "cmd": cmd, "args": {}})
        check(got.get("ok") is True, f"{cmd}: {got}")
        calls = view_calls(app, start)
        check(calls == (shown_calls if visible else hidden_calls), f"{cmd}: the view's calls {calls}")
        state = state_of(app)
        check(state["controller_visible"] is visible and state["parent_visible"] is visible and
              state["suspended"] is not visible, f"after {cmd}: {state}")
        want = "visible" if visible else "hidden"
        told = app.since(start, "page-visibility")
        check(state["page_visibility"] == want and [e["state"] for e in told] == [want],
              f"after {cmd} the page sees {state['page_visibility']}, told {told}")
    # A suspend that lands after the window was shown again is undone; one that lands while the
    # window stays hidden stands.
    for show_meanwhile in (True, False):
        app.call(own, {"id": 2, "cmd": "window.show", "args": {}})
        app.send("hold-suspends")
        start = app.last_seq()
        app.call(own, {"id": 3, "cmd": "window.hide", "args": {}})
        if show_meanwhile:
            app.call(own, {"id": 4, "cmd": "window.show", "args": {}})
        held = app.since(start, "TrySuspend")
        check(len(held) == 1 and held[0]["held"], f"the suspend on its way: {held}")
        landed = app.send("release-suspends")
        check([e["suspended"] for e in landed if e["ev"] == "suspend-completed"] == [True],
              f"the held suspend: {landed}")
        state = state_of(app)
        check(state["suspended"] is not show_meanwhile and
              state["parent_visible"] is show_meanwhile and
              state["page_visibility"] == ("visible" if show_meanwhile else "hidden"),
              f"a suspend landing {'after a show' if show_meanwhile else 'while hidden'}: {state}")
    no_gaps(app)


WM_LBUTTONDOWN, WM_LBUTTONUP, WM_HOTKEY = 0x201, 0x202, 0x312
TRAY_CALLBACK = 0x8000 + 1  # WM_APP + 1, with the icon's id and the mouse message


def scenario_tray_and_hotkey(app, page):
    """A left click on the tray icon toggles the window; the registered hotkey shows it and
    tells the page to run its preflight."""
    started(app)
    own = ORIGIN + "/index.html"
    # The stand-in's next command runs after the posted message was handled: posted messages
    # come before the timer that reads the commands.
    for lparam, icon, shown in ((WM_LBUTTONDOWN, 1, False), (WM_LBUTTONUP, 2, False),
                                (WM_LBUTTONUP, 1, True), (WM_LBUTTONDOWN, 1, True),
                                (WM_LBUTTONUP, 1, False), (WM_LBUTTONUP, 1, True)):
        start = app.last_seq()
        app.send("post-window", "OnvelaTrayWindow", str(TRAY_CALLBACK), str(icon), str(lparam))
        state = state_of(app)
        check(state["parent_visible"] is shown and state["controller_visible"] is shown,
              f"after tray message {lparam:#x} for icon {icon}: {state}")
        check(not app.since(start, "ExecuteScript"), "a tray click sent the page a host event")
    got, _ = app.call(own, {"id": 1, "cmd": "window.hide", "args": {}})
    check(got.get("ok") is True, f"window.hide: {got}")
    for accelerator, hotkey_id, shown, preflight in (
            ("CommandOrControl+Shift+O", 2, False, False),
            ("CommandOrControl+Shift+O", 1, True, True),
            ("CommandOrControl+Shift+O", 1, True, True),
            (None, 1, False, False)):
        got, _ = app.call(own, {"id": 2, "cmd": "set_global_shortcut",
                                "args": {"accelerator": accelerator}})
        check(got.get("ok") is True, f"set_global_shortcut {accelerator}: {got}")
        if not shown:
            app.call(own, {"id": 3, "cmd": "window.hide", "args": {}})
        start = app.last_seq()
        app.send("post-window", "OnvelaHotkeyWindow", str(WM_HOTKEY), str(hotkey_id), "0")
        state = state_of(app)
        check(state["parent_visible"] is shown and state["controller_visible"] is shown,
              f"after WM_HOTKEY {hotkey_id} with {accelerator}: {state}")
        scripts = app.since(start, "ExecuteScript")
        if preflight:
            check(len(scripts) == 1 and "onvela:host-event" in scripts[0]["script"] and
                  "run-preflight" in scripts[0]["script"], f"host events sent: {scripts}")
        else:
            check(not scripts, f"WM_HOTKEY {hotkey_id} with {accelerator} sent {scripts}")
    no_gaps(app)


def scenario_session_end_saves(app, page):
    """A save still waiting for its delay is on disk when WM_ENDSESSION returns, the moment
    Windows may end the process."""
    started(app)
    own = ORIGIN + "/index.html"
    token = str(time.time_ns())  # the prefix, and its settings, outlive the run
    got, _ = app.call(own, {"id": 1, "cmd": "store.load",
                            "args": {"path": "settings.json", "options": {"autoSave": True}}})
    check(got.get("ok") is True and isinstance(got.get("value"), int), f"store.load: {got}")
    rid = got["value"]
    got, _ = app.call(own, {"id": 2, "cmd": "store.set",
                            "args": {"rid": rid, "key": "theme", "value": "first " + token}})
    check(got.get("ok") is True, f"store.set: {got}")
    # The automatic save after its delay, seen from outside.
    prefix = pathlib.Path(os.environ["WINEPREFIX"])
    deadline = time.monotonic() + 30
    while True:
        files = list(prefix.glob("drive_c/users/*/AppData/Roaming/app.onvela.app/settings.json"))
        if files and json.loads(files[0].read_text() or "{}").get("theme") == "first " + token:
            break
        check(time.monotonic() < deadline, f"the automatic save did not come: {files}")
        time.sleep(0.05)
    # The next value, and the session's end before its delay is over.
    call = json.dumps({"id": 3, "cmd": "store.set",
                       "args": {"rid": rid, "key": "theme", "value": "last " + token}})
    logged = app.send_together(("message", own, call),
                               ("end-session-read", r"%APPDATA%\app.onvela.app\settings.json"))
    (query,) = [e for e in logged if e["ev"] == "query-end-session"]
    check(query["may_end"], "WM_QUERYENDSESSION refused the session's end")
    (ended,) = [e for e in logged if e["ev"] == "session-ended"]
    check(ended["found"], f"no settings file at {ended['path']}")
    check(json.loads(ended["text"]).get("theme") == "last " + token,
          f"the settings file when WM_ENDSESSION returned: {ended['text']!r}")
    try:
        app.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("onvela.exe did not end with the session")
    no_gaps(app)


def scenario_frame_navigation(app, page):
    """Sub-frames stay in the app's origin too."""
    started(app)
    for uri, refused in ((ORIGIN + "/index.html", False), ("https://example.com/", True),
                         (ORIGIN + ".evil.example/", True)):
        (n,) = [e for e in app.send("frame-navigate", uri) if e["ev"] == "navigation"]
        check(n["cancelled"] == refused, f"sub-frame navigation to {uri}: {n}")
    no_gaps(app)


def scenario_browser_exit(app, page):
    """A browser process that ends is started again with a new environment, and the page in it
    answers calls."""
    started(app)
    start = app.last_seq()
    app.send("process-failed", "browser-process-exited")
    env = app.ev("CreateCoreWebView2EnvironmentWithOptions", after=start)
    # The dead view is let go of before its successor starts on the same user data folder.
    close = app.ev("Close", after=start)
    check(close["seq"] < env["seq"], "the new environment came before the old view was closed")
    app.ev("controller-created", after=start)
    app.ev("document", after=start, document=1)
    got, reply = app.call(ORIGIN + "/index.html", {"id": 3, "cmd": "window.show", "args": {}})
    check(got == {"id": 3, "ok": True, "value": None} and reply["usable"],
          f"a call to the new view: {got} {reply}")
    no_gaps(app)


SCENARIOS = {
    "startup": scenario_startup,
    "serving": scenario_serving,
    "bridge": scenario_bridge,
    "permissions": scenario_permissions,
    "navigation": scenario_navigation,
    "renderer-failure": scenario_renderer_failure,
    "second-launch": scenario_second_launch,
    "visibility": scenario_visibility,
    "frame-navigation": scenario_frame_navigation,
    "browser-exit": scenario_browser_exit,
    "tray_and_hotkey": scenario_tray_and_hotkey,
    "session_end_saves": scenario_session_end_saves,
}


def main():
    exe, dll, page, work, name = sys.argv[1:6]
    app = App(exe, dll, pathlib.Path(work) / name)
    try:
        SCENARIOS[name](app, pathlib.Path(page))
        app.stop()
    except Failure as e:
        app.dump()
        if app.proc.poll() is None:
            app.proc.kill()
            app.proc.wait()
        print(f"FAIL: {name}: {e}")
        return 1
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
