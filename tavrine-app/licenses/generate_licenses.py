#!/usr/bin/env python3
"""Writes the licence files the program stores: its own licence, the code font's, the notices and an
inventory of the npm packages it carries (package-lock.json) and of the Debian libraries it links,
with a page that finds a component offline.

usage: generate_licenses.py <package-lock.json> <node_modules> <out folder>"""
import html
import json
import os
import re
import struct
import subprocess
import sys

PROGRAM = "Tavrine"
HOLDER = "The Tavrine authors"
MIT_PARAGRAPH = (f"{PROGRAM} is released under the MIT License. It is built from the open source components "
                 "listed below; each is used under the licence named beside it, and their notices follow.")
MIT_TERMS = """Permission is hereby granted, free of charge, to any person obtaining a copy of this software and
associated documentation files (the "Software"), to deal in the Software without restriction, including
without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the
following conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial
portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT
LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO
EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER
IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE
USE OR OTHER DEALINGS IN THE SOFTWARE.
"""
OWN_LICENSE = f"MIT License\n\nCopyright (c) 2025 {HOLDER}\n\n{MIT_TERMS}"

# The Debian packages whose libraries the program links or whose files it carries, beside the
# libraries the image-format plugins load.
DEBIAN = ["libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libqt6dbus6", "libqt6network6",
          "qt6-image-formats-plugins", "libicu72", "libfmt9", "nlohmann-json3-dev", "libcurl4", "libsodium23",
          "libarchive13", "libopenexr-3-1-30", "libstb0", "libmimalloc2.0", "fonts-jetbrains-mono"]
LICENCE_NAME = re.compile(r"^[A-Za-z][A-Za-z0-9.+_-]*(?: with [A-Za-z0-9.+_-]+ exception)?$")
SKIP_DEPENDS = {"libc6", "libgcc-s1", "libstdc++6"}


FONT = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"


def font_names(path):
    """The font's own copyright (name 0) and licence (name 13) from its name table."""
    with open(path, "rb") as f:
        data = f.read()
    tables = struct.unpack(">H", data[4:6])[0]
    for i in range(tables):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag != b"name":
            continue
        count, strings = struct.unpack(">HH", data[offset + 2:offset + 6])
        names = {}
        for j in range(count):
            platform, _, _, name, length, at = struct.unpack(">HHHHHH", data[offset + 6 + 12 * j:offset + 18 + 12 * j])
            raw = data[offset + strings + at:offset + strings + at + length]
            if platform == 3 and name not in names:
                names[name] = raw.decode("utf-16-be", errors="replace")
        return names.get(0, ""), names.get(13, "")
    return "", ""


def ofl_text():
    """The SIL Open Font License 1.1 as Debian carries it (in the copyright file of graphite2, which Qt's
    text shaping pulls in), unfolded from the copyright format."""
    for path in ["/usr/share/doc/libgraphite2-3/copyright"]:
        if not os.path.exists(path):
            continue
        lines, inside = [], False
        with open(path, encoding="utf-8") as f:
            for line in f:
                if "SIL OPEN FONT LICENSE Version 1.1" in line:
                    inside = True
                if inside:
                    body = line.rstrip("\n")[1:]
                    lines.append("" if body == "." else body)
                    if "OTHER DEALINGS IN THE FONT SOFTWARE" in line:
                        return "\n".join(lines) + "\n"
    sys.exit("no copy of the SIL Open Font License 1.1 found")


def dpkg(package, fmt):
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt, package], capture_output=True, text=True)
    return out.stdout if out.returncode == 0 else None


def debian_packages():
    names = list(DEBIAN)
    depends = dpkg("qt6-image-formats-plugins", "${Depends}") or ""
    for item in depends.split(","):
        name = item.split("|")[0].strip().split(" ")[0].split(":")[0]
        if name and name not in SKIP_DEPENDS and not name.startswith("libqt6") and not name.startswith("qt6"):
            names.append(name)
    seen, out = set(), []
    for name in names:
        if name in seen:
            continue
        seen.add(name)
        fields = dpkg(name, "${Version}\t${source:Package}\t${Homepage}")
        if fields is None:
            continue
        version, source, homepage = (fields.split("\t") + ["", "", ""])[:3]
        path = f"/usr/share/doc/{name}/copyright"
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        licences = []
        for match in re.finditer(r"^License:[ \t]*(\S.*)$", text, re.M):
            for part in re.split(r"(?:^|\s+)(?:or|and|OR|AND)\s+|,\s*", match.group(1).strip()):
                part = part.strip("() ")
                # Short names only: a copyright file not in the machine-readable format puts prose here.
                if LICENCE_NAME.match(part) and part not in licences:
                    licences.append(part)
        if not licences:
            licences = ["LicenseRef-see-copyright"]
        if name == "fonts-jetbrains-mono":
            # The font files themselves are under the OFL, whatever the packaging's older notes say.
            copyright_line, _ = font_names(FONT)
            licences = ["OFL-1.1"]
            text = font_ofl(copyright_line)
        out.append({
            "name": name, "version": version, "declared": " AND ".join(licences), "selected": licences,
            "repository": homepage or f"https://tracker.debian.org/pkg/{source or name}",
            "source": f"https://sources.debian.org/src/{source or name}/{version.split(':')[-1]}/",
            "notice": text, "notice_url": f"https://metadata.ftp-master.debian.org/changelogs/main/"
                      f"{(source or name)[:4] if (source or name).startswith('lib') else (source or name)[0]}/"
                      f"{source or name}/{version.split(':')[-1]}_copyright",
        })
    return out


def font_ofl(copyright_line):
    return (f"{copyright_line}\n\nThis Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
            "This license is copied below, and is also available with a FAQ at: https://scripts.sil.org/OFL\n\n"
            + ofl_text())


def shipped_npm_keys(lock):
    """The lock entries of what the program carries: the tree-sitter runtime and the grammars, which are
    the root's own dependencies, installed at the top of node_modules. Everything else in the lock is
    there to build or install the node bindings (node-addon-api, node-gyp-build, nan, the CLI and their
    helpers), or is an older copy a grammar's package.json pulls in under its own folder; none of it is
    compiled into the program."""
    packages = lock.get("packages", {})
    wanted = sorted(packages.get("", {}).get("dependencies", {}))
    missing = [name for name in wanted if f"node_modules/{name}" not in packages]
    if missing:
        sys.exit("package-lock.json lacks " + ", ".join(missing))
    return [f"node_modules/{name}" for name in wanted]


def npm_packages(lock_path, modules):
    with open(lock_path, encoding="utf-8") as f:
        lock = json.load(f)
    out = []
    for key in shipped_npm_keys(lock):
        entry = lock["packages"][key]
        name = key[len("node_modules/"):]
        folder = os.path.join(modules, name)
        declared = entry.get("license") or "UNKNOWN"
        repository = ""
        try:
            with open(os.path.join(folder, "package.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            declared = entry.get("license") or manifest.get("license") or declared
            repo = manifest.get("repository")
            repository = repo.get("url", "") if isinstance(repo, dict) else (repo or "")
        except OSError:
            pass
        repository = re.sub(r"^git\+", "", repository)
        # The licence text and, for the licences that ask it to travel along, the NOTICE file.
        texts = []
        if os.path.isdir(folder):
            files = sorted(os.listdir(folder))
            for pattern in (r"(?i)^(licen[sc]e|copying)", r"(?i)^notice"):
                for file in files:
                    if re.match(pattern, file) and os.path.isfile(os.path.join(folder, file)):
                        with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as f:
                            texts.append(f.read().rstrip("\n") + "\n")
                        break
        notice = "\n".join(texts) if texts else None
        # A choice of licences is taken as MIT where MIT is offered.
        options = [x.strip("() ") for x in re.split(r"\s+OR\s+", declared)]
        selected = ["MIT"] if "MIT" in options else [x for x in re.split(r"\s+(?:OR|AND)\s+", declared.strip("()"))]
        out.append({"name": name, "version": entry.get("version", ""), "declared": declared,
                    "selected": selected, "repository": repository,
                    "source": entry.get("resolved") or "https://registry.npmjs.org/"
                              f"{name}/-/{name.split('/')[-1]}-{entry.get('version', '')}.tgz",
                    "notice": notice, "notice_url": repository})
    return out


def main():
    lock_path, modules, out_dir = sys.argv[1:4]
    components = sorted(npm_packages(lock_path, modules) + debian_packages(),
                        key=lambda c: (c["name"], c["version"]))
    mpl = [c for c in components if "MPL-2.0" in c["selected"]]
    os.makedirs(out_dir, exist_ok=True)

    # Notices: ours, the shared MIT terms, then each distinct upstream text once.
    notices = [{"title": f"{PROGRAM} — MIT License", "users": [PROGRAM], "licences": ["MIT"],
                "text": OWN_LICENSE, "url": None, "id": PROGRAM.lower()},
               {"title": "MIT License (shared terms)", "users": [], "licences": ["MIT"], "text": MIT_TERMS,
                "url": None, "id": None}]
    by_text = {}
    for c in components:
        if not c["notice"]:
            if "MIT" in c["selected"]:
                notices[1]["users"].append(f"{c['name']} {c['version']}")
            continue
        key = c["notice"].strip()
        if key not in by_text:
            by_text[key] = {"title": f"{c['name']} — {', '.join(c['selected'])}", "users": [],
                            "licences": list(c["selected"]), "text": c["notice"], "url": c["notice_url"] or None,
                            "id": None}
            notices.append(by_text[key])
        by_text[key]["users"].append(f"{c['name']} {c['version']}")
        for lic in c["selected"]:
            if lic not in by_text[key]["licences"]:
                by_text[key]["licences"].append(lic)

    inventory = {"components": [{k: c[k] for k in ("name", "version", "declared", "selected", "repository",
                                                   "source")} for c in components],
                 "mpl_sources": [{"name": c["name"], "version": c["version"],
                                  "file": f"{c['name']}-{c['version']}.tgz", "url": c["source"], "sha256": ""}
                                 for c in mpl]}
    with open(os.path.join(out_dir, "inventory.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(inventory, f, indent=2, ensure_ascii=False)
        f.write("\n")
    with open(os.path.join(out_dir, "LICENSE"), "w", encoding="utf-8", newline="\n") as f:
        f.write(OWN_LICENSE)
    with open(os.path.join(out_dir, "OFL.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write(font_ofl(font_names(FONT)[0]))

    rule = "=" * 72
    lines = [f"{PROGRAM} — Licenses and Open Source Notices", "", MIT_PARAGRAPH, "", "MPL source availability", ""]
    if mpl:
        lines.append("The MPL 2.0 components below are offered as their source archives, beside this file.")
        for c in mpl:
            lines += [f"{c['name']} {c['version']}", f"  sources/{c['name']}-{c['version']}.tgz", f"  {c['source']}",
                      "  SHA-256: "]
    else:
        lines.append("This build uses no component under MPL 2.0, so no source archives are offered.")
    lines += ["", "Component inventory", ""]
    for c in components:
        lines += [f"{c['name']} {c['version']} — {', '.join(c['selected'])}", f"  {c['source']}"]
    lines.append("")
    for n in notices:
        lines += [rule, n["title"], "Used by: " + ", ".join(n["users"] or ["components that declare MIT"]), "",
                  n["text"].rstrip("\n")]
        if n["url"]:
            lines.append("Upstream notice: " + n["url"])
        lines.append("")
    with open(os.path.join(out_dir, "THIRD_PARTY_NOTICES.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")

    e = html.escape
    own = PROGRAM.lower()
    page = [
        "<!doctype html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'\">",
        f"<title>{PROGRAM} — Open Source Licenses</title>",
        "<style>:root{color-scheme:light dark}body{font:16px/1.6 system-ui,sans-serif;max-width:960px;"
        "margin:0 auto;padding:1rem 1.5rem;background:#fff;color:#1d1d1f}@media (prefers-color-scheme:dark)"
        "{body{background:#1c1c1e;color:#f2f2f7}a{color:#7ab7ff}}details{border:1px solid #8886;"
        "border-radius:8px;padding:.5rem 1rem;margin:.5rem 0}pre{white-space:pre-wrap;word-break:break-word}"
        "input{font:inherit;padding:.3rem .5rem;width:100%;max-width:24rem}</style>",
        "</head>", "<body>", f"<h1>{PROGRAM}</h1>", "<h2>Licenses and Open Source Notices</h2>",
        f"<p>{e(MIT_PARAGRAPH)}</p>",
        f'<p><a href="#{own}">{PROGRAM} license</a> · <a href="#mpl">MPL source availability</a> · '
        '<a href="#components">Components</a> · <a href="THIRD_PARTY_NOTICES.txt">Plain text notices</a></p>',
        "<p>This page works offline: it loads nothing from the network.</p>",
        '<section id="mpl"><h2>MPL source availability</h2>',
        "<p>The source archives of the components under MPL 2.0 lie in the folder sources beside this page; "
        "each is a gzip-compressed tar archive.</p><ul>"]
    for c in mpl:
        file = f"sources/{c['name']}-{c['version']}.tgz"
        page.append(f'<li>{e(c["name"])} {e(c["version"])}: <a href="{e(file)}">{e(file)}</a> '
                    f'<a href="{e(file)}" download>Download</a></li>')
    if not mpl:
        page.append("<li>This build uses no component under MPL 2.0.</li>")
    page += ["</ul></section>", '<section id="components"><h2>Components</h2>',
             '<label for="search">Find a component</label> '
             '<input id="search" type="search" placeholder="Name or license" autocomplete="off">',
             '<p id="count" aria-live="polite"></p>', '<div id="packages">']
    for c in components:
        page.append(f'<p data-component>{e(c["name"])} {e(c["version"])} — {e(", ".join(c["selected"]))} · '
                    f'<a href="{e(c["source"])}">Source</a></p>')
    page += ["</div></section>", "<h2>License texts and notices</h2>",
             "<p>A search shows the full notices of the components it finds; a notice shared by several "
             "components appears once.</p>"]
    for n in notices:
        search = " ".join([n["title"], *n["users"], *n["licences"]]).lower()
        ident = f' id="{n["id"]}"' if n["id"] else ""
        page.append(f'<details{ident} data-notice="{e(search)}"><summary>{e(n["title"])}</summary>'
                    f'<p>Used by: {e(", ".join(n["users"] or ["components that declare MIT"]))}</p>')
        if n["url"]:
            page.append(f'<p><a href="{e(n["url"])}">Original upstream notice</a></p>')
        page.append(f"<pre>{e(n['text'])}</pre></details>")
    page += ["<script>",
             "const search=document.getElementById('search');",
             "function filter(){const q=search.value.trim().toLowerCase();let shown=0;",
             "for(const p of document.querySelectorAll('[data-component]')){const hit=p.textContent.toLowerCase()"
             ".includes(q);p.hidden=!hit;if(hit)shown++;}",
             "for(const d of document.querySelectorAll('details[data-notice]')){const hit=d.dataset.notice"
             ".includes(q);d.hidden=!hit;d.open=q!==''&&hit;}",
             "document.getElementById('count').textContent=shown===1?'1 component':shown+' components';}",
             f"function own(){{if(location.hash==='#{own}'){{search.value='';filter();"
             f"const d=document.getElementById('{own}');d.open=true;d.scrollIntoView();}}}}",
             "search.addEventListener('input',filter);window.addEventListener('hashchange',own);filter();own();",
             "</script>", "</body>", "</html>"]
    with open(os.path.join(out_dir, "index.html"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(page) + "\n")
    with open(os.path.join(out_dir, "licenses.qrc"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/licenses">\n')
        for name in ["LICENSE", "OFL.txt", "THIRD_PARTY_NOTICES.txt", "index.html", "inventory.json"]:
            f.write(f'    <file>{name}</file>\n')
        f.write("  </qresource>\n</RCC>\n")
    print(f"{len(components)} components, {len(mpl)} under MPL 2.0, {len(notices)} notices")


if __name__ == "__main__":
    main()
