#!/usr/bin/env python3
"""The per-user MSI of this build: its tables read back with msiinfo, and under Wine an install
(with the installed exe running against the stand-in web view), an upgrade and a removal.

Usage: msi_test.py SOURCE_DIR MSI WORK CASE [STAND_IN_DLL]
"""
import getpass
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

SRC, MSI, WORK = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
CASE = sys.argv[4]
sys.path.insert(0, str(SRC / "tests/windows/webview_stand_in"))
import drive  # noqa: E402  (the stand-in's driver: its App runs the exe under Wine)

BUILD = MSI.parent
VERSION = re.search(r"project\(onvela VERSION ([0-9.]+)",
                    (SRC / "CMakeLists.txt").read_text()).group(1)
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUNTIME_MISSING = "Onvela needs the Microsoft Edge WebView2 Runtime."
check = drive.check


def msiinfo(msi, *args):
    return subprocess.run(["msiinfo", *args[:1], str(msi), *args[1:]], check=True,
                          capture_output=True, text=True).stdout


def table(msi, name):
    """The rows of one table, each a dict by column name."""
    lines = msiinfo(msi, "export", name).splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def build_msi(version, exe_dir, out):
    subprocess.run([sys.executable, str(SRC / "packaging/windows/build_msi.py"), "--version", version,
                    "--exe-dir", str(exe_dir), "--icon", str(BUILD / "generated/onvela.ico"),
                    "--out", str(out)], check=True)
    return out


def case_tables():
    """What the package says of itself, against what the build and the SDK say."""
    props = {r["Property"]: r["Value"] for r in table(MSI, "Property")}
    # Per user by the absence of both, with no elevation asked for (word count bit 8).
    check("ALLUSERS" not in props and "MSIINSTALLPERUSER" not in props,
          f"ALLUSERS / MSIINSTALLPERUSER set: {props.get('ALLUSERS')} {props.get('MSIINSTALLPERUSER')}")
    summary = msiinfo(MSI, "suminfo")
    words = int(re.search(r"^Source: (\d+)", summary, re.M).group(1))
    check(words & 8, f"the package asks for elevation (word count {words})")
    check(re.search(r"^Template: x64;1033$", summary, re.M), f"not an x64 package: {summary}")
    for name, want in (("ProductName", "Onvela"), ("Manufacturer", "Onvela"),
                       ("ProductVersion", VERSION)):
        check(props.get(name) == want, f"{name} is {props.get(name)!r}, not {want!r}")
    icons = {r["Name"] for r in table(MSI, "Icon")}
    check(props.get("ARPPRODUCTICON") in icons, f"ARPPRODUCTICON {props.get('ARPPRODUCTICON')}")
    # The files with their own versions: the exe's from the build, the loader's from the SDK.
    sdk = re.search(r'Include="Microsoft.Web.WebView2" Version="([0-9.]+)"',
                    (SRC / "tools/webview2/webview2.csproj").read_text()).group(1)
    files = {r["FileName"]: r for r in table(MSI, "File")}
    want = {"onvela.exe": VERSION + ".0", "WebView2Loader.dll": sdk}
    got = {name: r["Version"] for name, r in files.items()}
    check(got == want, f"files and versions {got}, not {want}")
    for name, r in files.items():
        check(int(r["FileSize"]) == (BUILD / name).stat().st_size, f"{name}: size {r['FileSize']}")
    check(not table(MSI, "MsiFileHash"), "versioned files carry hashes")
    # INSTALLDIR is LocalAppDataFolder\Programs\Onvela.
    parent = {r["Directory"]: (r["Directory_Parent"], r["DefaultDir"]) for r in table(MSI, "Directory")}
    chain, at = [], "INSTALLDIR"
    while at in parent and at != "LocalAppDataFolder":
        at, name = parent[at]
        chain.append(name)
    check(at == "LocalAppDataFolder" and chain == ["Onvela", "Programs"],
          f"INSTALLDIR is {list(reversed(chain))} under {at}")
    (shortcut,) = table(MSI, "Shortcut")
    check(shortcut["Name"] == "Onvela" and shortcut["Directory_"] == "ProgramMenuFolder",
          f"shortcut {shortcut}")
    # The older version leaves before any file of the new one is written.
    seq = {r["Action"]: int(r["Sequence"]) for r in table(MSI, "InstallExecuteSequence")}
    check(seq["InstallValidate"] < seq["RemoveExistingProducts"] < seq["InstallInitialize"],
          f"RemoveExistingProducts at {seq['RemoveExistingProducts']}")
    # Another build: the same UpgradeCode, a product code of its own.
    other = build_msi("9.8.7", BUILD, WORK / "Onvela-9.8.7-x64.msi")
    others = {r["Property"]: r["Value"] for r in table(other, "Property")}
    check(others["UpgradeCode"] == props["UpgradeCode"] and
          re.fullmatch(r"\{[0-9A-F-]{36}\}", props["UpgradeCode"]),
          f"UpgradeCodes {props['UpgradeCode']} and {others['UpgradeCode']}")
    check(others["ProductCode"] != props["ProductCode"], "two builds share one ProductCode")
    print(f"tables: UpgradeCode {props['UpgradeCode']}, files {got}")


# Under Wine.


def wine(*args, timeout=120):
    done = subprocess.run(["timeout", str(timeout), "wine", *args], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace")
    done.stdout = done.stdout.replace("\r\n", "\n")  # Windows console lines
    return done


def msiexec(verb, msi, name):
    log = WORK / f"msiexec-{name}.log"
    done = wine("msiexec", verb, drive.winpath(msi), "/qn", "/l*v", drive.winpath(log), timeout=300)
    text = log.read_text(errors="replace") if log.exists() else ""
    check(done.returncode == 0, f"msiexec {verb} {msi.name} ended with {done.returncode}")
    return text


def reg_values(key):
    """The values of one key, by name; None when the key is not there."""
    done = wine("reg", "query", key)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.splitlines():
        m = re.match(r"^    (.*?)    (REG_\w+)    ?(.*)$", line)
        if m:
            values[m.group(1)] = m.group(3)
    return values


def entries():
    """The "Installed apps" entries named Onvela: HKCU's, and the ones a list would show of HKLM."""
    found = []
    for root in ("HKCU", "HKLM"):
        done = wine("reg", "query", f"{root}\\{UNINSTALL}")
        for sub in re.findall(r"^(HKEY_\S.*\\Uninstall\\.+)$", done.stdout, re.M):
            values = reg_values(sub) or {}
            if values.get("DisplayName") == "Onvela" and values.get("SystemComponent") != "0x1":
                found.append((root, values))
    return found


class Prefix:
    """Where the installed files, the shortcut and the settings live in this Wine prefix."""

    def __init__(self):
        user = pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c/users" / getpass.getuser()
        self.folder = user / "AppData/Local/Programs/Onvela"
        self.shortcut = user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Onvela.lnk"
        self.settings = user / "AppData/Roaming/app.onvela.app/settings.json"

    def files(self):
        return sorted(p.name for p in self.folder.iterdir()) if self.folder.exists() else []

    def keep_settings(self):
        """A settings file as the app writes it, and the login item on: what must survive."""
        self.settings.parent.mkdir(parents=True, exist_ok=True)
        settings = json.dumps({"theme": "dark", "note": "zoë " + str(time.time_ns())}).encode()
        self.settings.write_bytes(settings)
        # What set_autostart writes: the exe's path in double quotes.
        path = "C:\\users\\" + getpass.getuser() + "\\AppData\\Local\\Programs\\Onvela\\onvela.exe"
        reg = WORK / "login.reg"
        data = json.dumps('"' + path + '"')
        reg.write_text("Windows Registry Editor Version 5.00\r\n\r\n[" + "HKEY_CURRENT_USER" +
                       RUN_KEY[4:] + ']\r\n"Onvela"=' + data + "\r\n", encoding="utf-16")
        added = wine("reg", "import", drive.winpath(reg))
        check(added.returncode == 0, f"reg import: {added.stderr}")
        login = (reg_values(RUN_KEY) or {}).get("Onvela")
        check(login == '"' + path + '"', f"the login item reads {login!r}")
        return settings, login


def check_installed(place, version, exe_bytes, log):
    check(place.files() == ["WebView2Loader.dll", "onvela.exe"], f"installed {place.files()}")
    check((place.folder / "onvela.exe").read_bytes() == exe_bytes, "the installed exe is not the built one")
    check((place.folder / "WebView2Loader.dll").read_bytes() ==
          (BUILD / "WebView2Loader.dll").read_bytes(), "the installed loader is not the built one")
    check(place.shortcut.exists(), f"no shortcut at {place.shortcut}")
    check(b"onvela.exe" in place.shortcut.read_bytes().replace(b"\0", b"").lower(),
          "the shortcut does not point at onvela.exe")
    found = entries()
    check(len(found) == 1 and found[0][0] == "HKCU", f"entries {found}")
    values = found[0][1]
    for name, want in (("DisplayName", "Onvela"), ("DisplayVersion", version),
                       ("Publisher", "Onvela")):
        check(values.get(name) == want, f"the entry's {name} is {values.get(name)!r}, not {want!r}")
    check(values.get("DisplayIcon", "").lower().endswith("\\programs\\onvela\\onvela.exe,0"),
          f"DisplayIcon {values.get('DisplayIcon')}")
    check(re.fullmatch(r"MsiExec\.exe /X\{[0-9A-F-]{36}\}", values.get("UninstallString", "")),
          f"UninstallString {values.get('UninstallString')}")
    # Wine has no WebView2 Runtime: the install said so with the exe's own text, and went on.
    check(RUNTIME_MISSING in log and "start Onvela again." in log,
          "the install did not tell that the WebView2 Runtime is missing")


def check_removed(place, settings):
    check(not place.folder.exists(), f"left behind: {place.folder} {place.files()}")
    check(not place.shortcut.exists(), "the shortcut is still there")
    check(not entries(), f"entries left: {entries()}")
    check(reg_values(r"HKCU\\" + UNINSTALL + r"\Onvela") is None, "the entry's key is still there")
    check("Onvela" not in (reg_values(RUN_KEY) or {}), "the login item is still there")
    check(reg_values(r"HKCU\Software\Onvela") is None, "the installer left HKCU\\Software\\Onvela")
    check(place.settings.read_bytes() == settings, "the settings file changed")


def case_install_and_remove(dll):
    place = Prefix()
    log = msiexec("/i", MSI, "install")
    check_installed(place, VERSION, (BUILD / "onvela.exe").read_bytes(), log)
    # The installed exe, from its place, against the stand-in web view; a second launch shows it.
    app = drive.App(place.folder / "onvela.exe", dll, WORK / "app", in_place=True)
    try:
        drive.started(app)
        app.launch()
        check(drive.state_of(app)["parent_visible"], "a second launch did not show the window")
        settings, _ = place.keep_settings()
        # Removed while it runs: it is asked to quit first, and ends cleanly.
        msiexec("/x", MSI, "remove")
        try:
            app.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise drive.Failure("the running onvela.exe outlived its removal")
        app.stop()
    except drive.Failure:
        app.dump()
        if app.proc.poll() is None:
            app.proc.kill()
            app.proc.wait()
        raise
    check_removed(place, settings)
    print(f"install_and_remove: installed {place.files() or 'and removed'}, the running copy quit")


def case_upgrade():
    place = Prefix()
    msiexec("/i", MSI, "install")
    settings, login = place.keep_settings()
    # A higher version with other bytes in its exe, from the same source.
    newer = WORK / "newer"
    newer.mkdir()
    exe = (BUILD / "onvela.exe").read_bytes() + b"\0another build"
    (newer / "onvela.exe").write_bytes(exe)
    shutil.copy(BUILD / "WebView2Loader.dll", newer)
    parts = VERSION.split(".")
    higher = ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])
    log = msiexec("/i", build_msi(higher, newer, WORK / f"Onvela-{higher}-x64.msi"), "upgrade")
    check_installed(place, higher, exe, log)
    check(place.settings.read_bytes() == settings, "the upgrade changed the settings file")
    check((reg_values(RUN_KEY) or {}).get("Onvela") == login, "the upgrade dropped the login item")
    msiexec("/x", WORK / f"Onvela-{higher}-x64.msi", "remove")
    check_removed(place, settings)
    print(f"upgrade: {VERSION} -> {higher}, one entry, settings and login item kept, then removed")


def main():
    try:
        if CASE == "tables":
            case_tables()
        elif CASE == "install_and_remove":
            case_install_and_remove(sys.argv[5])
        elif CASE == "upgrade":
            case_upgrade()
        else:
            sys.exit(f"unknown case {CASE}")
    except drive.Failure as e:
        print(f"FAIL: {CASE}: {e}")
        return 1
    print(f"{CASE}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
