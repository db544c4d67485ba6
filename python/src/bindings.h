#pragma once
// What the parts of bendoscope._core share: raising the package's exceptions,
// numpy arrays in and out, and the functions that bind each part.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kept_threads.h"
#include "model/result.h"
#include "takagi_taupin/worker_pool.h"

namespace bendoscope_python {

// The module's threads, kept for its lifetime (core_module.cpp), for a call that asks for
// `threads` (0: every core; more than the cores run on the cores); none for one thread, which
// runs on the calling thread. Called with the GIL held.
takagi_taupin::WorkerPool* module_pool(unsigned threads);
// The module's threads for its long calls (interruptible.h). Called with the GIL held.
KeptThreads& module_call_threads();

using Array = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// The exception classes live in Python (bendoscope.errors), so that the pure
// Python parts raise the same ones.
[[noreturn]] inline void raise_error(const char* class_name, const std::string& message) {
  pybind11::object cls = pybind11::module_::import("bendoscope.errors").attr(class_name);
  PyErr_SetObject(cls.ptr(), pybind11::str(message).ptr());
  throw pybind11::error_already_set();
}

[[noreturn]] inline void raise_error(const model::Error& e) {
  raise_error(e.kind == model::Error::Kind::crystal_file ? "CrystalFileError" : "SetupError", e.message);
}

inline std::span<const double> as_span(const Array& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }

inline Array one_dimensional(const pybind11::handle& values, const char* what) {
  Array a = Array::ensure(values);
  if (!a) throw pybind11::error_already_set();
  if (a.ndim() != 1) throw pybind11::value_error(std::string(what) + " must be one-dimensional");
  return a;
}

// The values of a one-dimensional array, copied.
inline std::vector<double> vector_of(const pybind11::handle& values, const char* what) {
  const Array a = one_dimensional(values, what);
  return {a.data(), a.data() + a.size()};
}

// The vector's storage handed to numpy without a copy.
inline Array array_from(std::vector<double>&& values) {
  auto* owned = new std::vector<double>(std::move(values));
  pybind11::capsule release(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  if (owned->empty()) return Array(0);
  return Array(static_cast<pybind11::ssize_t>(owned->size()), owned->data(), release);
}

inline Array array_of(const std::vector<double>& values) { return array_from(std::vector<double>(values)); }

// As array_from, for the amplitudes.
inline pybind11::array_t<std::complex<double>> complex_array_from(std::vector<std::complex<double>>&& values) {
  auto* owned = new std::vector<std::complex<double>>(std::move(values));
  pybind11::capsule release(owned, [](void* p) { delete static_cast<std::vector<std::complex<double>>*>(p); });
  if (owned->empty()) return pybind11::array_t<std::complex<double>>(0);
  return pybind11::array_t<std::complex<double>>(static_cast<pybind11::ssize_t>(owned->size()), owned->data(), release);
}

// setup_binding.cpp
std::int32_t polarization_of(const pybind11::handle& value);
// A number, or a text with a unit of bendoscope.units' `quantity` (a bare number in
// `bare_unit`, nullptr: the quantity's own); SetupError naming `field` otherwise.
double real_of(const pybind11::handle& value, const char* field, const char* quantity, const char* bare_unit = nullptr);
void bind_setup(pybind11::module_& m);
// curve_binding.cpp
void bind_curve(pybind11::module_& m);
// plate_binding.cpp
void bind_plate(pybind11::module_& m);
// program_file_binding.cpp: the input file's Y grid and the curve file's 1PE13.6 rows
void bind_program_file(pybind11::module_& m);
// defaults_binding.cpp: _core.defaults
void bind_defaults(pybind11::module_& m);

}  // namespace bendoscope_python
