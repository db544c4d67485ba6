"""bendoscope against xrt, the heavy comparisons the tests leave out (README.md beside it).

    PYTHONPATH=build/release/python /usr/bin/python3 tools/xrt_comparison/xrt_comparison.py [part ...]

Parts: tables, example, cost, tt (all by default). Each prints its figures; the times are
measured here, in one sitting, with the load average printed beside them.
"""
import importlib.util
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import bendoscope
import bendoscope.xrt as bx

bx.restore_numpy_aliases()
import xrt.backends.raycing as raycing  # noqa: E402
import xrt.backends.raycing.materials as rm  # noqa: E402
import xrt.backends.raycing.oes as roe  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("BENDOSCOPE_BUILD", ROOT / "build" / "release"))
EXAMPLE = pathlib.Path(raycing.__file__).parents[2] / "examples/withRaycing/03_LaueMono/01_bentLaueSCM.py"
WORK = pathlib.Path(tempfile.mkdtemp(prefix="xrt-comparison-"))


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def laue_arguments(energy, theta_urad, bragg, asymmetry_deg=90.0):
    """What an element passes for rays at these deviations, the plate flat."""
    angles = bragg + np.asarray(theta_urad) * 1e-6
    alpha = np.radians(asymmetry_deg)
    return np.full(angles.size, energy), -np.sin(alpha - angles), -np.sin(alpha + angles), np.sin(angles)


def integral(amplitude, theta_urad):
    return np.trapz(np.abs(amplitude) ** 2, theta_urad)


def crystal_files():
    """The shipped file (B 0.46 Å²), one made with B = 0, and one of xrt's own tables."""
    files = {"shipped, B 0.46": ROOT / "examples" / "Si111.crystal"}
    tool = BUILD / "tools" / "bendoscope-crystal"
    if tool.exists():
        path = WORK / "Si111_B0.crystal"
        subprocess.run(
            [tool, "Si", "1", "1", "1", "--debye-waller", "Si=0", "-o", path], check=True, capture_output=True
        )
        files["xraylib, B 0"] = path
    peer = rm.CrystalSi(hkl=(1, 1, 1), geom="Laue", t=0.2)
    bx.write_crystal_file(peer, WORK / "xrt.crystal", (8000, 40000))
    files["xrt's tables"] = WORK / "xrt.crystal"
    return files


def tables():
    """xrt's Si 111 (0.2 mm, 33.169 keV, symmetric Laue) against crystal files, and where the
    difference comes from: files of xrt's tables with one ingredient at a time taken from the
    xraylib file of B = 0."""
    energy, theta = 33169.0, np.linspace(-150, 150, 12001)
    peer = rm.CrystalSi(hkl=(1, 1, 1), geom="Laue", t=0.2)
    args = laue_arguments(energy, theta, peer.get_Bragg_angle(energy))
    theirs = peer.get_amplitude(*args)
    peer_integrals = [integral(a, theta) for a in theirs]
    print("== tables: Si 111, 0.2 mm, 33.169 keV, symmetric Laue, flat; integrals over ±150 µrad [µrad]")
    print("xrt's CrystalSi: sigma %.4f  pi %.4f" % tuple(peer_integrals))
    files = crystal_files()
    for name, path in files.items():
        for attenuation in ("photo", "total"):
            m = bx.BentCrystal(
                bendoscope.Crystal(path),
                bendoscope.Setup(photon_energy_eV=energy, radius_m=0, asymmetry_deg=90, thickness_mm=0.2),
                theta_urad=np.linspace(-160, 160, 6401),
                energy_eV=[energy - 1, energy + 1],
                attenuation=attenuation,
            )
            ours = [integral(a, theta) for a in m.get_amplitude(*args)]
            print(
                "  %-16s %-5s sigma %.4f (xrt %+.2f %%)  pi %.4f (xrt %+.2f %%)"
                % (
                    name,
                    attenuation,
                    ours[0],
                    100 * (peer_integrals[0] / ours[0] - 1),
                    ours[1],
                    100 * (peer_integrals[1] / ours[1] - 1),
                )
            )
            if name == "xrt's tables" and attenuation == "photo":
                worst = max(
                    np.abs(np.abs(a) ** 2 - np.abs(b) ** 2).max() for a, b in zip(m.get_amplitude(*args), theirs)
                )
                turn = max(np.abs(a - 1j * b).max() for a, b in zip(m.get_amplitude(*args), theirs))
                print(
                    "    on xrt's tables: largest |R - R_xrt| %.2g, largest |amplitude - i amplitude_xrt| %.2g"
                    " (the maps' stated amplitude error %.2g)" % (worst, turn, m.sigma.amplitude_interpolation_error)
                )
    if "xraylib, B 0" not in files:
        print("  (no bendoscope-crystal in the build: the decomposition needs it)")
        return
    ours, theirs_lines = files["xraylib, B 0"].read_text().splitlines(), files["xrt's tables"].read_text().splitlines()

    def block(lines, head, size):
        start = next(i for i, line in enumerate(lines) if line.startswith(head)) + 1
        return start, lines[start : start + size]

    def hybrid(swaps):
        lines = list(theirs_lines)
        if "lattice" in swaps:
            lines[3] = ours[3]
        if "f0" in swaps:
            start, _ = block(lines, "Form factors", 1)
            lines[start] = block(ours, "Form factors", 1)[1][0]
        if "f' f''" in swaps:
            start = next(i for i, line in enumerate(lines) if line.startswith("Number of energy"))
            lines = (
                lines[:start] + ours[next(i for i, line in enumerate(ours) if line.startswith("Number of energy")) :]
            )
        path = WORK / "hybrid.crystal"
        path.write_text("\n".join(lines) + "\n")
        c = bendoscope.Crystal(path)
        setup = bendoscope.Setup(photon_energy_eV=energy, radius_m=0, asymmetry_deg=90, thickness_mm=0.2)
        d = bendoscope.derive(c, setup)
        sigma = bendoscope.curve(c, setup, theta_urad=theta, theory="takagi-taupin", attenuation="photo")
        return np.trapz(sigma.diffracted, theta), abs(d.PSI_H)

    base, base_h = hybrid(())
    print("  xrt's tables, one ingredient taken from the xraylib file (sigma, photo):")
    for swaps in [("lattice",), ("f0",), ("f' f''",), ("lattice", "f0", "f' f''")]:
        value, h = hybrid(swaps)
        print(
            "    %-24s |chi_h| %+.2f %%, integral %.4f (%+.2f %%)"
            % (" + ".join(swaps), 100 * (h / base_h - 1), value, 100 * (value / base - 1))
        )
    peer_element = peer.elements[0]
    s = 0.5 / peer.d
    c = [float(x) for x in block(ours, "Form factors", 1)[1][0].split()[1:]]
    wk = c[5] + sum(a * np.exp(-b * s * s) for a, b in zip(c[:5], c[6:]))
    print(
        "    f0 at sin(theta)/lambda = %.4f /A: xrt's Kissel %.4f, Waasmaier-Kirfel %.4f"
        % (s, peer_element.get_f0(s), wk)
    )


def example():
    """xrt's bent Laue example with its own source, at its R = 125 m and 36 keV: the flux
    through the material against the convolution of the curve with the source."""
    found = importlib.util.spec_from_file_location("bent_laue_example", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    line = module.build_beamline()
    settings = module.plot_generator([], line)
    for _ in range(16):  # radii outer, energies inner: the 4th radius, the 4th energy
        next(settings)
    oe, source = line.laueSCM, line.sources[0]
    energy, radius_m, theta0 = 36000.0, oe.R / 1000, oe.pitch - np.pi / 2
    low, high = source.energies
    print(
        "== example: R %g m, %g keV, its source: height rms %g mm, flat band %.1f to %.1f eV"
        % (radius_m, energy / 1e3, source.dz, low, high)
    )
    crystal = bendoscope.Crystal(ROOT / "examples" / "Si111.crystal")
    setup = bendoscope.Setup(photon_energy_eV=energy, radius_m=radius_m, asymmetry_deg=90, thickness_mm=0.2)
    theta = np.linspace(-1200, 1200, 19201)
    started = time.perf_counter()
    material = bx.BentCrystal(crystal, setup, theta_urad=theta, energy_eV=np.linspace(low - 1, high + 1, 21))
    print(
        "  maps (2 x 21 x 19201 points) made in %.1f s, %s; sigma's interpolation error %.2g"
        % (time.perf_counter() - started, load(), material.sigma.interpolation_error)
    )
    oe.material = (material,)
    chunks, size = 20, 500_000
    source.nrays = size
    np.random.seed(36)
    sums = np.zeros(2)
    for _ in range(chunks):
        reflected = oe.reflect(source.shine())[0]
        intensity = np.where(reflected.state == 1, reflected.Jss + reflected.Jpp, 0.0)
        sums += intensity.sum(), (intensity**2).sum()
    rays = chunks * size
    flux = sums[0] / rays
    error = np.sqrt(sums[1] / rays - flux**2) / np.sqrt(rays)
    nodes, weights = np.polynomial.legendre.leggauss(64)
    spread = source.dz / (oe.R * np.cos(theta0))
    expected = 0.0
    for x, w in zip(nodes, weights / 2):
        e = (0.5 * (low + high) + 0.5 * (high - low) * x) * material.energy_scale
        at = setup.replace(photon_energy_eV=e)
        curve = bendoscope.curve(crystal, at, theta_urad=theta, theory="takagi-taupin")
        angle = bendoscope.derive(crystal, at).TETAB + theta * 1e-6
        density = np.exp(-0.5 * ((angle - theta0) / spread) ** 2) / (spread * np.sqrt(2 * np.pi))
        expected += w * np.trapz(curve.diffracted * density, angle)
    print(
        "  traced, %d rays: reflected share %.6f +- %.6f; convolution %.6f (traced/convolution - 1 = %+.2f %%)"
        % (rays, flux, error, expected, 100 * (flux / expected - 1))
    )
    peer = rm.CrystalSi(hkl=(1, 1, 1), geom="Laue", t=0.2)
    oe.material = (peer,)
    np.random.seed(36)
    reflected = oe.reflect(source.shine())[0]
    print(
        "  xrt's own CrystalSi, %d rays: %.6f"
        % (size, np.where(reflected.state == 1, reflected.Jss + reflected.Jpp, 0).mean())
    )


def cost():
    """The cost per ray of a traced beam: the same beam through the same bent element with
    bendoscope's material and with xrt's own CrystalSi, each reflect() timed, alternating."""
    found = importlib.util.spec_from_file_location("bent_laue_example", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    line = module.build_beamline()
    settings = module.plot_generator([], line)
    for _ in range(7):  # R 5 m, 25 keV
        next(settings)
    oe, source = line.laueSCM, line.sources[0]
    low, high = source.energies
    crystal = bendoscope.Crystal(ROOT / "examples" / "Si111.crystal")
    setup = bendoscope.Setup(photon_energy_eV=25000, radius_m=oe.R / 1000, asymmetry_deg=90, thickness_mm=0.2)
    ours = bx.BentCrystal(
        crystal, setup, theta_urad=np.linspace(-400, 400, 3201), energy_eV=np.linspace(low - 1, high + 1, 41)
    )
    peer = rm.CrystalSi(hkl=(1, 1, 1), geom="Laue", t=0.2)
    source.nrays = 1_000_000
    np.random.seed(1)
    beam = source.shine()
    times = {"bendoscope": [], "xrt": []}
    for _ in range(5):
        for name, material in (("bendoscope", ours), ("xrt", peer)):
            oe.material = (material,)
            copy = raycing.sources.Beam(copyFrom=beam)
            started = time.perf_counter()
            oe.reflect(copy)
            times[name].append(time.perf_counter() - started)
    print("== cost: R 5 m, 25 keV, 1e6 rays through BentLaueCylinder.reflect, median of 5 (%s)" % load())
    for name, values in times.items():
        print("  %-10s material: %.3f s a beam, %.0f ns a ray" % (name, np.median(values), 1e3 * np.median(values)))
    # the look-up alone, as the element calls it
    calls = []
    answer = ours.get_amplitude
    ours.get_amplitude = lambda *a, **k: calls.append(a) or answer(*a, **k)
    oe.material = (ours,)
    oe.reflect(raycing.sources.Beam(copyFrom=beam))
    ours.get_amplitude = answer
    started = time.perf_counter()
    for _ in range(5):
        ours.get_amplitude(*calls[0][:4])
    per_ray = (time.perf_counter() - started) / 5 / calls[0][0].size
    peer_started = time.perf_counter()
    for _ in range(5):
        peer.get_amplitude(*calls[0][:4])
    peer_per_ray = (time.perf_counter() - peer_started) / 5 / calls[0][0].size
    print(
        "  get_amplitude alone: bendoscope %.0f ns a ray, xrt's CrystalSi %.0f ns a ray"
        % (per_ray * 1e9, peer_per_ray * 1e9)
    )


def tt():
    """xrt's Takagi–Taupin (OpenCL, here pocl on the CPU) and bendoscope's on one bent Laue
    setting, both on xrt's tables: the curves and the time a point."""
    crystal = bendoscope.Crystal(crystal_files()["xrt's tables"])
    energy, thickness, alpha_xrt = 25000.0, 0.2, 30.0
    peer = rm.CrystalSi(hkl=(1, 1, 1), geom="Laue", t=thickness, useTT=True)
    line = raycing.BeamLine()
    theta = np.linspace(-150, 150, 401)
    print(
        "== tt: Si 111, %g keV, %g mm, xrt alpha %g deg (asymmetry %g deg); xrt's tables, attenuation photo"
        % (energy / 1e3, thickness, alpha_xrt, 90 - alpha_xrt)
    )
    for radius_mm in (np.inf, 10000.0):
        oe = roe.BentLaueCylinder(line, "tt", (0, 1000, 0), R=radius_mm, material=(peer,), targetOpenCL="CPU")
        if oe.ucl is None:
            print("  no OpenCL device: xrt's Takagi-Taupin cannot run here")
            return
        args = laue_arguments(energy, theta, peer.get_Bragg_angle(energy), 90 - alpha_xrt)
        started = time.perf_counter()
        # xrt 1.4.0's kernel of a flat plate (Rcurvmm None) is called with arguments it does not take:
        # its bent kernel at 10^9 m stands for it.
        theirs = peer.get_amplitude_TT(
            *args, alphaAsym=np.radians(alpha_xrt), Rcurvmm=1e12 if np.isinf(radius_mm) else radius_mm, ucl=oe.ucl
        )[0]
        xrt_time = (time.perf_counter() - started) / theta.size
        xrt_load = load()
        reflectivity = np.abs(theirs) ** 2
        centroid = np.trapz(reflectivity * theta, theta) / np.trapz(reflectivity, theta)
        print(
            "  R %s: xrt %.3g ms a point (%s, %d OpenCL compute units); integral %.3f, centroid %+.2f µrad"
            % (
                "flat" if np.isinf(radius_mm) else "%g m" % (radius_mm / 1000),
                xrt_time * 1e3,
                xrt_load,
                oe.ucl.cl_ctx[0].devices[0].max_compute_units,
                np.trapz(reflectivity, theta),
                centroid,
            )
        )
        for sign in (1.0,) if np.isinf(radius_mm) else (1.0, -1.0):
            radius_m = 0.0 if np.isinf(radius_mm) else sign * radius_mm / 1000
            material = bx.BentCrystal(
                crystal,
                bendoscope.Setup(
                    photon_energy_eV=energy,
                    radius_m=radius_m,
                    asymmetry_deg=90 - alpha_xrt,
                    thickness_mm=thickness,
                    poisson_ratio=peer.nuPoisson,
                ),
                theta_urad=theta,
                energy_eV=[energy - 1, energy + 1],
                attenuation="photo",
            )
            setup = material.sigma.setup.replace(photon_energy_eV=energy * material.energy_scale)
            started = time.perf_counter()
            direct = bendoscope.curve(
                crystal,
                setup,
                theta_urad=theta + (peer.get_Bragg_angle(energy) - bendoscope.derive(crystal, setup).TETAB) * 1e6,
                theory="takagi-taupin",
                attenuation="photo",
                threads=1,
            )
            ours_time = (time.perf_counter() - started) / theta.size
            r = direct.diffracted
            print(
                "    bendoscope R %+g m: %.3g us a point (1 thread, %s); integral %.3f, centroid %+.2f µrad,"
                " largest |R - R_xrt| %.2g"
                % (
                    radius_m,
                    ours_time * 1e6,
                    load(),
                    np.trapz(r, theta),
                    np.trapz(r * theta, theta) / np.trapz(r, theta),
                    np.abs(r - reflectivity).max(),
                )
            )


if __name__ == "__main__":
    parts = sys.argv[1:] or ["tables", "example", "cost", "tt"]
    for part in parts:
        {"tables": tables, "example": example, "cost": cost, "tt": tt}[part]()
