#!/usr/bin/env python3
"""Lists or runs the shell commands of the docs' ```sh blocks, as a newcomer would type them.

tools/doccommands.py FILE.md...            lists each block, numbered
tools/doccommands.py --run N,M FILE.md... runs blocks N, M (as listed) with bash -e from the
                                           repository folder (or --in DIR, such as a fresh
                                           clone), stopping at the first that fails
"""
import argparse
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def blocks(paths):
    found = []
    for path in paths:
        lines = pathlib.Path(path).read_text(encoding="utf-8").splitlines()
        inside, start, body = False, 0, []
        for number, line in enumerate(lines, 1):
            if not inside and line.strip() == "```sh":
                inside, start, body = True, number, []
            elif inside and line.strip() == "```":
                found.append((f"{path}:{start}", "\n".join(body) + "\n"))
                inside = False
            elif inside:
                body.append(line)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", type=lambda text: [int(n) for n in text.split(",")], default=None)
    parser.add_argument("--in", dest="where", default=str(ROOT))
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    found = blocks(args.files)
    if args.run is None:
        for index, (where, text) in enumerate(found, 1):
            print(f"[{index}] {where}\n{text}")
        return 0
    for index in args.run:
        where, text = found[index - 1]
        print(f"[{index}] {where}\n{text}", flush=True)
        status = subprocess.run(["bash", "-e", "-c", text], cwd=args.where).returncode
        print(f"[{index}] exit {status}", flush=True)
        if status != 0:
            return status
    return 0


if __name__ == "__main__":
    sys.exit(main())
