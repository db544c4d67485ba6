// bendoscope._core: the model library seen from Python. It only converts:
// numpy arrays in and out, model::Error into the package's exceptions; the
// GIL is released while the library computes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "bindings.h"
#include "requests/requests.h"

namespace py = pybind11;

namespace bendoscope_python {

// The module's state: its pool, started at the first call that wants one, and the threads
// its long calls run on. A child forked from a process with threads has none of them, so it
// starts its own; the parent's objects are let go without joining threads the child does not
// have.
struct ModuleState {
  // Guards the two pointers and owner. module_pool and module_call_threads both take it before
  // they look for a fork or create anything, so two callers cannot each start their own threads.
  std::mutex lock;
  std::unique_ptr<takagi_taupin::WorkerPool> pool;
  std::unique_ptr<KeptThreads> calls;
  // The process whose threads pool and calls refer to. A forked child inherits the parent's number
  // here, and the mismatch with getpid() is how forked() notices.
  pid_t owner = getpid();
  // Runs before the members are destroyed. In a child that never asked for threads, the inherited
  // pointers are emptied here, so the unique_ptr destructors find nothing to delete. In the owning
  // process it changes nothing and they delete as usual.
  ~ModuleState() { forked(); }
  // Under the lock.
  void forked() {
    if (owner == getpid()) return;
    // release() gives up the pointer without running the destructor, which reset() would run; the
    // object's memory stays allocated in the child. Both pointers are then null, which is what
    // makes the callers build new ones.
    static_cast<void>(pool.release());
    static_cast<void>(calls.release());
    // Without this the next call in the child would again see a foreign owner and drop the pool
    // the child had just started.
    owner = getpid();
  }
};

// Finds the state through the module's _state attribute, set in the module's init function, so it
// needs the GIL and an initialised module. The capsule owns the object; the reference is good only
// as long as the capsule lives.
ModuleState& module_state() {
  return *py::module_::import("bendoscope._core").attr("_state").cast<py::capsule>().get_pointer<ModuleState>();
}

// A request for one thread returns before the state is touched, so single-threaded use never
// starts a pool. Every other count, 0 included, gets the same pool; the caller must apply its own
// limit. The state keeps ownership of the returned pointer.
takagi_taupin::WorkerPool* module_pool(unsigned threads) {
  if (threads == 1) return nullptr;
  ModuleState& state = module_state();
  const std::lock_guard<std::mutex> hold(state.lock);
  // Must come before the null test: in a forked child the inherited pointer is not null, and the
  // parent's pool would be handed out.
  state.forked();
  // The pool is made with 0 whatever `threads` is, so a first call asking for 2 does not fix the
  // size for a later one asking for 8.
  if (state.pool == nullptr) state.pool = std::make_unique<takagi_taupin::WorkerPool>(0);
  return state.pool.get();
}

// Same steps as module_pool, but with no shortcut for one thread. The reference may be used after
// the lock is dropped, because the object is replaced only after a fork.
KeptThreads& module_call_threads() {
  ModuleState& state = module_state();
  const std::lock_guard<std::mutex> hold(state.lock);
  state.forked();
  if (state.calls == nullptr) state.calls = std::make_unique<KeptThreads>();
  return *state.calls;
}

}  // namespace bendoscope_python

// These five are declared in the global namespace, unlike the binders in bindings.h. Their
// definitions must sit there too, or the module will not link.
void bind_scan(py::module_& m);        // scan_binding.cpp: the batch entry for scans
void bind_energy(py::module_& m);      // energy_binding.cpp: energy curves and the attenuation choice
void bind_map(py::module_& m);         // map_binding.cpp: the reflectivity map for ray tracing
void bind_flags(py::module_& m);       // flags_binding.cpp: where a Penning-Polder curve is not to be trusted
void bind_input_file(py::module_& m);  // input_file_binding.cpp: the program's input-file reader

namespace {

using bendoscope_python::Array;
using bendoscope_python::as_span;
using bendoscope_python::one_dimensional;

// Imports a Python module to find the exception class, so the GIL must be held. As it never
// returns, code after `if (!r) raise(...)` may take the value without another check.
[[noreturn]] void raise(const model::Error& e) { bendoscope_python::raise_error(e); }

// The writable counterpart of the as_span in bindings.h. Overload resolution picks this one for a
// non-const Array and the read-only one for a const Array, so constness at the call decides which
// view is made.
std::span<double> as_span(Array& a) { return {a.mutable_data(), static_cast<std::size_t>(a.size())}; }

// An axis conversion applied to every element, any shape.
template <double (*f)(const model::Derived&, double)>
Array elementwise(const model::Derived& d, const Array& in) {
  // The result takes the input's shape, while the loop runs over a flat index. That works because
  // Array is contiguous and row-major on both sides: for a 2 by 3 input, flat index 4 is element
  // [1][1] in each.
  Array out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
  std::span<const double> x = as_span(in);
  std::span<double> r = as_span(out);
  {
    // Both spans are taken beforehand, since making them goes through the array objects. The loop
    // itself touches only raw doubles and must stay free of Python calls.
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < x.size(); ++i) r[i] = f(d, x[i]);
  }
  return out;
}

// pybind11 converts std::complex to a Python complex, so the library's own type is rewritten as
// that first.
std::complex<double> as_complex(const numeric::Complex& z) { return {z.re, z.im}; }

// Builds a new dict at each call, so a caller may change it without affecting later ones. The keys
// repeat the C++ field names.
py::dict setup_dict(const model::Setup& s) {
  py::dict d;
  d["photon_energy_eV"] = s.photon_energy_eV;
  d["polarization"] = s.polarization;
  d["radius_m"] = s.radius_m;
  d["asymmetry_deg"] = s.asymmetry_deg;
  d["thickness_mm"] = s.thickness_mm;
  d["poisson_ratio"] = s.poisson_ratio;
  return d;
}

// Each derived quantity as a read-only attribute, under the name the program
// gives it; the names are kept in order for as_dict().
class DerivedBinding {
 public:
  // Keeps a reference to the class object, so it must not outlive it; in bind_derived both are
  // locals of the same function.
  explicit DerivedBinding(py::class_<model::Derived>& cls) : cls_(cls) {}

  // For a quantity inside one of Derived's nested structs: `group` selects the struct and `field`
  // the member, and d.*group.*field reads as (d.*group).*field. The lambdas capture both member
  // pointers by value, so they stay valid after add returns.
  template <class Group, class T>
  void add(const char* name, Group model::Derived::*group, T Group::*field, const char* doc) {
    // Decided at compile time from the field's type: a numeric::Complex goes through as_complex,
    // anything else is returned as it is.
    if constexpr (std::is_same_v<T, numeric::Complex>) {
      cls_.def_property_readonly(
          name, [group, field](const model::Derived& d) { return as_complex(d.*group.*field); }, doc);
    } else {
      cls_.def_property_readonly(
          name, [group, field](const model::Derived& d) { return d.*group.*field; }, doc);
    }
    names_.append(name);
  }

  // For a quantity held directly in Derived. The number of arguments, three against four, selects
  // between the two overloads.
  template <class T>
  void add(const char* name, T model::Derived::*field, const char* doc) {
    cls_.def_property_readonly(
        name, [field](const model::Derived& d) { return d.*field; }, doc);
    names_.append(name);
  }

  // A tuple built from the list is a separate, immutable copy; names added afterwards would not
  // appear in it.
  py::tuple names() const { return py::tuple(names_); }

 private:
  py::class_<model::Derived>& cls_;
  py::list names_;
};

// Whatever goes through b.add becomes both an attribute and an entry of quantity_names. Properties
// defined directly on cls are attributes only, which is why the warnings, setup and geometry stay
// out of the list of quantities.
void bind_derived(py::module_& m) {
  using model::Derived;
  py::class_<Derived> cls(m, "Derived", "The derived quantities of one setup of one crystal.");
  DerivedBinding b(cls);
  using C = model::CrystalValues;
  b.add("F_H", &Derived::crystal, &C::F_H, "structure factor for H");
  b.add("F_HBAR", &Derived::crystal, &C::F_HBAR, "structure factor for -H");
  b.add("F_0", &Derived::crystal, &C::F_0, "structure factor for (0,0,0)");
  b.add("STRUCT", &Derived::crystal, &C::STRUCT, "sqrt(F_H F_HBAR)");
  b.add("PSI_H", &Derived::crystal, &C::PSI_H, "susceptibility (psi) for H");
  b.add("PSI_HBAR", &Derived::crystal, &C::PSI_HBAR, "susceptibility (psi) for -H");
  b.add("PSI_0", &Derived::crystal, &C::PSI_0, "susceptibility (psi) for (0,0,0)");
  b.add("REFRAC", &Derived::crystal, &C::REFRAC, "refraction index 1 - delta - i beta");
  b.add("RN", &Derived::crystal, &C::RN, "e^2/(mc^2)/V, cm^-2");
  b.add("D_SPACING", &Derived::crystal, &C::D_SPACING, "lattice spacing of the reflection, cm");
  b.add("T", &Derived::crystal, &C::T, "average temperature factor");
  b.add("DELTA_REF", &Derived::crystal, &C::DELTA_REF, "refraction decrement delta");
  b.add("ABSORP", &Derived::crystal, &C::ABSORP, "linear absorption coefficient, cm^-1");
  b.add("ratio", &Derived::crystal, &C::ratio, "sin(theta)/lambda, 1/Angstrom");
  using G = model::Geometry;
  b.add("LAMBDA_A", &Derived::geometry, &G::LAMBDA_A, "wavelength, Angstrom");
  b.add("LAMBDA", &Derived::geometry, &G::LAMBDA, "wavelength, m");
  b.add("TETAB", &Derived::geometry, &G::TETAB, "Bragg angle, rad");
  b.add("MU", &Derived::geometry, &G::MU, "linear absorption coefficient, 1/m");
  b.add("VCELL", &Derived::geometry, &G::VCELL, "unit-cell volume, m^3");
  b.add("ALPHA", &Derived::geometry, &G::ALPHA, "asymmetry angle, rad");
  b.add("ALPHA_T", &Derived::geometry, &G::ALPHA_T, "asymmetry angle from the symmetric transmission case, rad");
  b.add("GAMMA0", &Derived::geometry, &G::GAMMA0, "direction cosine of the incident beam");
  b.add("GAMMAH", &Derived::geometry, &G::GAMMAH, "direction cosine of the diffracted beam");
  b.add("B", &Derived::geometry, &G::B, "asymmetry factor GAMMA0 / GAMMAH");
  b.add("POLFAC", &Derived::geometry, &G::POLFAC, "polarization factor");
  b.add("SQPSI", &Derived::geometry, &G::SQPSI, "sqrt(PSI_H PSI_HBAR)");
  b.add("CHISCALE", &Derived::geometry, &G::CHISCALE, "structure factor to susceptibility, 1/m^2");
  b.add("CHI0I", &Derived::geometry, &G::CHI0I, "imaginary part of the mean susceptibility");
  b.add("CHI0R", &Derived::geometry, &G::CHI0R, "real part of the mean susceptibility");
  b.add("CHIHI", &Derived::geometry, &G::CHIHI, "absorptive part of the Fourier susceptibility");
  b.add("CHIH", &Derived::geometry, &G::CHIH, "Fourier susceptibility");
  using P = model::PenningPolderQuantities;
  b.add("EXTLEN", &Derived::penning_polder, &P::EXTLEN, "extinction length, m");
  b.add("RMIN", &Derived::penning_polder, &P::RMIN, "smallest radius the theory allows, m");
  b.add("PENDLEN", &Derived::penning_polder, &P::PENDLEN, "pendellosung length, m");
  b.add("BETAC", &Derived::penning_polder, &P::BETAC, "critical beta, 1/m");
  b.add("YSCALE", &Derived::penning_polder, &P::YSCALE, "angle one unit of Y stands for, rad");
  b.add("KAPPA", &Derived::penning_polder, &P::KAPPA, "CHIHI / CHI0I");
  b.add("DTHETA0", &Derived::penning_polder, &P::DTHETA0, "shift of the curve's centre by refraction, rad");
  b.add("BETA", &Derived::penning_polder, &P::BETA, "deformation parameter, 1/m");
  b.add("FRACT", &Derived::penning_polder, &P::FRACT, "fraction of new wavefields");
  using S = model::SurfaceAngles;
  b.add("incidence_angle_deg", &Derived::surface, &S::incidence, "incidence angle on the crystal surface, deg");
  b.add("exit_angle_deg", &Derived::surface, &S::exit, "exit angle from the crystal surface, deg");
  b.add("radius_m", &Derived::radius_m, "radius of curvature with 0 replaced by 1.0e6, m");
  // In metres, whereas the setup's field is in millimetres: 0.7 mm reads 0.0007, and the 1000 mm
  // used for 0 reads 1.
  b.add("thickness_m", &Derived::thickness_m, "thickness with 0 replaced by 1000 mm, m");
  b.add("asymmetry_displayed_rad", &Derived::asymmetry_displayed_rad,
        "asymmetry angle in radians as the info file shows it");
  b.add("radius_below_rmin", &Derived::radius_below_rmin, "the radius is below RMIN: outside the theory");
  // Has to follow the last add, because names() copies the list as it stands.
  cls.attr("quantity_names") = b.names();
  // The lambda returns by value, so Python receives a copy and changing it does not alter the
  // Derived. The same holds for setup below.
  cls.def_property_readonly("warnings", [](const Derived& d) { return d.warnings; });
  cls.def_property_readonly("setup", [](const Derived& d) { return d.setup; });
  // This is the name of the diffraction case as text, not the nested struct Derived::geometry,
  // whose fields are exposed one by one above.
  cls.def_property_readonly("geometry", [](const Derived& d) {
    return std::string(takagi_taupin::geometry_name(d.case_geometry));
  });
}

py::dict summary_dict(const model::Summary& s) {
  py::dict d;
  d["peak"] = s.peak;
  d["peak_theta_urad"] = s.peak_theta_urad;
  d["fwhm_urad"] = s.fwhm_urad;
  d["integrated_urad"] = s.integrated_urad;
  d["tails_urad"] = s.tails_urad;
  d["centroid_urad"] = s.centroid_urad;
  d["bandwidth_eV"] = s.bandwidth_eV;
  d["not_closed"] = s.not_closed;
  d["nan_count"] = s.nan_count;
  d["radius_below_rmin"] = s.radius_below_rmin;
  d["warnings"] = s.warnings;
  d["geometry"] = std::string(takagi_taupin::geometry_name(s.geometry));
  return d;
}

// The crystal data file, loaded.
void bind_crystal(py::module_& m) {
  // No constructor is bound, so Python code cannot build a Crystal by calling the class;
  // load_crystal returns one.
  py::class_<model::Crystal>(m, "Crystal", "A loaded crystal data file.")
      .def_property_readonly("path", &model::Crystal::path)
      .def_property_readonly("RN", &model::Crystal::RN)
      .def_property_readonly("D_SPACING", &model::Crystal::D_SPACING)
      .def_property_readonly("energy_min_eV", &model::Crystal::energy_min_eV)
      .def_property_readonly("energy_max_eV", &model::Crystal::energy_max_eV)
      .def_property_readonly("atom_kinds", &model::Crystal::atom_kinds)
      .def_property_readonly("warnings", &model::Crystal::warnings);

  m.def(
      "load_crystal",
      [](const std::string& path) {
        // The lambda is called on the spot so that the GIL is released for the load alone. It is
        // held again once the lambda returns, as raise and the conversion of the result require.
        model::Result<model::Crystal> r = [&] {
          py::gil_scoped_release unlocked;
          return model::load_crystal(path);
        }();
        if (!r) raise(r.error());
        // Moves the crystal out of the result instead of copying it.
        return std::move(r).value();
      },
      py::arg("path"));
}

// A setup's derived quantities.
void bind_derive(py::module_& m) {
  bind_derived(m);
  m.def(
      "derive",
      [](const model::Crystal& crystal, const model::Setup& setup) {
        // Same pattern as in load_crystal: compute without the GIL, then raise or return with it.
        model::Result<model::Derived> r = [&] {
          py::gil_scoped_release unlocked;
          return model::derive(crystal, setup);
        }();
        if (!r) raise(r.error());
        return std::move(r).value();
      },
      py::arg("crystal"), py::arg("setup"));
}

// The Penning–Polder total of its components and the conversions between the curve's axes.
void bind_total_and_axes(py::module_& m) {
  // No argument names are given, so Python callers must pass the four columns by position.
  m.def(
      "total",
      [](const py::handle& reflectivity, const py::handle& c2, const py::handle& c3, const py::handle& c4) {
        const Array r = one_dimensional(reflectivity, "reflectivity"), a2 = one_dimensional(c2, "c2"),
                    a3 = one_dimensional(c3, "c3"), a4 = one_dimensional(c4, "c4");
        // The loop below indexes all four columns by one counter, so unequal lengths would read
        // past the end of a shorter one. Four empty columns pass and give an empty result.
        if (a2.size() != r.size() || a3.size() != r.size() || a4.size() != r.size())
          throw py::value_error("the components differ in length");
        Array out(r.size());
        const std::span<const double> sr = as_span(r), s2 = as_span(a2), s3 = as_span(a3), s4 = as_span(a4);
        const std::span<double> so = as_span(out);
        {
          py::gil_scoped_release unlocked;
          // Zeroed once, so any column not set in the loop is 0 for total_of. One row serves all
          // points because the same four columns are overwritten each time.
          model::Row row{};
          for (std::size_t i = 0; i < so.size(); ++i) {
            row[model::row_reflectivity] = sr[i];
            row[model::row_c2] = s2[i];
            row[model::row_c3] = s3[i];
            row[model::row_c4] = s4[i];
            so[i] = model::total_of(row);
          }
        }
        return out;
      },
      "reflectivity + c2 + c3 + c4, as the curve's total is formed.");

  m.def("theta_urad_from_y", &elementwise<model::theta_urad_from_y>, py::arg("derived"), py::arg("y"));
  m.def("y_from_theta_urad", &elementwise<model::y_from_theta_urad>, py::arg("derived"), py::arg("theta_urad"));
  // Takes the angle, not y: from y, call theta_urad_from_y first and pass its result here.
  m.def("energy_deviation_eV", &elementwise<model::energy_deviation_eV>, py::arg("derived"), py::arg("theta_urad"));
}

// The summary of any column against its angles.
void bind_summarize(py::module_& m) {
  // Without the derived quantities of a setup (a curve read from a file) the
  // bandwidth is not known and the radius is not judged.
  m.def(
      "summarize",
      [](const py::handle& theta_values, const py::handle& values, const model::Derived* d, const std::string& theory,
         double tails_urad) {
        // Converted and checked while the GIL is held; only views of the arrays are used after its
        // release.
        const Array theta = one_dimensional(theta_values, "theta_urad");
        const Array v = one_dimensional(values, "values");
        if (theta.size() != v.size()) throw py::value_error("theta_urad and values differ in length");
        model::Summary s;
        {
          py::gil_scoped_release unlocked;
          // Used when d is null, which is how pybind11 passes None for a pointer argument. Only
          // the exact text "takagi-taupin" selects the first summary; other texts take the second,
          // where tails_urad is not used.
          const model::Derived none{};
          // RMIN bounds the Penning–Polder theory only; the tails are a Takagi–Taupin curve's.
          s = theory == "takagi-taupin"
                  ? model::summarize_takagi_taupin(as_span(theta), as_span(v), d ? *d : none, {}, tails_urad)
                  : model::summarize(as_span(theta), as_span(v), d ? *d : none);
        }
        py::dict r = summary_dict(s);
        // The three entries that rest on a setup were computed from the empty Derived, so they are
        // overwritten after the dict is filled. The bandwidth stays a float as NaN; the other two
        // become None.
        if (!d) {
          r["bandwidth_eV"] = std::numeric_limits<double>::quiet_NaN();
          r["radius_below_rmin"] = py::none();
          r["geometry"] = py::none();
        }
        return r;
      },
      py::arg("theta_urad"), py::arg("values"), py::arg("derived") = py::none(), py::arg("theory") = "penning-polder",
      py::arg("tails_urad") = 0.0);
}

}  // namespace

// Runs once when the module is imported. Crystal and Derived are registered before the functions
// that take them, since pybind11 writes each signature at def time and shows the raw C++ name for
// a type it does not yet know.
PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of bendoscope: the model library, converted for Python.";
  m.attr("__version__") = BENDOSCOPE_VERSION;
  // Ties the state's life to the module's: the capsule deletes it when its last reference goes.
  // module_state() looks it up under exactly this name.
  m.attr("_state") = py::capsule(new bendoscope_python::ModuleState,
                                 [](void* p) { delete static_cast<bendoscope_python::ModuleState*>(p); });

  bendoscope_python::bind_defaults(m);
  bendoscope_python::bind_setup(m);
  m.def(
      "default_setup", [] { return setup_dict(model::Setup{}); }, "The program's default setup.");
  bind_crystal(m);
  bind_derive(m);
  bind_total_and_axes(m);
  bind_summarize(m);
  bind_scan(m);
  bind_input_file(m);
  bind_energy(m);
  bind_map(m);
  bind_flags(m);
  bendoscope_python::bind_plate(m);
  bendoscope_python::bind_curve(m);
  bendoscope_python::bind_program_file(m);
}
