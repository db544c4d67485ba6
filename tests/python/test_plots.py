"""Plot files: produced, of the expected size, with something drawn on them."""
import matplotlib

matplotlib.use("Agg")

import numpy as np
import pytest
from matplotlib import image

import bendoscope
from bendoscope.plotting import FIGURE_DPI, FIGURE_SIZE, plot_curves, plot_scan
from study_support import EXAMPLE_CRYSTAL

BASE = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)
WIDTH, HEIGHT = int(FIGURE_SIZE[0] * FIGURE_DPI), int(FIGURE_SIZE[1] * FIGURE_DPI)


def drawn(path):
    """The PNG's pixels: its shape, the share that is not white, and its distinct colours."""
    pixels = image.imread(str(path))[..., :3]
    ink = np.any(pixels < 0.95, axis=-1)
    colours = np.unique((pixels.reshape(-1, 3) * 255).astype(np.uint8), axis=0)
    return pixels.shape[:2], ink.mean(), len(colours)


@pytest.fixture(scope="module")
def crystal():
    return bendoscope.Crystal(str(EXAMPLE_CRYSTAL))


@pytest.fixture(scope="module")
def one_curve(crystal):
    return bendoscope.curve(crystal, BASE, points=801)


def test_curve_plot_in_each_format(one_curve, tmp_path):
    for name in ("c.png", "c.pdf", "c.svg"):
        plot_curves(one_curve, tmp_path / name)
    shape, ink, _ = drawn(tmp_path / "c.png")
    assert shape == (HEIGHT, WIDTH)
    assert 0.03 < ink < 0.6
    assert (tmp_path / "c.pdf").read_bytes()[:5] == b"%PDF-"
    svg = (tmp_path / "c.svg").read_text()
    # The summary and the units are on the figure.
    assert "FWHM" in svg and "µrad" in svg and "integrated" in svg
    with pytest.raises(ValueError, match=".png, .pdf or .svg"):
        plot_curves(one_curve, tmp_path / "c.jpg")


def test_empty_axes_draw_less_than_a_curve(one_curve, tmp_path):
    # A curve of zeros still gets axes and labels, but far less ink than a real curve:
    # the ink measure sees the curve itself.
    plot_curves(one_curve, tmp_path / "real.png")
    flat = bendoscope.curve(bendoscope.Crystal(str(EXAMPLE_CRYSTAL)), BASE, theta_urad=[1e6, 1e6 + 1])
    plot_curves(flat, tmp_path / "flat.png", components=False)
    assert drawn(tmp_path / "real.png")[1] > drawn(tmp_path / "flat.png")[1] + 0.005


def test_scan_plots(crystal, tmp_path):
    lines = bendoscope.scan(crystal, BASE, radius_m="1:30:15", points=301)
    plot_scan(lines, tmp_path / "lines.png")
    shape, ink, _ = drawn(tmp_path / "lines.png")
    assert shape == (HEIGHT, WIDTH) and ink > 0.03

    grid = bendoscope.scan(crystal, BASE, radius_m="1:30:15", asymmetry_deg="40:85:10", points=301)
    plot_scan(grid, tmp_path / "map.png", value="integrated_urad")
    shape, ink, colours = drawn(tmp_path / "map.png")
    assert shape == (HEIGHT, WIDTH)
    assert ink > 0.3  # the heat map fills most of the figure
    assert colours > 100  # a colour scale, not a few flat patches
    plot_scan(grid, tmp_path / "map.svg")
    assert "FWHM [µrad]" in (tmp_path / "map.svg").read_text()
    with pytest.raises(ValueError, match="one or two axes"):
        plot_scan(grid, tmp_path / "x.png", axes=["radius_m", "asymmetry_deg", "thickness_mm"])


def test_scan_plot_with_failed_settings_and_categories(crystal, tmp_path):
    table = bendoscope.scan(crystal, BASE, photon_energy_eV=[10000, 30000, 50000], polarization="s,p,unpolarized",
                            points=201)
    plot_scan(table, tmp_path / "mixed.svg")
    text = (tmp_path / "mixed.svg").read_text()
    assert "3 of 9 settings failed" in text and "unpolarized" in text
    plot_scan(table, tmp_path / "mixed.png")
    assert drawn(tmp_path / "mixed.png")[0] == (HEIGHT, WIDTH)

