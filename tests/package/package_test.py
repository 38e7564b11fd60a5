#!/usr/bin/env python3
"""The Debian package as a user gets it.

    package_test.py DEB

Reads the package's control data and files, has lintian check it, then
installs it with apt, starts the installed program on an X server of its
own until its window shows, runs the installed replay tool, removes the
package with apt and checks that nothing of it is left under /usr.

Installing changes the machine, so the test holds a lock against a second
run, refuses to start where smirrel is installed already, and in every
case removes what it installed: the package and anything apt brought in
for it. Needs root, or sudo.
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

PACKAGE = "smirrel"
LOCK = os.path.join(tempfile.gettempdir(), "smirrel-package-test.lock")
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]
SUDO = [] if os.geteuid() == 0 else ["sudo"]

# What the package must hold: path, then its kind and mode.
EXPECTED = {
    "usr/games/smirrel": ("-", 0o755),
    "usr/bin/smirrel": ("l", None),
    "usr/bin/smirrel-replay": ("-", 0o755),
    "usr/share/applications/smirrel.desktop": ("-", 0o644),
    "usr/share/icons/hicolor/128x128/apps/smirrel.png": ("-", 0o644),
    "usr/share/doc/smirrel/README.md": ("-", 0o644),
    "usr/share/doc/smirrel/copyright": ("-", 0o644),
    "usr/share/doc/smirrel/changelog.gz": ("-", 0o644),
    "usr/share/man/man6/smirrel.6.gz": ("-", 0o644),
    "usr/share/man/man6/smirrel-replay.6.gz": ("-", 0o644),
    # The screensaver hack, where xscreensaver looks, and its settings.
    "usr/libexec/xscreensaver/smirrel": ("l", None),
    "usr/share/xscreensaver/config/smirrel.xml": ("-", 0o644),
}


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
    """Every path under /usr whose name holds the package's name."""
    out = run("find", "/usr", "-xdev", "-name", "*%s*" % PACKAGE, check_status=False).stdout
    return set(out.split())


class Deb:
    """The package file, unpacked into a folder of the test's own."""

    def __init__(self, path, workdir):
        self.path = path
        self.fields = self._fields()
        self.root = os.path.join(workdir, "root")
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

def check_control(deb):
    f = deb.fields
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check(f.get("Package") == PACKAGE, "Package is %r" % f.get("Package"))
    check(f.get("Architecture") == arch, "Architecture is %r, the machine's is %s" % (
        f.get("Architecture"), arch))
    check(f.get("Section") == "games", "Section is %r" % f.get("Section"))
    check(re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[^@<>\s]+>", f.get("Maintainer", "")),
          "Maintainer %r is not a name and a mail address" % f.get("Maintainer"))
    expected_name = "%s_%s_%s.deb" % (PACKAGE, f.get("Version"), arch)
    check(os.path.basename(deb.path) == expected_name,
          "the file is %s, its fields make it %s" % (os.path.basename(deb.path), expected_name))

    description = f.get("Description", "").split("\n")
    check(description[0] and len(description[0]) < 80,
          "the description's first line is empty or too long: %r" % description[0])
    check(len(description) > 1 and all(0 < len(line) < 80 for line in description[1:]),
          "the long description is missing, or has a line that is empty or too long")

    with gzip.open(os.path.join(deb.root, "usr/share/doc/smirrel/changelog.gz"), "rt") as log:
        first = log.readline()
    match = re.match(r"^%s \(([^)]+)\) " % PACKAGE, first)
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


def check_contents(deb):
    for path, (kind, mode) in EXPECTED.items():
        check(path in deb.entries, "the package lacks /%s" % path)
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

    # The desktop entry starts a command of the package and shows its icon.
    with open(os.path.join(deb.root, "usr/share/applications/smirrel.desktop")) as entry:
        keys = dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)
    command = keys.get("Exec", "").split(" ")[0]
    check("usr/bin/" + command in deb.entries,
          "the desktop entry runs %r, which is not in /usr/bin" % command)
    icons = [p for p in deb.files() if p.startswith("usr/share/icons/hicolor/")
             and os.path.splitext(os.path.basename(p))[0] == keys.get("Icon")]
    check(icons, "the desktop entry's icon %r is not in the package" % keys.get("Icon"))


def check_lintian(deb):
    # Overridden tags (dist/lintian-overrides) are neither shown nor counted.
    result = run("lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                 deb.path, check_status=False)
    report = (result.stdout + result.stderr).strip()
    if report:
        print(report)
    check(result.returncode == 0, "lintian reports errors or warnings (status %d)" %
          result.returncode)


def install(deb):
    as_root(*APT, "install", "--no-install-recommends", os.path.abspath(deb.path))
    check(status(PACKAGE) == "installed", "after apt-get install, smirrel is %s" %
          status(PACKAGE))
    version = run("dpkg-query", "-W", "-f", "${Version}", PACKAGE).stdout
    check(version == deb.fields["Version"], "installed version %s, package %s" % (
        version, deb.fields["Version"]))
    for path in deb.files():
        check(os.path.lexists("/" + path), "/%s is not on disk after installing" % path)


def start_program():
    server = XServer()
    try:
        with Program(server, "/usr/bin/smirrel") as program:
            window = program.window()
            exe = os.readlink("/proc/%d/exe" % program.process.pid)
            check(exe == "/usr/games/smirrel", "the window's process runs %s" % exe)
            print("    window %s, %d x %d, of /usr/bin/smirrel -> %s" % (
                window.id, window.width, window.height, exe))
    finally:
        server.close()


def run_replay(workdir):
    png = os.path.join(workdir, "frame.png")
    run("/usr/bin/smirrel-replay", "--png", png, os.path.join(SOURCE, "scripts/demo/burst.txt"))
    with open(png, "rb") as image:
        header = image.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n", "smirrel-replay wrote no PNG")
    size = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
    check(size == (320, 200), "smirrel-replay's frame is %d x %d" % size)


def remove(deb, before):
    as_root(*APT, "remove", PACKAGE)
    check(status(PACKAGE) == "not-installed", "after apt-get remove, smirrel is %s" %
          status(PACKAGE))
    left = [path for path in deb.entries
            if os.path.lexists("/" + path) and path not in before.paths]
    check(not left, "left behind: %s" % ", ".join("/" + p for p in sorted(left)))
    new_names = named_like_us() - before.named
    check(not new_names, "new under /usr after removing: %s" % ", ".join(sorted(new_names)))
    changed = installed_packages() ^ before.packages
    check(not changed, "installed packages differ from before: %s" % ", ".join(
        " ".join(p) for p in sorted(changed)))


class Before:
    """What the machine had before the package was installed."""

    def __init__(self, deb):
        self.packages = installed_packages()
        self.named = named_like_us()
        self.paths = {path for path in deb.entries if os.path.lexists("/" + path)}


def restore(packages_before):
    """Removes the package and what apt brought in for it, if still there:
    packages that were not installed at all before (never one that apt only
    upgraded)."""
    names_before = {name for name, _ in packages_before}
    brought = {name for name, _ in installed_packages() if name not in names_before}
    if status(PACKAGE) != "not-installed":
        brought.add(PACKAGE)
    if brought:
        print("restoring the machine: removing %s" % " ".join(sorted(brought)))
        as_root(*APT, "remove", "--purge", *sorted(brought), check_status=False)


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 2
    deb_path = sys.argv[1]
    if not os.path.isfile(deb_path):
        print("package_test.py: %s: no such file" % deb_path, file=sys.stderr)
        return 2
    missing = missing_tools()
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
        deb = Deb(deb_path, workdir)
        step("control data", check_control, deb)
        step("files", check_contents, deb)
        step("lintian", check_lintian, deb)

        if status(PACKAGE) != "not-installed":
            failed.append("install")
            print("FAIL install: smirrel is installed on this machine already; the test "
                  "installs and removes it, so remove it first (apt-get remove smirrel)")
        else:
            before = Before(deb)
            try:
                if step("apt-get install", install, deb):
                    step("/usr/bin/smirrel shows its window", start_program)
                    step("/usr/bin/smirrel-replay writes a frame", run_replay, workdir)
                    step("apt-get remove leaves nothing", remove, deb, before)
            finally:
                restore(before.packages)
    finally:
        lock.close()
        shutil.rmtree(workdir, ignore_errors=True)

    print("package: %d passed, %d failed" % (len(passed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
