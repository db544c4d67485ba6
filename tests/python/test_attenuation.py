"""attenuation="total": the library's forward-beam mu against xraylib's total
attenuation of the crystal, computed here independently of the crystal file
(xraylib's own cell and atoms, CS_Total x density); the default of angle curves
and scans in both theories; refused, never replaced, without xraylib."""
import hashlib
import sys

import pytest

import bendoscope
from bendoscope import _core, attenuation, scan_cluster, scans

from conftest import SOURCE_DIR

xraylib = pytest.importorskip("xraylib")
FIXTURES = SOURCE_DIR / "tests" / "model" / "fixtures"


def xraylib_total_mu_per_m(name, energy_eV):
    cell = xraylib.Crystal_GetCrystal(name)
    atoms = [(a["Zatom"], a["fraction"]) for a in cell["atom"]]
    grams_per_mol = sum(fraction * xraylib.AtomicWeight(z) for z, fraction in atoms)
    cm2_per_gram = (
        sum(fraction * xraylib.AtomicWeight(z) * xraylib.CS_Total(z, energy_eV / 1000) for z, fraction in atoms)
        / grams_per_mol
    )
    density = grams_per_mol / (xraylib.AVOGNUM * 1e24) / (cell["volume"] * 1e-24)  # g/cm3
    return cm2_per_gram * density * 100


# 20.5 keV lies between the file's grid points, where f'' is interpolated linearly.
@pytest.mark.parametrize("name, fixture", [("Si", "Si111"), ("Ge", "Ge220"), ("Diamond", "C111"), ("GaAs", "GaAs111")])
@pytest.mark.parametrize("energy_eV", [20000.0, 20500.0, 60000.0, 100000.0])
def test_total_is_xraylibs_total_attenuation(name, fixture, energy_eV):
    crystal = bendoscope.Crystal(FIXTURES / f"{fixture}_to_101keV.crystal")
    setup = bendoscope.Setup(photon_energy_eV=energy_eV, asymmetry_deg=80)
    reference = xraylib_total_mu_per_m(name, energy_eV)
    total = attenuation.derive(crystal, setup, "total")
    photo = attenuation.derive(crystal, setup, "photo")
    assert total.MU == pytest.approx(reference, rel=0.005)
    assert photo.MU == bendoscope.derive(crystal, setup).MU
    # chi_h keeps photoabsorption.
    assert total.CHIH == photo.CHIH and total.PSI_H == photo.PSI_H
    assert total.PSI_0.imag > photo.PSI_0.imag


def test_table_and_choice():
    crystal = bendoscope.Crystal(FIXTURES / "Si111.crystal")
    energies, mu = attenuation.extra_attenuation_table(crystal)
    assert energies[0] == crystal.energy_range_eV[0] and energies[-1] == crystal.energy_range_eV[-1]
    # Between the table's energies the library's log-log value is the direct one.
    for e in (19000.0, 33169.0, 47123.4, 91000.0):
        direct = attenuation.extra_attenuation_per_m(crystal, e)
        assert _core.extra_attenuation_per_m(energies, mu, e) == pytest.approx(direct, rel=1e-4)
    with pytest.raises(ValueError, match="photo"):
        attenuation.derive(crystal, bendoscope.Setup(), "compton")
    with pytest.raises(ValueError, match="table"):
        _core.derive_attenuated(crystal._core, 33169, 1, 1, 60, 1, 0.2, "total")
    with pytest.raises(bendoscope.SetupError, match="outside"):
        _core.extra_attenuation_per_m(energies, mu, 95000.0)


def test_energy_curve_binding():
    crystal = bendoscope.Crystal(FIXTURES / "Si111.crystal")
    s = bendoscope.Setup(photon_energy_eV=60000, radius_m=10, asymmetry_deg=60, thickness_mm=3)
    args = (
        crystal._core,
        *[
            getattr(s, k)
            for k in ("photon_energy_eV", "polarization", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio")
        ],
    )
    options = {"tolerance": 1e-7, "threads": 0}
    photo = _core.energy_curve(*args, points=201, theory="both", attenuation="photo", **options)
    total = _core.energy_curve(
        *args, points=201, theory="both", **options, **attenuation.attenuation_arguments(crystal, "total")
    )
    for theory in ("penning-polder", "takagi-taupin"):
        assert total[theory]["summary"]["peak"] < photo[theory]["summary"]["peak"]
        assert photo[theory]["summary"]["fwhm_eV"] > 0
    assert total["attenuation"] == "total" and total["reference"].MU > photo["reference"].MU
    with pytest.raises(bendoscope.SetupError, match="95000"):
        _core.energy_curve(
            *args, energy_eV=[60000.0, 95000.0], points=2001, theory="penning-polder", attenuation="photo", **options
        )


# A thick plate at 60 keV, where scattering is most of silicon's attenuation.
THICK = bendoscope.Setup(photon_energy_eV=60000, radius_m=10, asymmetry_deg=60, thickness_mm=3)


def test_angle_curves_and_scans_take_the_total_by_default():
    crystal = bendoscope.Crystal(FIXTURES / "Si111.crystal")
    mu = {name: attenuation.derive(crystal, THICK, name).MU for name in ("photo", "total")}
    assert mu["photo"] == bendoscope.derive(crystal, THICK).MU
    default = bendoscope.curve(crystal, THICK, theory="both", points=201)
    photo = bendoscope.curve(crystal, THICK, theory="both", points=201, attenuation="photo")
    for t, p in zip(default, photo):
        assert (t.attenuation, t.summary().attenuation, p.summary().attenuation) == ("total", "total", "photo")
        assert t.derived.MU == mu["total"] and p.derived.MU == mu["photo"]
        assert t.summary().peak < 0.95 * p.summary().peak
    # A scan row is the summary of the curve with the same attenuation, in either theory.
    for name in ("total", "photo"):
        table = bendoscope.scan(
            crystal,
            THICK,
            radius_m=[10.0],
            theory="both",
            points=201,
            **({} if name == "total" else {"attenuation": name}),
        )
        assert table.attrs["attenuation"] == name and list(table["attenuation"]) == [name, name]
        for row, theory in zip(table.itertuples(), ("penning-polder", "takagi-taupin")):
            s = bendoscope.curve(crystal, THICK, theory=theory, points=201, attenuation=name).summary()
            assert (row.peak, row.integrated_urad) == (s.peak, s.integrated_urad)


def test_without_xraylib_total_is_refused_and_photo_still_works(monkeypatch):
    monkeypatch.setitem(sys.modules, "xraylib", None)  # import xraylib now fails
    crystal = bendoscope.Crystal(FIXTURES / "Si111.crystal")
    for request in (
        lambda: bendoscope.curve(crystal, THICK, points=11),
        lambda: bendoscope.curve(crystal, THICK, energy_eV=[59990.0, 60010.0]),
        lambda: bendoscope.scan(crystal, THICK, radius_m=[10.0], points=11),
        lambda: bendoscope.ReflectivityMap(crystal, THICK, theta_urad=[0.0, 1.0], energy_eV=[6e4, 6.001e4]),
    ):
        with pytest.raises(bendoscope.XraylibMissing, match="python3-xraylib"):
            request()
    assert bendoscope.curve(crystal, THICK, points=11, attenuation="photo").summary().attenuation == "photo"


def test_a_cluster_chunk_takes_the_table_as_data_and_needs_no_xraylib(monkeypatch):
    path = FIXTURES / "Si111.crystal"
    crystal = bendoscope.Crystal(path)
    local = bendoscope.scan(crystal, THICK, radius_m=[5.0, 10.0], points=101, theory="penning-polder")
    arguments = attenuation.attenuation_arguments(crystal, "total")  # made where the scan is asked
    content = path.read_bytes()
    monkeypatch.setitem(sys.modules, "xraylib", None)  # a worker without it
    _, settings = scans.scan_settings(THICK, radius_m=[5.0, 10.0])
    rows = scan_cluster._run_chunk(
        (hashlib.sha256(content).hexdigest(), path.name, content),
        settings,
        ("penning-polder",),
        101,
        1,
        (None, 1e-7),
        arguments,
    )
    assert list(rows["attenuation"]) == ["total", "total"]
    assert list(rows["peak"]) == list(local["peak"])
