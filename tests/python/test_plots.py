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
    # The summary, its attenuation and the units are on the figure.
    assert "FWHM" in svg and "µrad" in svg and "integrated" in svg and "attenuation total" in svg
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
    svg = (tmp_path / "map.svg").read_text()
    assert "FWHM [µrad]" in svg and "attenuation total" in svg  # the title says it
    with pytest.raises(ValueError, match="one or two axes"):
        plot_scan(grid, tmp_path / "x.png", axes=["radius_m", "asymmetry_deg", "thickness_mm"])


def test_scan_plot_with_failed_settings_and_categories(crystal, tmp_path):
    table = bendoscope.scan(
        crystal, BASE, photon_energy_eV=[10000, 30000, 50000], polarization="s,p,unpolarized", points=201
    )
    plot_scan(table, tmp_path / "mixed.svg")
    text = (tmp_path / "mixed.svg").read_text()
    assert "3 of 9 settings failed" in text and "unpolarized" in text
    plot_scan(table, tmp_path / "mixed.png")
    assert drawn(tmp_path / "mixed.png")[0] == (HEIGHT, WIDTH)


def boxes_and_data(fig):
    """The legend's and the summary box's extents, and every drawn data point, in pixels."""
    from matplotlib.offsetbox import AnchoredText

    ax = fig.axes[0]
    renderer = fig.canvas.get_renderer()
    boxes = [ax.get_legend()] + [a for a in ax.artists if isinstance(a, AnchoredText)]
    points = np.concatenate([ax.transData.transform(line.get_xydata()) for line in ax.get_lines()])
    return [b.get_window_extent(renderer) for b in boxes], points[np.all(np.isfinite(points), axis=1)]


@pytest.mark.parametrize("case", ["plateau across the range", "both theories", "program's example"])
def test_legend_and_summary_cover_no_data_and_list_no_unseen_component(crystal, case):
    from bendoscope.plotting import curve_figure

    setup = bendoscope.Setup()  # the program's example: c2, c3 and c4 stay below 0.2 % of the peak
    if case == "plateau across the range":  # the top of the curve reaches both upper corners
        curves = bendoscope.curve(crystal, setup, theta_urad=np.linspace(-5, 55, 601), theory="penning-polder")
    elif case == "both theories":
        curves = list(bendoscope.curve(crystal, setup, points=801, theory="both"))
    else:
        curves = bendoscope.curve(crystal, setup, points=801, theory="penning-polder")
    fig = curve_figure(curves, crystal=crystal)
    fig.canvas.draw()
    extents, points = boxes_and_data(fig)
    assert len(extents) == 2
    for extent in extents:
        inside = (
            (points[:, 0] >= extent.x0)
            & (points[:, 0] <= extent.x1)
            & (points[:, 1] >= extent.y0)
            & (points[:, 1] <= extent.y1)
        )
        assert not inside.any(), case
    assert not extents[0].overlaps(extents[1])
    # The axis stays near the data: a box without a free corner goes beside the axes instead.
    tops = [np.nanmax(line.get_ydata()) for line in fig.axes[0].get_lines() if len(line.get_ydata()) > 2]
    assert fig.axes[0].get_ylim()[1] <= 1.15 * max(tops) * (1 + 1e-9), case
    labels = [t.get_text() for t in fig.axes[0].get_legend().get_texts()]
    assert not {"c2", "c3", "c4"} & set(labels) and "Reflectivity" in labels
    box = [a for a in fig.axes[0].artists if hasattr(a, "txt")][0].txt.get_text()
    assert "c2, c3, c4 are below 0.2 % of the peak: not drawn" in box
    assert fig._suptitle.get_text().startswith("Si(1 1 1): E = 33169 eV")


def test_a_heat_map_names_its_star_with_the_value_and_its_unit(crystal, tmp_path):
    grid = bendoscope.scan(
        crystal, BASE, radius_m="10:30:5", asymmetry_deg="40:85:5", points=201, theory="penning-polder"
    )
    for value, label in [
        ("fwhm_urad", "largest FWHM: "),
        ("integrated_urad", "largest integrated reflectivity: "),
        ("peak", "largest peak reflectivity: "),
    ]:
        plot_scan(grid, tmp_path / "map.svg", value=value)
        svg = (tmp_path / "map.svg").read_text()
        holds = grid[~grid["radius_warning"]]
        assert 0 < len(holds) < len(grid)  # the star keeps to where the theory holds, and says so
        unit = " µrad" if value.endswith("urad") else ""
        star = label.replace(": ", " where the theory holds: ")
        assert f"{star}{holds[value].max():.4g}{unit} -->" in svg, value
        assert "<!-- Si(1 1 1): photon energy 50 keV" in svg


def test_an_energy_curve_against_energy_with_its_angle_on_top(crystal):
    from bendoscope.plotting import energy_curve_figure

    e = bendoscope.curve(crystal, BASE, energy_eV=np.linspace(49900, 50200, 121), theory="takagi-taupin")
    fig = energy_curve_figure(e, crystal=crystal)
    fig.canvas.draw()
    ax = fig.axes[0]
    np.testing.assert_array_equal(ax.get_lines()[0].get_xdata(), e.energy_deviation_eV)
    # The top axis: Δθ = ΔE tan θB / E, the sign of the curve's own θ0 − θB(E) at each energy.
    top = ax.child_axes[0]
    k = np.tan(e.derived.TETAB) / 50000 * 1e6
    np.testing.assert_allclose(top.get_xlim(), np.array(ax.get_xlim()) * k, rtol=1e-9)
    np.testing.assert_allclose(e.theta_urad, e.energy_deviation_eV * k, rtol=2e-3, atol=0.02 * np.ptp(e.theta_urad))
    box = [a for a in ax.artists if hasattr(a, "txt")][0].txt.get_text()
    assert "Takagi–Taupin, attenuation total" in box and f"FWHM {e.summary().fwhm_eV:.4g} eV" in box
    assert "attenuation total" in fig._suptitle.get_text()


def test_both_polarizations_are_drawn_each_with_its_summary(crystal):
    from bendoscope.plotting import curve_figure

    curves = bendoscope.curve(crystal, BASE, theory="both", points=201, polarization="both")
    fig = curve_figure(curves, crystal=crystal)
    labels = [t.get_text() for t in fig.axes[0].get_legend().get_texts()]
    assert labels == [f"{t}: {p}" for t in ("Penning–Polder", "Takagi–Taupin") for p in ("σ", "π", "mean")]
    box = [a for a in fig.axes[0].artists if hasattr(a, "txt")][0].txt.get_text()
    assert f"π: peak {curves.pi.takagi_taupin.summary().peak:.4g}" in box
    assert "σ, π and their mean" in fig._suptitle.get_text()


@pytest.fixture(scope="module")
def design_scan(crystal):
    # Over these settings ΔE/E runs from 1.6e-4 to 6e-3: a log colour bar with one decade inside.
    return bendoscope.scan(
        crystal, BASE, radius_m="5:40:15", asymmetry_deg="40:85:10", points=201, theory="penning-polder"
    )


def test_a_design_heat_map_draws_its_contour_stars_the_best_in_the_window_and_labels_its_bar(design_scan):
    from bendoscope.plotting import scan_figure

    table = design_scan
    fig = scan_figure(
        table,
        value="relative_bandwidth",
        contour="relative_bandwidth=1e-3",
        best="integrated_urad",
        where="relative_bandwidth=0.9e-3:1.1e-3",
    )
    fig.canvas.draw()
    ax, bar = fig.axes[0], fig.axes[-1]
    # The contour: each of its points on a row of the grid lies between the two radii of that
    # row whose ΔE/E are on either side of 1e-3.
    points = np.concatenate([p.vertices for c in ax.collections if c.get_path_effects() for p in c.get_paths()])
    on_rows = 0
    for asymmetry, row in table.groupby("asymmetry_deg"):
        at = points[np.isclose(points[:, 1], asymmetry, rtol=0, atol=1e-9)]
        above = row["relative_bandwidth"].to_numpy() > 1e-3
        radius = row["radius_m"].to_numpy()
        for x in at[:, 0]:
            k = np.searchsorted(radius, x)
            assert 0 < k < len(radius) and above[k - 1] != above[k], (asymmetry, x)
        on_rows += len(at)
    assert on_rows >= 5
    # The star: the largest integral among the settings with ΔE/E in the window (where the theory holds).
    inside = table[table["relative_bandwidth"].between(0.9e-3, 1.1e-3) & ~table["radius_warning"]]
    best = inside.loc[inside["integrated_urad"].idxmax()]
    [star] = [line for line in ax.get_lines() if line.get_marker() == "*"]
    assert (star.get_xdata()[0], star.get_ydata()[0]) == (best.radius_m, best.asymmetry_deg)
    assert star.get_label() == (
        f"largest integrated reflectivity where the theory holds: {best.integrated_urad:.4g} "
        "µrad\nwith relative bandwidth ΔE/E in 0.0009 … 0.0011"
    )
    assert "relative bandwidth ΔE/E = 0.001" in [t.get_text() for t in ax.get_legend().get_texts()]
    low, high = sorted(bar.get_ylim())
    labels = [t.get_text() for t, v in zip(bar.get_yticklabels(), bar.get_yticks()) if low <= v <= high]
    assert len([t for t in labels if t]) > 1, labels


@pytest.mark.parametrize(
    "marks, legend",
    [
        (dict(contour=("relative_bandwidth", 0.1)), "relative bandwidth ΔE/E = 0.1: not reached (0.00016 … 0.006123)"),
        (dict(where=("relative_bandwidth", 0.5, 0.6)), "no setting\nwith relative bandwidth ΔE/E in 0.5 … 0.6"),
    ],
)
def test_a_mark_that_finds_nothing_says_so(design_scan, marks, legend):
    from bendoscope.plotting import scan_figure

    fig = scan_figure(design_scan, value="integrated_urad", **marks)
    assert legend in [t.get_text() for t in fig.axes[0].get_legend().get_texts()]
    assert not [c for c in fig.axes[0].collections if c.get_path_effects()]


def test_titles_name_a_crystals_plate_instead_of_the_poisson_ratio(crystal, tmp_path, monkeypatch):
    from bendoscope import plotting, scan_figures

    plate = bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held")
    named = "Si plate (1 1 1) bent about [1 -1 0], held"
    tt = bendoscope.curve(crystal, BASE, plate=plate, points=101)
    assert f"t = 1 mm, {named}, polarization s" in plotting.curve_figure(tt)._suptitle.get_text()
    both = bendoscope.curve(crystal, BASE, plate=plate, points=101, theory="both")
    title = plotting.curve_figure(list(both))._suptitle.get_text()
    assert f"Poisson 0.224 (Penning-Polder), {named} (Takagi-Taupin)" in title
    figures = []
    monkeypatch.setattr(scan_figures, "_save", lambda fig, path: figures.append(fig))
    grid = bendoscope.scan(crystal, BASE, radius_m="5:10:2", asymmetry_deg="50,60", points=51, plate=plate)
    plot_scan(grid, tmp_path / "map.png")
    title = figures[0]._suptitle.get_text()
    assert named in title and "Poisson" not in title
