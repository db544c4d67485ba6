"""A setting and its Takagi–Taupin plate in words (titles, ``#C`` lines) and as a saved file's metadata."""
from __future__ import annotations

from . import _core


def plate_text(plate) -> str:
    """A crystal's plate in words: "Si plate (1 1 1) bent about [1 -1 0], held"; "" for the isotropic
    plate (which the setup's Poisson ratio describes)."""
    if plate is None or plate.material is None:
        return ""
    name = f"{plate.material} plate" if isinstance(plate.material, str) else "plate of the given constants"
    # A turned axis: rounding's traces of a zero component shown as the zero.
    largest = max(abs(v) for v in plate.bending_axis)
    axis = " ".join(f"{(v if abs(v) > 1e-12 * largest else 0):.6g}" for v in plate.bending_axis)
    text = f"{name} ({' '.join(map(str, plate.reflection))}) bent about [{axis}], {plate.holding}"
    if plate.sagittal_radius_m != 0:
        text += f", sagittal radius {plate.sagittal_radius_m:.6g} m"
    return text


def setting_text(setup, plate=None, theories=("takagi-taupin",), geometry=None) -> str:
    """A one-line account of a setting, for the ``#C`` line and plot titles. A crystal's
    ``plate`` is named in place of the Poisson ratio, which then only the Penning–Polder
    theory takes (said so when ``theories`` hold it). A ``geometry`` given ("Laue" or
    "Bragg") follows the asymmetry, whose case it is."""
    from .units import POLARIZATION_NAMES

    pol = getattr(setup, "polarization", None)
    pol = POLARIZATION_NAMES.get(int(pol), str(pol)) if isinstance(pol, (int, float)) else str(pol)
    elastic = f"Poisson {setup.poisson_ratio:g}"
    if plate_text(plate):
        elastic = (
            f"{elastic} (Penning-Polder), {plate_text(plate)} (Takagi-Taupin)"
            if "penning-polder" in theories
            else plate_text(plate)
        )
    return (
        f"E = {setup.photon_energy_eV:g} eV, R = {setup.radius_m:g} m, "
        f"asymmetry {setup.asymmetry_deg:g} deg{f' ({geometry})' if geometry else ''}, t = {setup.thickness_mm:g} mm, "
        f"{elastic}, polarization {pol}"
    )


def plate_note(curve) -> str:
    """Said of a Takagi–Taupin plate only when it is not the usual free isotropic one: held flat
    across, a crystal's own plate, a second radius."""
    plate = getattr(curve, "plate", None)
    if plate is None or (plate.material is None and plate.sagittal_radius_m == 0):
        return ", anticlastic suppressed" if getattr(curve, "anticlastic", "free") == "suppressed" else ""
    if plate.material is not None:
        return ", " + plate_text(plate)
    note = f", {plate.holding}"
    if plate.sagittal_radius_m != 0:
        note += f", sagittal radius {plate.sagittal_radius_m:.6g} m"
    return note


def plate_metadata(plate, theory: str = "takagi-taupin", poisson_ratio=None) -> dict:
    """The plate a curve or a scan was solved for, as a saved file records it (scalars, texts and
    tuples: what an HDF5 attribute and a CSV header line hold): its material, reflection, bending
    axis (turned, if it was), holding, sagittal radius, elastic constants and their source.
    :func:`load` makes the plate again from it. A Penning–Polder curve's plate is the isotropic
    one of the setup's Poisson ratio."""
    if theory == "penning-polder":
        meta = {"plate_material": "isotropic", "plate_holding": "free"}
        if poisson_ratio is not None:
            meta["plate_poisson_ratio"] = float(poisson_ratio)
        meta["plate_elastic_source"] = "the setup's Poisson ratio: the Penning-Polder theory's plate is isotropic"
        return meta
    from .model import Plate

    plate = plate if plate is not None else Plate()
    keywords = plate.__getstate__()  # the constructor's own keywords
    material = keywords["material"]
    meta = {}
    if material is None:
        meta["plate_material"] = "isotropic"
    elif isinstance(material, str):
        meta["plate_material"] = material
    elif isinstance(material, dict):
        meta["plate_material"] = "cubic constants"
    else:
        meta["plate_material"] = "compliance"
    if "reflection" in keywords:
        meta["plate_reflection"] = tuple(keywords["reflection"])
        meta["plate_bending_axis"] = tuple(keywords["bending_axis"])
    meta["plate_holding"] = keywords["holding"]
    meta["plate_sagittal_radius_m"] = float(keywords["sagittal_radius_m"])
    if material is None:
        if poisson_ratio is not None:
            meta["plate_poisson_ratio"] = float(poisson_ratio)
        meta["plate_elastic_source"] = "isotropic: the setup's Poisson ratio"
    elif isinstance(material, str):
        row = _core.elastic_constants(material)
        if row is not None:
            meta.update(
                {
                    "plate_C11_GPa": row["C11_GPa"],
                    "plate_C12_GPa": row["C12_GPa"],
                    "plate_C44_GPa": row["C44_GPa"],
                    "plate_elastic_source": f"{row['elastic_source']}, {row['temperature']}",
                    "plate_lattice_constant_m": row["lattice_constant_m"],
                    "plate_lattice_source": row["lattice_source"],
                }
            )
    else:
        if isinstance(material, dict):
            meta.update({f"plate_{k}": float(material[k]) for k in ("C11", "C12", "C44")})
        else:
            meta["plate_compliance"] = tuple(float(v) for row in material for v in row)
        meta["plate_lattice_constant_m"] = float(keywords["lattice_constant_m"])
        meta["plate_elastic_source"] = "the user's own constants"
    if plate_text(plate):
        meta["plate_description"] = plate_text(plate)
    return meta
