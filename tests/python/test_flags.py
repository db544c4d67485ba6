"""The flags of a Penning–Polder curve wherever it appears: the compiled call,
the curve and its summary, the Python warning, a scan's rows, the plot's box."""

import pytest

import bendoscope
from bendoscope import _core
from bendoscope.plotting import summary_lines
from conftest import SOURCE_DIR

# The design trial: Si 111, 50 keV, 1 mm, R 24 m, asymmetry 40 deg; Takagi–Taupin's FWHM is 55 % wider.
DESIGN = bendoscope.Setup(photon_energy_eV=50000, radius_m=24, asymmetry_deg=40, thickness_mm=1)


def test_the_design_setting_is_flagged_everywhere_with_its_figures(crystal):
    with pytest.warns(bendoscope.PenningPolderWarning, match="78.5 µrad") as caught:
        c = bendoscope.curve(crystal, DESIGN, theory="penning-polder")
    flags = dict(c.summary().flags)
    assert c.flags == c.summary().flags and len(caught) == len(flags)
    assert "78.5 µrad" in flags["departs_from_takagi_taupin"]
    assert c.summary().warnings[-len(flags) :] == tuple(flags.values())
    assert dict(_core.penning_polder_flags(c.derived._core, c.theta_urad, c.total)) == flags
    assert _core.departure_estimate(c.derived._core)["score"] > 1
    assert "flag: departs from Takagi–Taupin" in summary_lines(c.summary())
    table = bendoscope.scan(crystal, DESIGN, radius_m=[24.0], theory="both", points=401)
    pp, tt = table.iloc[0], table.iloc[1]
    assert "departs_from_takagi_taupin" in pp["flags"].split("; ") and tt["flags"] == ""
    # Takagi–Taupin curves carry none, nor the Penning–Polder radius warning.
    assert bendoscope.curve(crystal, DESIGN, theory="takagi-taupin", points=201).summary().flags == ()


def test_a_flat_plate_and_a_read_curve_file(crystal, run_program):
    with pytest.warns(bendoscope.PenningPolderWarning, match="flat plate"):
        flat = bendoscope.curve(crystal, bendoscope.Setup(radius_m=0, asymmetry_deg=90), theory="penning-polder")
    assert "flat_plate" in dict(flat.summary().flags)
    # A file carries no setup: nothing is judged.
    assert bendoscope.read_curve_file(run_program() / "bendoscope.dat").summary().flags == ()


SILICON = bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0))
PP_PLATE = "the Penning–Polder theory takes an isotropic Poisson ratio from the setup"


def test_a_plate_beside_the_penning_polder_curve():
    # The Penning–Polder curve is of the isotropic plate all the same, and is judged against the plate's
    # (a crystal file to 91 keV, of the departure study).
    crystal = bendoscope.Crystal(SOURCE_DIR / "tests/model/fixtures/theory_study/Si_1_1_1.crystal")
    setup = bendoscope.Setup(photon_energy_eV=80000, radius_m=47, asymmetry_deg=65, thickness_mm=1.1)
    with pytest.warns(bendoscope.PenningPolderWarning, match="isotropic plate"):
        pp, tt = bendoscope.curve(crystal, setup, theory="both", plate=SILICON, points=401, attenuation="photo")
    flags = dict(pp.flags)
    assert (
        "0.224" in flags["isotropic_plate"] and f"{SILICON.poisson_ratio(pp.derived):.3g}" in flags["isotropic_plate"]
    )
    assert "departs_from_takagi_taupin" in flags
    table = bendoscope.scan(
        crystal, setup, radius_m=[47.0], theory="both", points=201, plate=SILICON, attenuation="photo"
    )
    assert table.iloc[0]["flags"].split("; ")[:2] == ["isotropic_plate", "departs_from_takagi_taupin"]


@pytest.mark.parametrize("plate", [SILICON, bendoscope.Plate(holding="held")], ids=["silicon", "held"])
@pytest.mark.parametrize("call", ["curve", "energy", "scan", "map"])
def test_a_plate_is_refused_to_the_penning_polder_theory_alone(crystal, plate, call):
    run = {
        "curve": lambda: bendoscope.curve(crystal, DESIGN, theory="penning-polder", plate=plate),
        "energy": lambda: bendoscope.curve(
            crystal, DESIGN, theory="penning-polder", plate=plate, energy_eV="auto", points=51, attenuation="photo"
        ),
        "scan": lambda: bendoscope.scan(crystal, DESIGN, radius_m=[5.0, 10.0], theory="penning-polder", plate=plate),
        "map": lambda: bendoscope.ReflectivityMap(
            crystal,
            DESIGN,
            theta_urad=[0.0, 1.0],
            energy_eV=[49990, 50000],
            theory="penning-polder",
            plate=plate,
            attenuation="photo",
        ),
    }[call]
    with pytest.raises(ValueError, match=PP_PLATE):
        run()


def test_the_default_plate_is_the_penning_polder_plate(crystal):
    with pytest.warns(bendoscope.PenningPolderWarning):
        c = bendoscope.curve(crystal, DESIGN, theory="penning-polder", plate=bendoscope.Plate())
    assert "isotropic_plate" not in dict(c.flags)
