"""Scans: the table against direct curve() calls, failures as rows, grid order, a cluster."""
import math

import distributed
import pandas as pd
import pytest

import bendoscope
from bendoscope.scans import scan_settings
from study_support import EXAMPLE_CRYSTAL

BASE = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)
SUMMARY = ["peak", "peak_theta_urad", "fwhm_urad", "integrated_urad", "centroid_urad", "bandwidth_eV"]


@pytest.fixture(scope="module")
def crystal():
    return bendoscope.Crystal(str(EXAMPLE_CRYSTAL))


def test_rows_are_direct_curve_summaries(crystal):
    table = bendoscope.scan(
        crystal,
        BASE,
        radius_m=[2, 5, 50],
        asymmetry_deg="40:80:3",
        polarization=["s", "unpolarized"],
        points=501,
        theory="penning-polder",
    )
    assert table.attrs["axes"] == ["radius_m", "asymmetry_deg", "polarization"]
    assert len(table) == 18 and table["error"].isna().all() and table.attrs["complete"]
    # First axis slowest, last fastest.
    assert list(table["radius_m"][:6]) == [2.0] * 6
    assert list(table["asymmetry_deg"][:6]) == [40.0, 40.0, 60.0, 60.0, 80.0, 80.0]
    assert list(table["polarization"][:2]) == ["s", "unpolarized"]
    for _, row in table.iterrows():
        setup = BASE.replace(radius_m=row.radius_m, asymmetry_deg=row.asymmetry_deg, polarization=row.polarization)
        c = bendoscope.curve(crystal, setup, points=501, theory="penning-polder")
        s = c.summary()
        assert [row[k] for k in SUMMARY] == [getattr(s, k) for k in SUMMARY]
        d = c.derived
        assert (row.B, row.BETA, row.FRACT, row.RMIN) == (d.B, d.BETA, d.FRACT, d.RMIN)
        assert row.radius_warning == s.radius_below_rmin and row.not_closed == s.not_closed


def test_failing_settings_are_rows_with_their_message(crystal):
    # 10 keV is below the crystal's energy grid; -60 deg gives both direction cosines negative.
    table = bendoscope.scan(crystal, BASE, photon_energy_eV=[10000, 50000], asymmetry_deg=[-60, 60], points=201)
    assert len(table) == 4
    errors = list(table["error"])
    assert errors[3] is None and math.isfinite(table["fwhm_urad"][3])
    for i in range(3):
        assert errors[i], i
        assert math.isnan(table["fwhm_urad"][i])
    with pytest.raises(bendoscope.Error) as energy:
        bendoscope.derive(crystal, BASE.replace(photon_energy_eV=10000))
    assert errors[0] == errors[1] == str(energy.value)
    with pytest.raises(bendoscope.Error) as geometry:
        bendoscope.derive(crystal, BASE.replace(asymmetry_deg=-60))
    assert errors[2] == str(geometry.value)


def test_both_theories_interleave_and_match_their_curves(crystal):
    # A Poisson ratio of 0.6 is refused for both theories: both its rows fail, the others stand.
    table = bendoscope.scan(crystal, BASE, radius_m=[3, 20], poisson_ratio=[0.3, 0.6], theory="both", points=201)
    assert list(table["theory"]) == ["penning-polder", "takagi-taupin"] * 4
    assert list(table["poisson_ratio"][:4]) == [0.3, 0.3, 0.6, 0.6]
    for _, row in table.iterrows():
        setup = BASE.replace(radius_m=row.radius_m, poisson_ratio=row.poisson_ratio)
        if row.poisson_ratio == 0.6:
            assert row.error == "poisson_ratio = 0.6: must lie in (-1, 0.5]" and math.isnan(row.peak)
            continue
        s = bendoscope.curve(crystal, setup, points=201, theory=row.theory).summary()
        assert row.error is None and [row[k] for k in SUMMARY] == [getattr(s, k) for k in SUMMARY]
        assert row.warnings == "; ".join(s.warnings) and row.nan_count == s.nan_count


def test_takagi_taupin_plate_options_reach_every_row(crystal):
    # A coarse tolerance moves the figures a little: equality shows it reached the solver too.
    options = [dict(anticlastic="suppressed"), dict(anticlastic="free", tolerance=1e-3)]
    tables = [
        bendoscope.scan(crystal, BASE, radius_m=[3, 20], theory="takagi-taupin", points=101, **kw) for kw in options
    ]
    for kw, table in zip(options, tables):
        assert table["error"].isna().all() and table.attrs["anticlastic"] == kw["anticlastic"]
        for _, row in table.iterrows():
            s = bendoscope.curve(
                crystal, BASE.replace(radius_m=row.radius_m), points=101, theory="takagi-taupin", **kw
            ).summary()
            assert [row[k] for k in SUMMARY] == [getattr(s, k) for k in SUMMARY], kw
    free = bendoscope.scan(crystal, BASE, radius_m=[3, 20], theory="takagi-taupin", points=101)
    assert (tables[0]["fwhm_urad"] != free["fwhm_urad"]).all()
    assert (tables[1]["fwhm_urad"] != free["fwhm_urad"]).all()


def test_the_band_in_energy_matches_the_energy_curve_of_the_setting(crystal):
    # A plate whose band (ΔE/E 7e-4, 35 eV at 50 keV, far from any edge of Si) is narrow
    # enough that χ0, χh and tan θB stay the same across it: there the angle curve mapped by
    # ΔE/E = Δθ / tan θB is the energy curve. (A 3 mm plate bent to 1 m spreads over
    # ΔE/E 0.09; its energy curve's FWHM is then 5 % wider than the mapped one.)
    setup = BASE.replace(radius_m=20, thickness_mm=0.5)
    table = bendoscope.scan(crystal, setup, radius_m=[20], theory="both", points=801)
    energy = bendoscope.curve(crystal, setup, energy_eV="auto", theory="both", points=801)
    for (_, row), curve in zip(table.iterrows(), energy):
        e = curve.summary()
        assert row.theory == curve.theory and 5e-4 < row.relative_bandwidth < 1e-3
        # Measured 0.04–0.06 % apart in FWHM, 0.06–0.22 % in the integral.
        assert row.fwhm_eV == pytest.approx(e.fwhm_eV, rel=5e-3), row.theory
        assert row.integrated_eV == pytest.approx(e.integrated_eV, rel=5e-3), row.theory
        assert row.relative_bandwidth == pytest.approx(e.relative_bandwidth, rel=5e-3), row.theory
        assert row.fwhm_eV == row.bandwidth_eV


def test_threads_do_not_change_the_table(crystal):
    one = bendoscope.scan(crystal, BASE, radius_m="1:40:40", points=301, threads=1)
    many = bendoscope.scan(crystal, BASE, radius_m="1:40:40", points=301, threads=7)
    pd.testing.assert_frame_equal(one, many)


def test_axis_names_units_and_refusals(crystal):
    table = bendoscope.scan(str(EXAMPLE_CRYSTAL), BASE, energy="30keV:50keV:3", thickness="500um,1mm", points=101)
    assert list(table.columns[:2]) == ["photon_energy_eV", "thickness_mm"]
    assert list(table["photon_energy_eV"]) == [30000.0, 30000.0, 40000.0, 40000.0, 50000.0, 50000.0]
    assert list(table["thickness_mm"][:2]) == [0.5, 1.0]
    with pytest.raises(ValueError, match="not a scan axis"):
        scan_settings(BASE, colour=[1, 2])
    with pytest.raises(ValueError, match="given twice"):
        scan_settings(BASE, radius=[1], radius_m=[2])
    with pytest.raises(ValueError, match="theory"):
        bendoscope.scan(crystal, BASE, radius_m=[1], theory="kinematic")
    with pytest.raises(ValueError, match="anticlastic 'saddle'"):
        bendoscope.scan(crystal, BASE, radius_m=[1], anticlastic="saddle")
    with pytest.raises(ValueError, match="tolerance"):
        bendoscope.scan(crystal, BASE, radius_m=[1], theory="takagi-taupin", tolerance=0)


def test_cluster_of_two_workers_gives_the_same_table(crystal):
    local = bendoscope.scan(
        crystal, BASE, radius_m="1:30:30", asymmetry_deg="40:85:4", photon_energy_eV=[10000, 50000], points=301
    )
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        remote = bendoscope.scan(
            str(EXAMPLE_CRYSTAL),
            BASE,
            radius_m="1:30:30",
            asymmetry_deg="40:85:4",
            photon_energy_eV=[10000, 50000],
            points=301,
            client=client,
            chunk_size=17,
        )
        workers = client.run(lambda: __import__("os").getpid())
        # The plate and its options travel with each chunk, and so do the plate's axes.
        plate = dict(
            theory="takagi-taupin",
            tolerance=1e-3,
            points=101,
            rotation=[0, 60],
            plate=bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held"),
        )
        remote_tt = bendoscope.scan(str(EXAMPLE_CRYSTAL), BASE, radius_m="2:20:5", client=client, chunk_size=3, **plate)
    assert len(set(workers.values())) == 2
    assert local["error"].notna().sum() == 120  # the whole 10 keV half fails, on both sides
    pd.testing.assert_frame_equal(local, remote)
    pd.testing.assert_frame_equal(bendoscope.scan(crystal, BASE, radius_m="2:20:5", **plate), remote_tt)
