#!/usr/bin/env python3
"""The replay tool's wall time against its CPU time and the plain loop.

For each long session in bench/ (moves.txt: a pointer move every two frames;
quiet.txt: mostly idle) it runs the tool several times and gives the median
wall time, the median CPU time (user and system, all its threads) and the
plain single-threaded loop of the same rules (bench/model_bench, a Google
Benchmark) beside it. Then the start of a short run: `--png` on a
three-line script, the median wall time and peak memory of 20 runs, and
one clip. With --against OTHER, the other build's tool runs alternately with
this one, one run each, so both see the same machine.

Usage: bench/replay_wall.py [--runs N] [--against OTHER-REPLAY] [REPLAY]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build", "release")
SESSIONS = ["moves.txt", "quiet.txt"]
THREE_LINES = "move 100 100\ndown 100 100\nframes 10\n"


def run(argv, cwd):
    """Wall seconds, CPU seconds and peak memory in KB of one run. The CPU
    time and the memory are /usr/bin/time's (a child of this process would
    count this process's own memory as its peak), the wall time is taken
    here, to the millisecond, with /usr/bin/time's own start in it."""
    with tempfile.NamedTemporaryFile("r") as figures:
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-o", figures.name, "-f", "%U %S %M"] + argv,
                              cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit("replay_wall.py: %s failed (%d): %s" % (
                " ".join(argv), done.returncode, done.stderr.decode(errors="replace")))
        wall = time.monotonic() - start
        user, system, rss = figures.read().split()[-3:]
    return wall, float(user) + float(system), int(rss)


def medians(results):
    return [statistics.median(r[i] for r in results) for i in range(3)]


def side_by_side(tools, argv, runs, cwd):
    """The medians of `runs` runs of each tool, taken in turn."""
    results = {tool: [] for tool in tools}
    for _ in range(runs):
        for tool in tools:
            results[tool].append(run([tool] + argv, cwd))
    return {tool: medians(results[tool]) for tool in tools}


def model_seconds(runs):
    bench = os.path.join(BUILD, "bench", "model_bench")
    if not os.access(bench, os.X_OK):
        return {}
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % runs,
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    seconds = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            session = entry["run_name"].split("/")[1] + ".txt"
            seconds[session] = entry["real_time"] / 1000.0  # reported in ms
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("replay", nargs="?",
                        default=os.path.join(BUILD, "tools", "replay", "smirrel-replay"))
    parser.add_argument("--against", help="another build's smirrel-replay, run alternately")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    tools = [os.path.abspath(args.replay)]
    if args.against:
        tools.append(os.path.abspath(args.against))
    names = {tools[0]: "this"}
    if len(tools) > 1:
        names[tools[1]] = "other"
    for tool in tools:
        print("%-5s %s" % (names[tool], tool))

    model = model_seconds(max(3, args.runs // 3))
    with tempfile.TemporaryDirectory() as work:
        for session in SESSIONS:
            path = os.path.join(HERE, session)
            figures = side_by_side(tools, [path], args.runs, work)
            loop = model.get(session)
            for tool in tools:
                wall, cpu, _ = figures[tool]
                line = "%-9s %-5s wall %.3f s, CPU %.3f s (wall/CPU %.2f)" % (
                    session, names[tool], wall, cpu, wall / cpu)
                if loop:
                    line += ", plain loop %.3f s: %.2f times" % (loop, loop / wall)
                print(line)

        with open(os.path.join(work, "three.txt"), "w") as script:
            script.write(THREE_LINES)
        figures = side_by_side(tools, ["--png", "x.png", "three.txt"], 20, work)
        for tool in tools:
            wall, _, rss = figures[tool]
            print("--png, three lines, %-5s median of 20: %.1f ms, peak %.1f MB" % (
                names[tool], wall * 1000, rss / 1024))

        clip = ["--video", "x.mp4", os.path.join(HERE, "busy.txt")]
        figures = side_by_side(tools, clip, 3, work)
        for tool in tools:
            wall, cpu, rss = figures[tool]
            print("--video .mp4 busy.txt  %-5s median of 3: wall %.3f s, CPU %.3f s, peak %.1f MB"
                  % (names[tool], wall, cpu, rss / 1024))


if __name__ == "__main__":
    main()
