#!/usr/bin/env python3
"""The Debian packages as a user gets them.

    package_test.py PROGRAM_DEB REPLAY_DEB

Reads each package's control data and files, checks the desktop entry and
the AppStream file, has lintian check both, then installs the program's
package alone with apt, starts it on an X server of its own until its
window shows (with its icon and the class its desktop entry names), finds
its session files' type and the desktop entry as their default with
xdg-mime, and removes it; then installs both, starts the program again, runs the replay
tool and the examples of its manual page, removes both and checks that
nothing of them is left under /usr.

Installing changes the machine, so the test holds a lock against a second
run, refuses to start where smirrel is installed already, and in every
case removes what it installed: the packages and anything apt brought in
for them. Needs root, or sudo.
"""

import fcntl
import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from xsession import Program, XServer, missing_tools  # noqa: E402

PROGRAM = "smirrel"
REPLAY = "smirrel-replay"
PACKAGES = (PROGRAM, REPLAY)
LOCK = os.path.join(tempfile.gettempdir(), "smirrel-package-test.lock")
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]
SUDO = [] if os.geteuid() == 0 else ["sudo"]

# What each package must hold: path, then its kind and mode. The desktop
# files are named by the application id, found from the desktop entry.
EXPECTED = {
    PROGRAM: {
        "usr/games/smirrel": ("-", 0o755),
        "usr/bin/smirrel": ("l", None),
        "usr/share/doc/smirrel/README.md": ("-", 0o644),
        "usr/share/doc/smirrel/session-formats.md": ("-", 0o644),
        "usr/share/doc/smirrel/copyright": ("-", 0o644),
        "usr/share/doc/smirrel/changelog.gz": ("-", 0o644),
        "usr/share/man/man6/smirrel.6.gz": ("-", 0o644),
        # The screensaver hack, where xscreensaver looks, and its settings.
        "usr/libexec/xscreensaver/smirrel": ("l", None),
        "usr/share/xscreensaver/config/smirrel.xml": ("-", 0o644),
    },
    REPLAY: {
        "usr/bin/smirrel-replay": ("-", 0o755),
        "usr/share/doc/smirrel-replay/copyright": ("-", 0o644),
        "usr/share/doc/smirrel-replay/changelog.gz": ("-", 0o644),
        "usr/share/man/man6/smirrel-replay.6.gz": ("-", 0o644),
        "usr/share/smirrel/burst.txt": ("-", 0o644),
    },
}
SECTIONS = {PROGRAM: "games", REPLAY: "graphics"}
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
# Libraries only the replay tool's clips need.
CLIP_LIBRARIES = re.compile(r"^lib(avcodec|avformat|avutil|swscale)")

class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*command, check_status=True, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env,
                            stdin=subprocess.DEVNULL)
    if check_status and result.returncode != 0:
        raise Failure("%s exited with %d:\n%s%s" % (" ".join(command), result.returncode,
                                                  result.stdout, result.stderr))
    return result


def as_root(*command, check_status=True):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(*SUDO, *command, check_status=check_status, env=env)


def installed_packages():
    """Package name and version of every installed package."""
    out = run("dpkg-query", "-W", "-f", "${db:Status-Status} ${binary:Package} ${Version}\n").stdout
    return {tuple(line.split(" ")[1:]) for line in out.splitlines()
            if line.startswith("installed ")}


def status(package):
    result = run("dpkg-query", "-W", "-f", "${db:Status-Status}", package, check_status=False)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def named_like_us():
    """Every path under /usr whose name holds the program's name."""
    out = run("find", "/usr", "-xdev", "-name", "*%s*" % PROGRAM, check_status=False).stdout
    return set(out.split())


class Deb:
    """The package file, unpacked into a folder of the test's own."""

    def __init__(self, path, workdir):
        self.path = path
        self.fields = self._fields()
        self.name = self.fields.get("Package")
        self.root = os.path.join(workdir, "root-%s" % self.name)
        run("dpkg-deb", "--extract", path, self.root)
        self.entries = self._entries()

    def _fields(self):
        fields = {}
        name = None
        for line in run("dpkg-deb", "--field", self.path).stdout.splitlines():
            if line.startswith(" ") and name:
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        return fields

    def _entries(self):
        """path -> (kind, mode, owner, link target) from dpkg-deb --contents."""
        entries = {}
        for line in run("dpkg-deb", "--contents", self.path).stdout.splitlines():
            match = re.match(r"^([-dl])(\S{9})\s+(\S+)\s+\d+\s+\S+\s+\S+\s+\./(.*?)(?: -> (.*))?$",
                             line)
            check(match, "unreadable line of dpkg-deb --contents: %r" % line)
            kind, bits, owner, path, target = match.groups()
            mode = sum(1 << (8 - i) for i, c in enumerate(bits) if c != "-")
            entries[path.rstrip("/")] = (kind, mode, owner, target)
        return entries

    def files(self):
        return [path for path, (kind, *_) in self.entries.items() if kind != "d"]

    def elf_files(self):
        found = []
        for path in self.files():
            full = os.path.join(self.root, path)
            if os.path.islink(full):
                continue
            with open(full, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    found.append(path)
        return found


def package_of(soname):
    """The installed package that provides a shared library, by its soname."""
    result = run("dpkg-query", "-S", "*/" + soname, check_status=False)
    owners = set()
    for line in result.stdout.splitlines():
        names, _, path = line.partition(": ")
        if path.endswith("/" + soname):
            owners.update(name.strip().split(":")[0] for name in names.split(","))
    check(owners, "no installed package provides %s" % soname)
    return owners


def depends_names(depends):
    """Every package named in a Depends field, alternatives included."""
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            name = alternative.strip().split(" ")[0].split(":")[0]
            if name:
                names.add(name)
    return names


# --- the steps ---------------------------------------------------------

def check_control(deb, name):
    f = deb.fields
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check(deb.name == name, "Package is %r, not %s" % (deb.name, name))
    check(f.get("Architecture") == arch, "Architecture is %r, the machine's is %s" % (
        f.get("Architecture"), arch))
    check(f.get("Section") == SECTIONS[name], "Section is %r" % f.get("Section"))
    check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[^@<>\s]+>", f.get("Maintainer", "")),
          "Maintainer %r is not a name and a mail address" % f.get("Maintainer"))
    expected_name = "%s_%s_%s.deb" % (name, f.get("Version"), arch)
    check(os.path.basename(deb.path) == expected_name,
          "the file is %s, its fields make it %s" % (os.path.basename(deb.path), expected_name))

    description = f.get("Description", "").split("\n")
    check(description[0] and len(description[0]) < 80,
          "the description's first line is empty or too long: %r" % description[0])
    check(len(description) > 1 and all(0 < len(line) < 80 for line in description[1:]),
          "the long description is missing, or has a line that is empty or too long")

    with gzip.open(os.path.join(deb.root, "usr/share/doc/%s/changelog.gz" % name), "rt") as log:
        first = log.readline()
    match = re.match(r"^%s \(([^)]+)\) " % PROGRAM, first)
    check(match and match.group(1) == f.get("Version"),
          "the changelog's newest entry is %r, the package's version %s" % (
              first.strip(), f.get("Version")))

    # Every library a binary links is provided by a package it depends on.
    depends = depends_names(f.get("Depends", ""))
    for path in deb.elf_files():
        dynamic = run("readelf", "--dynamic", os.path.join(deb.root, path)).stdout
        for soname in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            owners = package_of(soname)
            check(owners & depends, "%s links %s (from %s), which Depends does not name: %s" % (
                path, soname, ", ".join(sorted(owners)), f.get("Depends")))

    # The program alone does without FFmpeg, and points to the tool.
    clips = sorted(d for d in depends if CLIP_LIBRARIES.match(d))
    if name == PROGRAM:
        check(not clips, "smirrel depends on the clips' libraries: %s" % ", ".join(clips))
        check(REPLAY in depends_names(f.get("Suggests", "")),
              "smirrel does not suggest %s: Suggests is %r" % (REPLAY, f.get("Suggests")))
    else:
        check(clips, "smirrel-replay depends on none of FFmpeg's libraries: %s" % f.get("Depends"))


def check_contents(deb):
    for path, (kind, mode) in EXPECTED[deb.name].items():
        check(path in deb.entries, "%s lacks /%s" % (deb.name, path))
        got_kind, got_mode, _, _ = deb.entries[path]
        check(got_kind == kind, "/%s is of kind %r, not %r" % (path, got_kind, kind))
        if mode is not None:
            check(got_mode == mode, "/%s has mode %o, not %o" % (path, got_mode, mode))
    for path, (kind, mode, owner, target) in deb.entries.items():
        check(owner == "root/root", "/%s belongs to %s" % (path, owner))
        check(path == "usr" or path.startswith("usr/"), "/%s is outside /usr" % path)
        check(not path.startswith("usr/local"), "/%s is in /usr/local" % path)
        if kind == "d":
            check(mode == 0o755, "directory /%s has mode %o" % (path, mode))
        elif kind == "-":
            executable = os.path.dirname(path) in ("usr/bin", "usr/games")
            check(mode == (0o755 if executable else 0o644), "/%s has mode %o" % (path, mode))
        elif kind == "l":
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), target))
            check(resolved in deb.entries, "/%s points to /%s, which the package lacks" % (
                path, resolved))
    with open(os.path.join(deb.root, "usr/share/doc", deb.name, "copyright")) as copyright:
        text = copyright.read()
    check(re.search(r"^License: Expat$", text, re.MULTILINE) and
          "Permission is hereby granted, free of charge" in text,
          "/usr/share/doc/%s/copyright does not give the MIT (Expat) licence" % deb.name)


def desktop_entry(deb):
    """The application id and the keys of the program's one desktop entry."""
    entries = [p for p in deb.files() if p.startswith("usr/share/applications/")]
    check(len(entries) == 1, "the package has %d desktop entries: %s" % (len(entries), entries))
    app_id = os.path.basename(entries[0])[:-len(".desktop")]
    with open(os.path.join(deb.root, entries[0])) as entry:
        keys = dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)
    return app_id, keys


def png_size(path):
    with open(path, "rb") as image:
        header = image.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % path)
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def check_desktop(deb):
    app_id, keys = desktop_entry(deb)
    check(re.fullmatch(r"[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*)+", app_id),
          "the desktop entry's name %r is no reverse-DNS id" % app_id)
    entry = os.path.join(deb.root, "usr/share/applications", app_id + ".desktop")
    run("desktop-file-validate", entry)
    check(keys.get("StartupWMClass") == app_id, "StartupWMClass is %r, the entry's id %s" % (
        keys.get("StartupWMClass"), app_id))
    command = keys.get("Exec", "").split(" ")[0]
    check("usr/bin/" + command in deb.entries,
          "the desktop entry runs %r, which is not in /usr/bin" % command)

    # The icon in every size, each PNG as large as its folder says.
    icon = keys.get("Icon")
    for size in ICON_SIZES:
        path = "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, icon)
        check(path in deb.entries, "the desktop entry's icon %r lacks /%s" % (icon, path))
        got = png_size(os.path.join(deb.root, path))
        check(got == (size, size), "/%s is %d x %d" % ((path,) + got))
    check("usr/share/icons/hicolor/scalable/apps/%s.svg" % icon in deb.entries,
          "the icon %r has no scalable SVG" % icon)

    # AppStream: the same id, the entry as its launchable, valid as it stands
    # (--no-net: the home page and the screenshot are not fetched here).
    metainfo = os.path.join(deb.root, "usr/share/metainfo", app_id + ".metainfo.xml")
    check(os.path.isfile(metainfo), "no /usr/share/metainfo/%s.metainfo.xml" % app_id)
    run("appstreamcli", "validate", "--pedantic", "--no-net", metainfo)
    with open(metainfo) as xml:
        text = xml.read()
    for tag in ("<id>%s</id>" % app_id,
                '<launchable type="desktop-id">%s.desktop</launchable>' % app_id,
                "<binary>%s</binary>" % command,
                '<release version="%s"' % deb.fields["Version"],
                "<project_license>MIT</project_license>"):
        check(tag in text, "the metainfo file has no %s" % tag)


def check_lintian(debs):
    # Overridden tags (dist/lintian-overrides*) are neither shown nor counted.
    result = run("lintian", "--pedantic", "--display-info",
                 "--fail-on", "error,warning,info,pedantic", *[deb.path for deb in debs],
                 check_status=False)
    report = (result.stdout + result.stderr).strip()
    if report:
        print(report)
    check(result.returncode == 0, "lintian reports tags (status %d)" % result.returncode)


def install(debs):
    as_root(*APT, "install", "--no-install-recommends",
            *[os.path.abspath(deb.path) for deb in debs])
    for deb in debs:
        check(status(deb.name) == "installed", "after apt-get install, %s is %s" % (
            deb.name, status(deb.name)))
        version = run("dpkg-query", "-W", "-f", "${Version}", deb.name).stdout
        check(version == deb.fields["Version"], "installed %s %s, package %s" % (
            deb.name, version, deb.fields["Version"]))
        for path in deb.files():
            check(os.path.lexists("/" + path), "/%s is not on disk after installing" % path)


def start_program(program_deb, replay_installed):
    check((status(REPLAY) == "installed") == replay_installed,
          "smirrel-replay is %s" % status(REPLAY))
    app_id, _ = desktop_entry(program_deb)
    server = XServer()
    try:
        with Program(server, "/usr/bin/smirrel") as program:
            window = program.window()
            exe = os.readlink("/proc/%d/exe" % program.process.pid)
            check(exe == "/usr/games/smirrel", "the window's process runs %s" % exe)
            props = server.run("xprop", "-id", window.id, "WM_CLASS", "_NET_WM_ICON")
            check('WM_CLASS(STRING) = "{0}", "{0}"'.format(app_id) in props,
                  "the window's class is not the desktop entry's %s: %s" % (
                      app_id, props.splitlines()[0]))
            check(re.search(r"Icon \(\d+ x \d+\)", props), "the window has no _NET_WM_ICON")
            print("    window %s, %d x %d, of /usr/bin/smirrel -> %s, class %s" % (
                window.id, window.width, window.height, exe, app_id))
    finally:
        server.close()


SESSION_TYPE = "application/x-smirrel-session"


def xdg_mime(workdir, *args):
    """xdg-mime as a desktop without settings of its own asks it: the
    freedesktop.org databases alone, no user's choices."""
    home = os.path.join(workdir, "mime-home")
    os.makedirs(home, exist_ok=True)
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("XDG_", "KDE_", "GNOME_")) and
           name not in ("DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_SESSION")}
    env["HOME"] = home
    return run("xdg-mime", *args, env=env).stdout.strip()


def session_files(workdir):
    """A session file by its name, and a recording by its first line."""
    folder = os.path.join(workdir, "sessions")
    os.makedirs(folder, exist_ok=True)
    named = os.path.join(folder, "drawn.smirrel")
    with open(named, "w") as f:
        f.write("move 10 10\ndown 10 10\nframes 5\nup\n")
    recorded = os.path.join(folder, "recorded")
    with open(recorded, "w") as f:
        f.write("# A session of smirrel, recorded on 2025-01-02 03:04:05 UTC.\nframes 1\n")
    return named, recorded


def check_session_type(program_deb, workdir):
    app_id, keys = desktop_entry(program_deb)
    check(SESSION_TYPE in keys.get("MimeType", "").split(";"),
          "the desktop entry's MimeType is %r" % keys.get("MimeType"))
    check(keys.get("Exec", "").split(" ")[1:] == ["%f"], "the desktop entry runs %r, not with "
          "the file (%%f)" % keys.get("Exec"))
    check(os.path.isfile("/usr/share/mime/packages/%s.xml" % app_id),
          "no /usr/share/mime/packages/%s.xml" % app_id)
    for path in session_files(workdir):
        kind = xdg_mime(workdir, "query", "filetype", path)
        check(kind == SESSION_TYPE, "xdg-mime gives %s the type %r" % (path, kind))
    default = xdg_mime(workdir, "query", "default", SESSION_TYPE)
    check(default == app_id + ".desktop", "xdg-mime gives %r as the default for %s" % (
        default, SESSION_TYPE))
    print("    %s, by name and by first line; its default %s" % (SESSION_TYPE, default))


def check_session_type_gone(workdir):
    named, _ = session_files(workdir)
    kind = xdg_mime(workdir, "query", "filetype", named)
    check(kind != SESSION_TYPE, "after removal xdg-mime still gives %s the type %s" % (
        named, kind))
    default = xdg_mime(workdir, "query", "default", SESSION_TYPE)
    check(default == "", "after removal the default for %s is %r" % (SESSION_TYPE, default))


def run_replay(workdir):
    png = os.path.join(workdir, "frame.png")
    run("/usr/bin/smirrel-replay", "--png", png, "/usr/share/smirrel/burst.txt")
    check(png_size(png) == (320, 200), "smirrel-replay's frame is %d x %d" % png_size(png))


def manual_examples(page):
    """The command lines of the manual page's examples, as man shows them."""
    text = run("man", "--no-hyphenation", "--no-justification", "-P", "cat", "-l", page,
               env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="")).stdout
    section = re.search(r"^EXAMPLES?\n(.*?)(?=^\S)", text, re.MULTILINE | re.DOTALL)
    check(section, "%s has no EXAMPLE section" % page)
    return [line.strip() for line in section.group(1).splitlines()
            if re.match(r"\s+(\S+=\S+ )*smirrel", line)]


def run_manual_examples(workdir):
    """Each example of smirrel-replay(6) as it stands, in an empty folder; the
    demo script stands in for the session that a person records on the
    desktop."""
    folder = os.path.join(workdir, "examples")
    os.mkdir(folder)
    shutil.copy("/usr/share/smirrel/burst.txt", os.path.join(folder, "session.smirrel"))
    examples = manual_examples("/usr/share/man/man6/smirrel-replay.6.gz")
    ran = []
    for line in examples:
        if not line.startswith("smirrel-replay "):
            continue  # the desktop program, which needs a person at the pointer
        result = subprocess.run(line, shell=True, cwd=folder, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        check(result.returncode == 0, "the example %r exited with %d:\n%s" % (
            line, result.returncode, result.stderr))
        ran.append(line)
    check(len(ran) >= 2, "too few examples of smirrel-replay ran: %s" % examples)
    made = sorted(os.listdir(folder))
    for output in ("out.png", "burst.gif", "burst.mp4", "clip", "session.mp4"):
        check(output in made, "the examples made no %s (they made %s)" % (output, made))
    print("    ran %d examples: %s" % (len(ran), "; ".join(ran)))


def remove(debs, before):
    as_root(*APT, "remove", *[deb.name for deb in debs])
    for deb in debs:
        check(status(deb.name) == "not-installed", "after apt-get remove, %s is %s" % (
            deb.name, status(deb.name)))
    left = [path for deb in debs for path in deb.entries
            if os.path.lexists("/" + path) and path not in before.paths]
    check(not left, "left behind: %s" % ", ".join("/" + p for p in sorted(left)))
    new_names = named_like_us() - before.named
    check(not new_names, "new under /usr after removing: %s" % ", ".join(sorted(new_names)))
    changed = installed_packages() ^ before.packages
    check(not changed, "installed packages differ from before: %s" % ", ".join(
        " ".join(p) for p in sorted(changed)))


class Before:
    """What the machine had before the packages were installed."""

    def __init__(self, debs):
        self.packages = installed_packages()
        self.named = named_like_us()
        self.paths = {path for deb in debs for path in deb.entries
                      if os.path.lexists("/" + path)}


def restore(packages_before):
    """Removes the packages and what apt brought in for them, if still there:
    packages that were not installed at all before (never one that apt only
    upgraded)."""
    names_before = {name for name, _ in packages_before}
    brought = {name for name, _ in installed_packages() if name not in names_before}
    brought.update(name for name in PACKAGES if status(name) != "not-installed")
    if brought:
        print("restoring the machine: removing %s" % " ".join(sorted(brought)))
        as_root(*APT, "remove", "--purge", *sorted(brought), check_status=False)


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 2
    for path in sys.argv[1:]:
        if not os.path.isfile(path):
            print("package_test.py: %s: no such file" % path, file=sys.stderr)
            return 2
    missing = missing_tools() + [tool for tool in ("appstreamcli", "desktop-file-validate", "man",
                                                  "xdg-mime", "mimetype")
                                 if shutil.which(tool) is None]
    if missing:
        print("package_test.py: missing %s" % ", ".join(missing), file=sys.stderr)
        return 2

    # Stopped from outside (a time-out), it still restores the machine.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    passed, failed = [], []

    def step(name, action, *args):
        try:
            action(*args)
        except (Failure, AssertionError) as error:
            failed.append(name)
            print("FAIL %s: %s" % (name, error))
            return False
        except Exception:
            failed.append(name)
            print("FAIL %s:\n%s" % (name, traceback.format_exc()))
            return False
        passed.append(name)
        print("ok   %s" % name)
        return True

    workdir = tempfile.mkdtemp(prefix="smirrel-package-")
    lock = open(LOCK, "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        program, replay = debs = [Deb(path, workdir) for path in sys.argv[1:]]
        for deb, name in zip(debs, PACKAGES):
            step("%s: control data" % name, check_control, deb, name)
            step("%s: files" % name, check_contents, deb)
        step("smirrel: desktop entry, icons, AppStream", check_desktop, program)
        step("lintian", check_lintian, debs)

        installed = [name for name in PACKAGES if status(name) != "not-installed"]
        if installed:
            failed.append("install")
            print("FAIL install: %s is installed on this machine already; the test installs "
                  "and removes it, so remove it first (apt-get remove %s)" % (
                      " and ".join(installed), " ".join(installed)))
        else:
            before = Before(debs)
            try:
                if step("apt-get install smirrel alone", install, [program]):
                    step("smirrel alone shows its window", start_program, program, False)
                    step("session files are its type, and open with it", check_session_type,
                         program, workdir)
                    if step("apt-get remove smirrel leaves nothing", remove, [program], before):
                        step("the session files' type goes with it", check_session_type_gone,
                             workdir)
                if step("apt-get install both", install, debs):
                    step("smirrel beside the tool shows its window", start_program, program,
                         True)
                    step("/usr/bin/smirrel-replay writes a frame", run_replay, workdir)
                    step("smirrel-replay(6)'s examples run", run_manual_examples, workdir)
                    step("apt-get remove both leaves nothing", remove, debs, before)
            finally:
                restore(before.packages)
    finally:
        lock.close()
        shutil.rmtree(workdir, ignore_errors=True)

    print("package: %d passed, %d failed" % (len(passed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
