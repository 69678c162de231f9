#!/usr/bin/env python3
"""Writes the Kekule SMILES of a fused sheet of hexagons (a honeycomb patch drawn as a brick wall).

usage: make_hexagon_sheet.py ROWS COLUMNS > sheet.smi
Vertex (i, j) for 0 <= i <= ROWS, 0 <= j <= COLUMNS; every row is a path, and (i, j)-(i+1, j) is a bond
where i + j is even, so each brick of two rows and three columns is a hexagon (ROWS * COLUMNS / 2 of them).
COLUMNS must be odd: the double bonds pair the atoms of each row, (i, 2k)=(i, 2k+1).
sheet_1000.smi: ROWS 32, COLUMNS 63 (992 hexagons, 2,112 atoms).
"""
import sys

rows, cols = int(sys.argv[1]), int(sys.argv[2])
assert cols % 2 == 1
nid = lambda i, j: i * (cols + 1) + j
adj = {nid(i, j): [] for i in range(rows + 1) for j in range(cols + 1)}


def bond(a, b, order):
    adj[a].append((b, order))
    adj[b].append((a, order))


for i in range(rows + 1):
    for j in range(cols):
        bond(nid(i, j), nid(i, j + 1), 2 if j % 2 == 0 else 1)
    if i < rows:
        for j in range(cols + 1):
            if (i + j) % 2 == 0:
                bond(nid(i, j), nid(i + 1, j), 1)

# depth-first tree, iteratively: parent of each vertex and the order of visits
parent, order, seen = {}, [], set()
stack = [(0, None)]
while stack:
    v, p = stack.pop()
    if v in seen:
        continue
    seen.add(v)
    parent[v] = p
    order.append(v)
    for w, _ in reversed(adj[v]):
        if w not in seen:
            stack.append((w, v))
children = {v: [] for v in adj}
for v in order[1:]:
    children[parent[v]].append(v)
pos = {v: k for k, v in enumerate(order)}

free = list(range(99, 0, -1))
open_closure = {}  # (earlier, later) -> number
out = []
sym = lambda o: '=' if o == 2 else ''
digits = lambda n: str(n) if n < 10 else '%' + str(n)
# emit in visit order; a vertex's closures to earlier vertices close, to later non-tree vertices open
work = [('atom', 0, None)]
while work:
    kind, v, o = work.pop()
    if kind == 'text':
        out.append(v)
        continue
    out.append(sym(o) + 'C')
    for w, bo in adj[v]:
        if w == parent[v] or parent.get(w) == v:
            continue
        key = (min(pos[v], pos[w]), max(pos[v], pos[w]))
        if pos[w] < pos[v]:
            n = open_closure.pop(key)
            out.append(sym(bo) + digits(n))
            free.append(n)
            free.sort(reverse=True)
        else:
            n = free.pop()
            open_closure[key] = n
            out.append(digits(n))
    kids = children[v]
    bo_of = {w: bo for w, bo in adj[v]}
    # the last child continues the chain, the others are branches
    tail = []
    for k, w in enumerate(kids):
        if k < len(kids) - 1:
            tail.append(('text', '(', None))
            tail.append(('atom', w, bo_of[w]))
            tail.append(('text', ')', None))
        else:
            tail.append(('atom', w, bo_of[w]))
    work.extend(reversed(tail))
print(''.join(out))
