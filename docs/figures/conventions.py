"""The conventions drawing of the guide: the crystal plate, its reflecting planes,
the asymmetry angle, the beams, the sign of Δθ and the sign of the radius.

    /usr/bin/python3 docs/figures/conventions.py docs/figures      # writes conventions.svg there

The output is the same byte for byte on every run (no date, fixed ids), so the
committed file can be checked against a fresh rendering.
"""
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Arc, FancyArrowPatch, Polygon  # noqa: E402

plt.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "bendoscope-guide", "font.size": 10})

# Drawn angles (degrees); the Bragg angle is exaggerated to be visible.
ALPHA = 60.0
THETA = 14.0
DTHETA = 6.0
THICK = 2.2


def direction(angle_below_surface):
    """Unit vector of a beam going into the crystal at this angle to the surface."""
    a = math.radians(angle_below_surface)
    return math.cos(a), -math.sin(a)


def arrow(ax, start, end, **kw):
    ax.add_patch(FancyArrowPatch(start, end, arrowstyle="-|>", mutation_scale=12, shrinkA=0, shrinkB=0, **kw))


def ray_to_depth(point, angle, depth):
    dx, dy = direction(angle)
    t = depth / -dy
    return point[0] + t * dx, point[1] + t * dy


def flat_panel(ax):
    x0, x1 = -1.4, 5.2
    ax.add_patch(Polygon([(x0, 0), (x1, 0), (x1, -THICK), (x0, -THICK)], closed=True, fc="#dfe9f5", ec="black"))
    ax.text(x1 - 0.05, 0.06, "entrance surface", ha="right", va="bottom")
    ax.text(x0 + 0.05, -THICK - 0.06, "exit surface", ha="left", va="top")

    # Reflecting planes, one of them through the entry point P.
    P = (0.4, 0.0)
    run = THICK / math.tan(math.radians(ALPHA))
    for k in range(-2, 7):
        xs = P[0] + 0.75 * k
        xe = xs + run
        if xs < x0 or xe > x1:
            continue
        ax.plot([xs, xe], [0, -THICK], color="#5b7fa6", lw=0.9)
    ax.text(P[0] + 0.75 * 5 + run + 0.05, -THICK + 0.25, "reflecting\nplanes", color="#5b7fa6", va="bottom")

    # Asymmetry angle: from the surface to the planes.
    xa = P[0] + 0.75 * 4
    ax.add_patch(Arc((xa, 0), 1.0, 1.0, theta1=-ALPHA, theta2=0, color="black"))
    ax.text(xa + 0.58, -0.32, "α", fontsize=12)

    # Incident beam (outside), forward beam and diffracted beam (inside and after).
    d_in = direction(ALPHA - THETA)
    start = (P[0] - 1.9 * d_in[0], P[1] - 1.9 * d_in[1])
    arrow(ax, start, P, color="black", lw=1.6)
    ax.text(start[0] + 0.05, start[1] + 0.05, "incident beam\nγ0 = sin(α − θB)", va="bottom")
    exit0 = ray_to_depth(P, ALPHA - THETA, THICK)
    arrow(ax, P, (exit0[0] + 0.5 * d_in[0], exit0[1] + 0.5 * d_in[1]), color="black", lw=1.0, ls="--")
    ax.text(exit0[0] + 0.55, exit0[1] - 0.3, "forward beam", va="top")
    d_h = direction(ALPHA + THETA)
    exith = ray_to_depth(P, ALPHA + THETA, THICK)
    arrow(ax, P, (exith[0] + 0.9 * d_h[0], exith[1] + 0.9 * d_h[1]), color="#b03a2e", lw=1.6)
    ax.text(exith[0] - 0.15, exith[1] - 0.5, "diffracted beam\nγH = sin(α + θB)", color="#b03a2e", ha="right", va="top")

    # Bragg angle on both sides of the plane through P.
    ax.add_patch(Arc(P, 1.5, 1.5, theta1=-(ALPHA + THETA), theta2=-(ALPHA - THETA), color="black", lw=0.8))
    ax.annotate(
        "θB, θB: incident and diffracted\nbeam to the planes",
        xy=(P[0] + 0.3, -0.62),
        xytext=(P[0] + 1.1, -1.35),
        fontsize=8,
        arrowprops={"arrowstyle": "-", "lw": 0.6},
        bbox={"fc": "white", "ec": "none", "pad": 1},
    )

    # Inward normal.
    arrow(ax, P, (P[0], -1.2), color="gray", lw=0.8)
    ax.text(P[0] - 0.06, -1.15, "n", color="gray", ha="right")

    # A glancing angle above θB: Δθ > 0, the ray is flatter to the surface.
    d_dev = direction(ALPHA - THETA - DTHETA)
    s_dev = (P[0] - 1.9 * d_dev[0], P[1] - 1.9 * d_dev[1])
    ax.plot([s_dev[0], P[0]], [s_dev[1], P[1]], color="#2e7d32", lw=1.0, ls=":")
    ax.text(s_dev[0] - 0.05, s_dev[1], "Δθ > 0: glancing\nangle θB + Δθ", color="#2e7d32", ha="right", va="center")

    ax.set_title("(a) asymmetry angle, beams and Δθ (angles not to scale)", fontsize=10, loc="left")
    ax.text(
        x0,
        -THICK - 1.75,
        "α = 90°: planes ⊥ surface, symmetric transmission, B = 1.   B = γ0 / γH.\n"
        "Accepted: θB < α < 180° − θB (both beams enter the entrance surface).",
        va="top",
        fontsize=9,
    )
    ax.set_xlim(-3.6, 6.6)
    ax.set_ylim(-5.0, 1.9)


def bent_panel(ax):
    R, T = 5.0, 0.6
    C = (0.0, R)  # centre of curvature, on the source side
    span = math.radians(30)
    angles = [-math.pi / 2 - span + 2 * span * i / 60 for i in range(61)]
    top = [(C[0] + R * math.cos(a), C[1] + R * math.sin(a)) for a in angles]
    bottom = [(C[0] + (R + T) * math.cos(a), C[1] + (R + T) * math.sin(a)) for a in reversed(angles)]
    ax.add_patch(Polygon(top + bottom, closed=True, fc="#dfe9f5", ec="black"))
    ax.plot(*C, "k+", ms=8)
    ax.text(C[0] + 0.15, C[1], "centre of curvature", va="center")
    arrow(
        ax,
        C,
        (C[0] + R * math.cos(-math.pi / 2 - 0.35), C[1] + R * math.sin(-math.pi / 2 - 0.35)),
        color="gray",
        lw=0.8,
    )
    ax.text(-1.35, 2.6, "radius > 0", color="gray", ha="right")
    arrow(ax, (1.6, 3.4), (0.55, 0.05), color="black", lw=1.6)
    ax.text(1.65, 3.45, "beam", va="bottom")
    ax.text(
        0.0,
        -1.05,
        "radius > 0: the entrance surface is concave.\n" "sign of BETA = sign(radius) × sign(α − 90°).",
        ha="center",
        va="top",
        fontsize=9,
    )
    ax.set_title("(b) sign of the radius", fontsize=10, loc="left")
    ax.set_xlim(-3.6, 3.6)
    ax.set_ylim(-2.2, 5.6)


def main(folder):
    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 4.6), gridspec_kw={"width_ratios": [1.45, 1]})
    for ax in (a, b):
        ax.set_aspect("equal")
        ax.axis("off")
    flat_panel(a)
    bent_panel(b)
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "conventions.svg"), format="svg", metadata={"Date": None})


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
