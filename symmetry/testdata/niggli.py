"""Independent reference for the lattice tests: Niggli-reduced primitive cell and metric
crystal system of cells given one per line as  a b c alpha beta gamma letter  on standard
input (letter P A B C I F R; R is the obverse centring of a hexagonal-setting cell).
Prints per line:  a b c alpha beta gamma code letter  where code is the crystal-system code
(Tric Mon Orth Rhom Tet Hex Cub, blanks as '_') and letter the lattice centring."""
import sys

import numpy as np
import spglib

CENTRING = {
    "P": [],
    "A": [(0, 0.5, 0.5)],
    "B": [(0.5, 0, 0.5)],
    "C": [(0.5, 0.5, 0)],
    "I": [(0.5, 0.5, 0.5)],
    "F": [(0, 0.5, 0.5), (0.5, 0, 0.5), (0.5, 0.5, 0)],
    "R": [(2 / 3, 1 / 3, 1 / 3), (1 / 3, 2 / 3, 2 / 3)],
}


def lattice(a, b, c, al, be, ga):
    al, be, ga = np.radians([al, be, ga])
    cx = c * np.cos(be)
    cy = c * (np.cos(al) - np.cos(be) * np.cos(ga)) / np.sin(ga)
    return np.array([[a, 0, 0], [b * np.cos(ga), b * np.sin(ga), 0], [cx, cy, np.sqrt(c * c - cx * cx - cy * cy)]])


def parameters(lat):
    lengths = np.linalg.norm(lat, axis=1)
    def angle(i, j):
        return np.degrees(np.arccos(np.dot(lat[i], lat[j]) / (lengths[i] * lengths[j])))
    return list(lengths) + [angle(1, 2), angle(0, 2), angle(0, 1)]


def system(number, symbol):
    if number <= 2:
        return "Tric"
    if number <= 15:
        return "Mon_"
    if number <= 74:
        return "Orth"
    if number <= 142:
        return "Tet_"
    if number <= 167:
        return "Rhom" if symbol.startswith("R") else "Hex_"
    if number <= 194:
        return "Hex_"
    return "Cub_"


for line in sys.stdin:
    words = line.split()
    if len(words) < 7:
        continue
    cell = [float(x) for x in words[:6]]
    points = [(0, 0, 0)] + CENTRING[words[6]]
    structure = (lattice(*cell), points, [1] * len(points))
    prim = spglib.standardize_cell(structure, to_primitive=True, no_idealize=True, symprec=1e-4)
    reduced = spglib.niggli_reduce(prim[0], eps=1e-5)
    data = spglib.get_symmetry_dataset(structure, symprec=1e-4)
    symbol = data["international"] if isinstance(data, dict) else data.international
    number = data["number"] if isinstance(data, dict) else data.number
    print(" ".join("%.5f" % v for v in parameters(reduced)), system(number, symbol), symbol[0])
