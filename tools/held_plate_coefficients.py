"""The held plate's depth-gradient coefficients, evaluated apart from the library: the cubic
compliance turned as a full fourth-rank tensor and the plane-stress equations of a plate held to
a toroid solved as a general 3×3 system (numpy). tests/takagi_taupin/plate_deformation_test.cpp
holds what this prints. Run: /usr/bin/python3 tools/held_plate_coefficients.py
"""

import numpy as np

VOIGT = {(0, 0): 0, (1, 1): 1, (2, 2): 2, (1, 2): 3, (2, 1): 3, (0, 2): 4, (2, 0): 4, (0, 1): 5, (1, 0): 5}


def cubic_compliance(c11, c12, c44):
    d = (c11 - c12) * (c11 + 2 * c12)
    s = np.zeros((6, 6))
    s[:3, :3] = -c12 / d
    np.fill_diagonal(s[:3, :3], (c11 + c12) / d)
    s[3:, 3:] = np.eye(3) / c44
    return s


def factor(i, j, k, m):
    return (2 - (i == j)) * (2 - (k == m))


def rotated(s, q):
    t = np.zeros((3, 3, 3, 3))
    for (i, j), a in VOIGT.items():
        for (k, m), b in VOIGT.items():
            t[i, j, k, m] = s[a, b] / factor(i, j, k, m)
    t = np.einsum("ip,jq,kr,ls,pqrs->ijkl", q, q, q, q, t)
    out = np.zeros((6, 6))
    for (i, j), a in VOIGT.items():
        for (k, m), b in VOIGT.items():
            out[a, b] = factor(i, j, k, m) * t[i, j, k, m]
    return out


def lab_axes(h, u, alpha_deg):
    h = np.array(h, float) / np.linalg.norm(h)
    y = np.array(u, float) / np.linalg.norm(u)
    e = np.cross(h, y)
    a = np.radians(alpha_deg)
    return np.array([np.sin(a) * h + np.cos(a) * e, y, -np.cos(a) * h + np.sin(a) * e])


def held(lab, inverse_r1, inverse_r2):
    """(shear, normal) of a plate held to the toroid: ε_xx = −z'/R1, ε_yy = −z'/R2, γ_xy = 0."""
    m = lab[np.ix_([0, 1, 5], [0, 1, 5])]
    a = np.linalg.solve(m, [-inverse_r1, -inverse_r2, 0.0])
    return lab[4, [0, 1, 5]] @ a, lab[2, [0, 1, 5]] @ a


CUTS = [
    ((1, 1, 1), (1, -1, 0), 90),
    ((1, 1, 1), (1, -1, 0), 80),
    ((1, 1, 1), (1, -1, 0), 65),
    ((1, 1, 1), (1, -1, 0), 115),
    ((1, 1, 1), (1, 1, -2), 80),
    ((3, 1, 1), (0, 1, -1), 80),
    ((4, 0, 0), (0, 1, 1), 80),
]

if __name__ == "__main__":
    silicon = cubic_compliance(165.78, 63.94, 79.62)
    print("held to a cylinder, R1 = 1 m: normal, shear, free plate's shear")
    for h, u, alpha in CUTS:
        lab = rotated(silicon, lab_axes(h, u, alpha))
        shear, normal = held(lab, 1.0, 0.0)
        print(h, u, alpha, "%.12f %.12f %.12f" % (normal, shear, -lab[0, 4] / lab[0, 0]))
    lab = rotated(silicon, lab_axes((2, 2, 0), (1, -1, 1), 100))
    print("Si 220 about [1 -1 1], alpha 100 deg, R1 5 m, R2 2 m: shear %.12e normal %.12e" % held(lab, 1 / 5, 1 / 2))
