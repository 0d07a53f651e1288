#!/usr/bin/env python3
"""Builds Onvela-VERSION-x64.msi from onvela.wxs with wixl, then gives the File table the files'
own versions, which wixl leaves empty.

Usage: build_msi.py --version 1.0.2 --exe-dir build-win --icon onvela.ico --out Onvela.msi
"""
import argparse
import os
import pathlib
import re
import struct
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
RUNTIME_MISSING_HEADER = ROOT / "src/shell/win32/runtime_missing.h"


def runtime_missing_literal():
    """The exe's text for a missing WebView2 Runtime, as a JScript string literal: the C++
    literal's pieces joined, whose escapes JScript reads the same way."""
    header = RUNTIME_MISSING_HEADER.read_text(encoding="utf-8")
    found = re.search(r'kRuntimeMissingText\[\]\s*=((?:\s*L"(?:[^"\\]|\\.)*")+)\s*;', header)
    if not found:
        sys.exit(f"build_msi: no kRuntimeMissingText in {RUNTIME_MISSING_HEADER}")
    return '"' + "".join(re.findall(r'L"((?:[^"\\]|\\.)*)"', found.group(1))) + '"'


def pe_version(path):
    """The file version in a PE file's VS_FIXEDFILEINFO, or None when it has none."""
    data = path.read_bytes()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def run(*cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit(f"build_msi: {' '.join(map(str, cmd))} failed:\n{done.stdout}{done.stderr}")
    return done.stdout


def set_file_versions(msi, exe_dir, work):
    table = run("msiinfo", "export", msi, "File").splitlines()
    header, rows = table[:3], [line.split("\t") for line in table[3:] if line]
    versioned = []
    for row in rows:
        version = pe_version(exe_dir / row[2])  # FileName: the short|long form has no '|' here
        if version:
            row[4] = version
            versioned.append(row[0])
    idt = work / "File.idt"
    idt.write_text("\r\n".join(header + ["\t".join(r) for r in rows]) + "\r\n", encoding="utf-8")
    run("msibuild", msi, "-i", idt)
    # A versioned file is compared by version; a hash beside it is not allowed.
    for key in versioned:
        run("msibuild", msi, "-q", f"DELETE FROM `MsiFileHash` WHERE `File_` = '{key}'")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--exe-dir", required=True, type=pathlib.Path)
    parser.add_argument("--icon", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()
    out = args.out.resolve()
    work = out.parent / (out.stem + ".work")
    work.mkdir(parents=True, exist_ok=True)
    actions = work / "actions.js"
    template = (HERE / "actions.js.in").read_text(encoding="utf-8")
    actions.write_text(template.replace("@ONVELA_RUNTIME_MISSING_JS@", runtime_missing_literal()),
                       encoding="utf-8")
    # wixl takes its sources relative to the folder it runs in.
    rel = lambda p: os.path.relpath(pathlib.Path(p).resolve(), work)
    tmp = work / "package.msi"
    tmp.unlink(missing_ok=True)
    run("wixl", "-a", "x64", "-D", f"Version={args.version}", "-D", f"ExeDir={rel(args.exe_dir)}",
        "-D", f"Icon={rel(args.icon)}", "-D", f"Actions={rel(actions)}", "-o", tmp,
        HERE / "onvela.wxs", cwd=work)
    set_file_versions(tmp, args.exe_dir.resolve(), work)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
