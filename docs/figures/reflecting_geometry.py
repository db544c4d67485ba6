"""The reflecting-crystals drawing of the guide: a Bragg case, its reflecting planes near the
surface, the asymmetry angle α on either side of 180°, the beams leaving through the entrance
surface, and the sign of the radius of a bent analyser.

    /usr/bin/python3 docs/figures/reflecting_geometry.py docs/figures   # writes reflecting_geometry.svg

The output is the same byte for byte on every run (no date, fixed ids), so the committed file
can be checked against a fresh rendering.
"""
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Arc, FancyArrowPatch, Polygon  # noqa: E402

plt.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "bendoscope-guide", "font.size": 10})

# Drawn angles (degrees); the Bragg angle and the asymmetry are exaggerated to be visible.
ALPHA = 168.0
THETA = 30.0
THICK = 1.6
PLANES = "#5b7fa6"
DIFFRACTED = "#b03a2e"


def beam(angle):
    """Unit vector of a beam at angle (the program's α ∓ θ) from the entrance surface into the
    plate, drawn mirrored so that the incident beam runs from left to right: its cosine to the
    inward normal is sin(angle), negative for a beam that leaves through the entrance surface."""
    a = math.radians(angle)
    return -math.cos(a), -math.sin(a)


def arrow(ax, start, end, **kw):
    ax.add_patch(FancyArrowPatch(start, end, arrowstyle="-|>", mutation_scale=12, shrinkA=0, shrinkB=0, **kw))


def flat_panel(ax):
    x0, x1 = -3.2, 3.6
    ax.add_patch(Polygon([(x0, 0), (x1, 0), (x1, -THICK), (x0, -THICK)], closed=True, fc="#dfe9f5", ec="black"))
    ax.text(x0 + 0.05, 0.06, "entrance surface", ha="left", va="bottom")
    ax.text(x0 + 0.05, -THICK - 0.06, "back surface", ha="left", va="top")

    # Reflecting planes at α from the surface (the direction beam(α)), each clipped to the plate.
    P = (0.0, 0.0)
    u = beam(ALPHA)
    slope = u[1] / u[0]
    for k in range(-1, 9):
        c = 0.35 - 0.3 * k  # the plane y = c + slope x
        xs = sorted({min(max(x, x0), x1) for x in (x0, x1, -c / slope, (-THICK - c) / slope)})
        inside = [(x, c + slope * x) for x in xs if -THICK - 1e-9 <= c + slope * x <= 1e-9]
        if len(inside) >= 2:
            ax.plot([inside[0][0], inside[-1][0]], [inside[0][1], inside[-1][1]], color=PLANES, lw=0.8)
    ax.text(x1 + 0.08, -0.95, "reflecting\nplanes", color=PLANES, va="center")
    # α: from the surface (the direction beam(0), to the left here) round to the planes.
    ax.plot(
        [P[0] - 2.6 * u[0], P[0] + 2.6 * u[0]], [P[1] - 2.6 * u[1], P[1] + 2.6 * u[1]], color="black", lw=0.9, ls=":"
    )
    ax.text(P[0] - 2.65 * u[0], P[1] - 2.65 * u[1], "plane through the\npoint of entry", fontsize=8, ha="right")
    ax.add_patch(Arc(P, 1.4, 1.4, theta1=180.0, theta2=math.degrees(math.atan2(u[1], u[0])) % 360, color="black"))
    ax.text(P[0] - 0.1, -0.95, "α", ha="center", va="center", fontsize=12)

    # Incident beam in, diffracted beam out through the same surface.
    d_in = beam(ALPHA - THETA)
    start = (P[0] - 2.4 * d_in[0], P[1] - 2.4 * d_in[1])
    arrow(ax, start, P, color="black", lw=1.6)
    ax.text(start[0] - 0.05, start[1] + 0.05, "incident beam\nγ0 = sin(α − θB) > 0", ha="right", va="bottom")
    d_h = beam(ALPHA + THETA)
    arrow(ax, P, (P[0] + 2.4 * d_h[0], P[1] + 2.4 * d_h[1]), color=DIFFRACTED, lw=1.6)
    ax.text(
        P[0] + 2.45 * d_h[0],
        P[1] + 2.45 * d_h[1],
        "diffracted beam\nγh = sin(α + θB) < 0",
        color=DIFFRACTED,
        va="bottom",
    )
    # The forward beam goes on into the plate and out through the back surface: T.
    t = THICK / -d_in[1]
    arrow(ax, P, (P[0] + (t + 0.4) * d_in[0], P[1] + (t + 0.4) * d_in[1]), color="black", lw=1.0, ls="--")
    ax.text(P[0] + (t + 0.45) * d_in[0], -THICK - 0.45, "forward beam, T", va="top", ha="center", fontsize=9)

    ax.set_title("(a) a Bragg case: |α − 180°| < θB (angles not to scale)", fontsize=10, loc="left")
    ax.text(
        x0 - 0.4,
        -THICK - 1.0,
        "α = 180°: planes parallel to the surface, symmetric Bragg, b = γ0/γh = −1.\n"
        "α < 180° (drawn): steep incidence, grazing exit, |b| > 1;\n"
        "α > 180°: grazing incidence, steep exit, |b| < 1.  PyTTE's asymmetry is 180° − α.\n"
        "R = |Dh(0)|² |γh|/γ0 at the entrance surface; T = |D0(−t)|² at the back.",
        va="top",
        fontsize=9,
    )
    ax.set_xlim(-5.0, 5.0)
    ax.set_ylim(-4.4, 2.6)


def bent_panel(ax):
    R, T = 5.0, 0.45
    C = (0.0, R)  # centre of curvature, on the side of the source and the detector
    span = math.radians(28)
    angles = [-math.pi / 2 - span + 2 * span * i / 60 for i in range(61)]
    top = [(C[0] + R * math.cos(a), C[1] + R * math.sin(a)) for a in angles]
    bottom = [(C[0] + (R + T) * math.cos(a), C[1] + (R + T) * math.sin(a)) for a in reversed(angles)]
    ax.add_patch(Polygon(top + bottom, closed=True, fc="#dfe9f5", ec="black"))
    ax.plot(*C, "k+", ms=8)
    ax.text(C[0] + 0.15, C[1], "centre of curvature", va="center")
    arrow(
        ax, C, (C[0] + R * math.cos(-math.pi / 2 + 0.3), C[1] + R * math.sin(-math.pi / 2 + 0.3)), color="gray", lw=0.8
    )
    ax.text(1.7, 2.4, "radius > 0", color="gray")
    arrow(ax, (-2.0, 3.2), (-0.05, 0.02), color="black", lw=1.6)
    ax.text(-2.05, 3.25, "from the source", ha="right", va="bottom")
    arrow(ax, (0.05, 0.02), (2.0, 3.2), color=DIFFRACTED, lw=1.6)
    ax.text(2.05, 3.25, "to the detector", color=DIFFRACTED, va="bottom")
    ax.text(
        0.0,
        -1.0,
        "radius > 0: the entrance surface is concave,\nfacing its source, as a focusing analyser.",
        ha="center",
        va="top",
        fontsize=9,
    )
    ax.set_title("(b) sign of the radius", fontsize=10, loc="left")
    ax.set_xlim(-4.2, 4.2)
    ax.set_ylim(-2.2, 5.6)


def main(folder):
    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 4.6), gridspec_kw={"width_ratios": [1.35, 1]})
    for ax in (a, b):
        ax.set_aspect("equal")
        ax.axis("off")
    flat_panel(a)
    bent_panel(b)
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "reflecting_geometry.svg"), format="svg", metadata={"Date": None})


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
