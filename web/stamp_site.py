#!/usr/bin/env python3
"""Names a build of the site and tells its service worker what it holds.

Usage: stamp_site.py DIRECTORY [--add FILE...] [--built NAME...] [--later NAME...]

Copies each FILE into DIRECTORY (and, given the files that the build wrote
there itself, the NAMEs of --built, removes every other file, left by an
earlier build), then names the build by a hash of every
file there and writes the name into index.html and the manifest (the page
asks for each file as FILE?v=NAME, so it gets those of its own build) and the name with each
file's SHA-256 into sw.js, with the files (NAME, of those in DIRECTORY) that
the page fetches only once it runs. The page registers its worker as
sw.js?v=NAME; a page that finds another name in the host's sw.js registers
that one, whose worker fetches the new build's files, checks them against
these hashes and keeps them only when all of them match.
"""
import argparse
import hashlib
import json
import pathlib
import re
import shutil
import sys

# What the stamp replaces; unstamped pages carry the name "dev".
BUILD_IN_PAGE = re.compile(r'(\?v=|<meta name="smirrel-build" content=")[0-9a-z]*')
BUILD_IN_WORKER = re.compile(r"^const kBuildName = .*;\nconst kBuild = .*;$", re.MULTILINE)


def fail(message):
    sys.exit(f"stamp_site.py: {message}")


def read_text(path):
    try:
        return path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as error:
        fail(f"{path}: {error}")


def site_files(directory):
    """The site's files, as paths relative to it, the worker itself left out."""
    return sorted(path.relative_to(directory).as_posix() for path in directory.rglob("*")
                  if path.is_file() and path.name != "sw.js" and not path.name.startswith("."))


# The files that name the build.
STAMPED = ["index.html", "manifest.webmanifest"]


def stamp(directory, later):
    pages = {name: read_text(directory / name) for name in STAMPED}
    worker_path = directory / "sw.js"
    worker = read_text(worker_path)
    for name, page in pages.items():
        if not BUILD_IN_PAGE.search(page):
            fail(f"{directory / name}: no ?v= or smirrel-build meta to stamp")
    if not BUILD_IN_WORKER.search(worker):
        fail(f"{worker_path}: no lines 'const kBuildName = ...;' and 'const kBuild = ...;' "
             "to stamp")

    if later is None:
        stamped = BUILD_IN_WORKER.search(worker).group(0).split("const kBuild = ")[1][:-1]
        later = json.loads(stamped).get("later", [])

    # The name covers every file's content, the worker's too, less the
    # stamps themselves.
    files = site_files(directory)
    unstamped = {name: BUILD_IN_PAGE.sub(r"\1", page).encode() for name, page in pages.items()}
    unstamped["sw.js"] = BUILD_IN_WORKER.sub("", worker).encode()
    name_hash = hashlib.sha256()
    for file in files + ["sw.js"]:
        content = unstamped.get(file) or (directory / file).read_bytes()
        name_hash.update(f"{file}\0{hashlib.sha256(content).hexdigest()}\0".encode())
    name = name_hash.hexdigest()[:16]

    for file, page in pages.items():
        (directory / file).write_text(BUILD_IN_PAGE.sub(lambda match: match.group(1) + name, page),
                                      encoding="utf-8")
    hashes = {file: hashlib.sha256((directory / file).read_bytes()).hexdigest() for file in files}
    unknown = sorted(set(later) - set(files))
    if unknown:
        fail(f"--later {' '.join(unknown)}: not in {directory}")
    build = json.dumps({"files": hashes, "later": sorted(later)}, sort_keys=True)
    worker = BUILD_IN_WORKER.sub(
        lambda _: f"const kBuildName = {json.dumps(name)};\nconst kBuild = {build};", worker)
    # The worker last: a browser that sees it new finds every file in place.
    worker_path.write_text(worker, encoding="utf-8")
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("directory", type=pathlib.Path)
    parser.add_argument("--add", nargs="+", default=[], type=pathlib.Path, metavar="FILE")
    parser.add_argument("--built", nargs="+", metavar="NAME")
    parser.add_argument("--later", nargs="+", metavar="NAME",
                        help="as the worker says already, if not given")
    options = parser.parse_args()
    directory = options.directory
    directory.mkdir(parents=True, exist_ok=True)
    for file in options.add:
        try:
            shutil.copyfile(file, directory / file.name)
        except OSError as error:
            fail(f"{file}: {error}")
    if options.built is not None:
        wanted = set(options.built) | {file.name for file in options.add}
        for stale in set(site_files(directory)) - wanted:
            (directory / stale).unlink()
    print(f"{directory}: build {stamp(directory, options.later)}")


if __name__ == "__main__":
    main()
