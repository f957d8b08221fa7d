#!/usr/bin/env python3
"""Reports cycles between the units of a folder: a unit is a header and its source files
(Forms.h with Forms.cpp and FormFrame.cpp), and unit A depends on unit B when a file of A
includes B's header by a quoted or <folder/...> include. Exits 1 when any cycle is found."""
import pathlib
import re
import sys

folder = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s*["<](?:%s/)?([A-Za-z0-9_]+)\.h[">]' % re.escape(folder.name))
headers = {p.stem for p in folder.iterdir() if p.suffix == ".h"}
files = [p for p in folder.iterdir() if p.suffix in (".h", ".cpp")]


def included(path):
    for line in path.read_text(encoding="utf-8").splitlines():
        m = include.match(line)
        if m and m.group(1) in headers:
            yield m.group(1)


# A source file with no header of its own (FormFrame.cpp) is part of the unit whose header it
# includes first (Forms.h).
def unit_of(path):
    if path.stem in headers:
        return path.stem
    return next(included(path), path.stem)


units = {unit_of(p) for p in files}
edges = {u: set() for u in units}
for path in files:
    unit = unit_of(path)
    for header in included(path):
        if header != unit:
            edges[unit].add(header)

# Tarjan's strongly connected components: any component of more than one unit is a cycle.
index, low, stack, on_stack, cycles = {}, {}, [], set(), []
def visit(u):
    index[u] = low[u] = len(index)
    stack.append(u)
    on_stack.add(u)
    for v in sorted(edges[u]):
        if v not in index:
            visit(v)
            low[u] = min(low[u], low[v])
        elif v in on_stack:
            low[u] = min(low[u], index[v])
    if low[u] == index[u]:
        component = []
        while True:
            v = stack.pop()
            on_stack.discard(v)
            component.append(v)
            if v == u:
                break
        if len(component) > 1:
            cycles.append(sorted(component))

sys.setrecursionlimit(10000)
for u in sorted(units):
    if u not in index:
        visit(u)
for c in cycles:
    inner = ", ".join(f"{a} -> {b}" for a in c for b in sorted(edges[a]) if b in c)
    print(f"{folder}: units that include each other: {' , '.join(c)} ({inner})")
sys.exit(1 if cycles else 0)
