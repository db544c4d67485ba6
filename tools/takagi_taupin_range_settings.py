#!/usr/bin/python3
"""Writes the settings of the Takagi–Taupin automatic-range test with their susceptibilities.

Susceptibilities from xraylib (an independent structure-factor code), Debye–Waller factor 1,
in the solver's convention: chi = -(r_e lambda^2 / (pi V)) conj(F), imaginary part positive for
absorption. Run:
/usr/bin/python3 tools/takagi_taupin_range_settings.py > tests/takagi_taupin/fixtures/range_settings.txt
"""
import math

import xraylib

R_E = 2.8179403262e-15  # m
HC = 12.398419843320026  # keV Å

# crystal, h k l, energy keV, radius m, asymmetry deg, thickness mm, Poisson ratio, anticlastic
SETTINGS = [
    ("Si", (1, 1, 1), 20.0, 1.0, 60.0, 0.5, 0.224, "free"),
    ("Si", (2, 2, 0), 90.0, 100.0, 89.0, 2.0, 0.224, "free"),
    ("Si", (1, 1, 1), 50.0, -10.0, 30.0, 1.0, 0.224, "suppressed"),
    ("Si", (1, 1, 1), 33.169, 12.98, 116.22, 0.7, 0.224, "free"),
    ("Ge", (2, 2, 0), 40.0, 5.0, 45.0, 0.4, 0.26, "free"),
    ("Ge", (1, 1, 1), 80.0, 50.0, 75.0, 0.5, 0.26, "free"),
    ("Diamond", (1, 1, 1), 20.0, 2.0, 35.0, 0.3, 0.1, "free"),
    ("Diamond", (2, 2, 0), 90.0, -100.0, 89.0, 1.0, 0.1, "free"),
    ("GaAs", (4, 0, 0), 30.0, 20.0, 50.0, 0.15, 0.31, "free"),
    ("GaAs", (1, 1, 1), 60.0, -1.0, 70.0, 0.2, 0.31, "free"),
]


def chi(k, crystal, energy, hkl):
    f = xraylib.Crystal_F_H_StructureFactor(crystal, energy, *hkl, 1.0, 1.0)
    return -k * f.conjugate()


def main():
    print(
        "# name E_keV radius_m asymmetry_deg thickness_m poisson anticlastic wavelength_m d_m bragg_rad "
        "chi0_re chi0_im chih_re chih_im chib_re chib_im"
    )
    for name, hkl, energy, radius, asym, thick, nu, anti in SETTINGS:
        crystal = xraylib.Crystal_GetCrystal(name)
        lam_a = HC / energy
        d_a = xraylib.Crystal_dSpacing(crystal, *hkl)
        volume = xraylib.Crystal_UnitCellVolume(crystal) * 1e-30
        lam = lam_a * 1e-10
        k = R_E * lam * lam / (math.pi * volume)
        c0 = chi(k, crystal, energy, (0, 0, 0))
        ch = chi(k, crystal, energy, hkl)
        cb = chi(k, crystal, energy, tuple(-i for i in hkl))
        label = f"{name}{''.join(map(str, hkl))}"
        print(
            f"{label} {energy!r} {radius!r} {asym!r} {thick * 1e-3!r} {nu!r} {anti} {lam!r} {d_a * 1e-10!r} "
            f"{math.asin(lam_a / (2 * d_a))!r} {c0.real!r} {c0.imag!r} {ch.real!r} {ch.imag!r} "
            f"{cb.real!r} {cb.imag!r}"
        )


if __name__ == "__main__":
    main()
