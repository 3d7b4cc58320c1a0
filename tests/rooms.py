#!/usr/bin/env python3
"""The rooms of the build keep their order.

    rooms.py BUILD_DIR

Every object file of the libraries belongs to the room (CMake library) that
builds it. A file depends on another when it uses a symbol the other
defines (nm: its undefined symbols against their definitions). The check
fails on a dependency of a room on one it may not use (a lower room calling
a higher one), on any circle between rooms, on a circle between the files
of the door's two rooms, on a library that belongs to no room, and when a sysop utility (tvreset, tvmaint, tvscores, tvsetup, tvleague) links ncurses or
holds the chat (ChatMode) or the key wait (DoorReadKey).
"""

import glob
import os
import subprocess
import sys

# Each room and the rooms it may use, lowest first. README.md draws the same map.
ROOMS = {
    "platform_common": set(),
    "platform_base": {"platform_common"},
    "platform_screen": {"platform_base", "platform_common"},
    "door_base": {"platform_base", "platform_common"},
    "door": {"door_base", "platform_screen", "platform_base", "platform_common"},
    "game_data": {"door_base", "platform_base", "platform_common"},
    "game": {"game_data", "door", "door_base", "platform_screen", "platform_base", "platform_common"},
}
# The programs: they may use every room, and no room uses them.
PROGRAMS = ["tvdoor", "tvmaint", "tvscores", "tvsetup", "tvreset", "tvleague", "tvwatch"]
UTILITIES = ["tvreset", "tvmaint", "tvscores", "tvsetup", "tvleague"]
# What no utility may link: the screen library and the door's console.
FORBIDDEN_LIBRARIES = ["ncurses", "tinfo"]
FORBIDDEN_SYMBOLS = ["ChatMode", "DoorReadKey"]
# Libraries of the build outside the rooms: the tests' stand-in machine and
# the rooms' twins built on it.
OUTSIDE = {"platform_fake"} | {room + "_fake" for room in ROOMS}

DEFINED = set("TDBRGSVWu")
# What a file defines of its own: inline functions and templates from
# headers (weak) are defined in every file that uses them and tie no file to
# another.
STRONG = set("TDBRGS")
# The rooms whose files keep an order among themselves too.
FILE_ORDERED = {"door_base", "door"}


def objects(build, target):
    """The target's object files; for a library only those its archive holds
    now, so that objects of sources moved away from it do not count."""
    found = sorted(glob.glob(os.path.join(build, "CMakeFiles", target + ".dir", "**", "*.o"), recursive=True))
    archives = glob.glob(os.path.join(build, "**", "lib" + target + ".a"), recursive=True)
    if not archives:
        return found
    members = set(subprocess.run(["ar", "t", archives[0]], capture_output=True, text=True, check=True).stdout.split())
    return [obj for obj in found if os.path.basename(obj) in members]


def symbols(obj, kinds=DEFINED):
    """The symbols an object file defines and the ones it uses from elsewhere."""
    out = subprocess.run(["nm", "-P", obj], capture_output=True, text=True, check=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            used.add(name)
        elif kind in kinds:
            defined.add(name)
    return defined, used


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines() if out else list(names)


def short(build, obj):
    return os.path.relpath(obj, os.path.join(build, "CMakeFiles"))


def circles(graph):
    """The strongly connected groups of more than one room (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def check_rooms(build, failures):
    room_of, defined_by, uses = {}, {}, {}
    for target in list(ROOMS) + PROGRAMS:
        objs = objects(build, target)
        if target in ROOMS and not objs:
            failures.append(f"room {target} has no object files (not built?)")
        for obj in objs:
            room_of[obj] = "programs" if target in PROGRAMS else target
            defined, used = symbols(obj)
            uses[obj] = used
            for name in defined:
                defined_by.setdefault(name, []).append(obj)

    # The targets of the build as it is configured now (an old build tree may
    # still hold the directories of targets that are gone).
    listed = os.path.join(build, "CMakeFiles", "TargetDirectories.txt")
    current = set(open(listed).read().split()) if os.path.exists(listed) else None
    for d in glob.glob(os.path.join(build, "CMakeFiles", "*.dir")):
        if current is not None and os.path.abspath(d) not in current:
            continue
        target = os.path.basename(d)[: -len(".dir")]
        if target not in ROOMS and target not in PROGRAMS and target not in OUTSIDE and objects(build, target):
            failures.append(f"library {target} belongs to no room: add it to tests/rooms.py and README.md")

    graph = {}
    wrong = {}
    for obj, used in uses.items():
        for name in used:
            for other in defined_by.get(name, ()):
                a, b = room_of[obj], room_of[other]
                if a == b:
                    continue
                graph.setdefault(a, set()).add(b)
                allowed = a == "programs" or b in ROOMS.get(a, set())
                if not allowed:
                    wrong.setdefault((obj, other), []).append(name)
    for (obj, other), names in sorted(wrong.items()):
        shown = ", ".join(sorted(demangle(names))[:3])
        failures.append(
            f"{short(build, obj)} ({room_of[obj]}) uses {short(build, other)} ({room_of[other]}): {shown}")
    for group in circles(graph):
        failures.append("circle between rooms: " + " -> ".join(group))
    return len(uses)


def check_files(build, failures):
    """No circle between the files of one of the FILE_ORDERED rooms."""
    for room in sorted(FILE_ORDERED):
        objs = objects(build, room)
        defined_by, uses = {}, {}
        for obj in objs:
            defined, used = symbols(obj, STRONG)
            uses[obj] = used
            for name in defined:
                defined_by.setdefault(name, obj)
        graph = {}
        for obj, used in uses.items():
            for name in used:
                other = defined_by.get(name)
                if other is not None and other != obj:
                    graph.setdefault(short(build, obj), set()).add(short(build, other))
        for group in circles(graph):
            failures.append(f"circle between files of {room}: " + " -> ".join(group))


def check_utilities(build, failures):
    for program in UTILITIES:
        path = os.path.join(build, "bin", program)
        if not os.path.exists(path):
            failures.append(f"{path} is missing")
            continue
        linked = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
        for lib in FORBIDDEN_LIBRARIES:
            if lib in linked:
                failures.append(f"{program} links {lib}")
        names = subprocess.run(["nm", "-C", path], capture_output=True, text=True, check=True).stdout
        held = {line.split()[-1].split("(")[0] for line in names.splitlines() if line.split()}
        for symbol in FORBIDDEN_SYMBOLS:
            if symbol in held:
                failures.append(f"{program} holds {symbol}")


def main():
    if len(sys.argv) != 2:
        print("usage: rooms.py BUILD_DIR", file=sys.stderr)
        return 2
    build = sys.argv[1]
    failures = []
    count = check_rooms(build, failures)
    check_files(build, failures)
    check_utilities(build, failures)
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"{count} object files in {len(ROOMS)} rooms: no call into a higher room, no circle "
          f"(nor between the files of {' and '.join(sorted(FILE_ORDERED))}); "
          f"{', '.join(UTILITIES)} link neither ncurses nor the chat")
    return 0


if __name__ == "__main__":
    sys.exit(main())
