#!/usr/bin/python3
"""Finds circles between the files of src/: a file that, through its includes, comes back to
itself. The layers' libraries refuse an upward include between folders; inside a folder
nothing would, so a circle there is found here. A header and its .cpp are one file for this
(x.h and x.cpp make the unit x): a .cpp calling into a header whose .cpp calls back is a
circle even where no header includes the other.

Usage: file_circles.py SRC_DIR. Prints each circle, one unit after another; exit 1 if any."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def units_and_includes(src):
    """Maps each unit (a path under src without its extension) to the units it includes."""
    files = []
    for folder, _, names in os.walk(src):
        files += [os.path.relpath(os.path.join(folder, n), src)
                  for n in names if n.endswith(('.h', '.cpp'))]
    units = {os.path.splitext(f)[0] for f in files}
    edges = {u: set() for u in units}
    for f in files:
        unit = os.path.splitext(f)[0]
        with open(os.path.join(src, f), errors='replace') as text:
            for line in text:
                m = INCLUDE.match(line)
                if not m:
                    continue
                # Includes are written from src/; a name beside the file is taken too.
                for name in (m.group(1), os.path.join(os.path.dirname(f), m.group(1))):
                    target = os.path.splitext(os.path.normpath(name))[0]
                    if target in units:
                        if target != unit:
                            edges[unit].add(target)
                        break
    return edges


def circles(edges):
    """The strongly connected groups of more than one unit (Tarjan's, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            unit, rest = work[-1]
            step = next(rest, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(edges[step]))))
                elif step in on_stack:
                    low[unit] = min(low[unit], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return sorted(found)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = circles(units_and_includes(sys.argv[1]))
    for group in found:
        print('circle between files: ' + ' <-> '.join(group))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
