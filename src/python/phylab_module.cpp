// The bindings of the phylab module's core (phylab._phylab): the Bench
// class (bench.h) and the translation of its errors into phylab's own.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bench.h"
#include "bench_error.h"
#include "cli/exit_status.h"
#include "session/bench_file.h"
#include "session/sim_bench_options.h"
#include "util/version.h"

namespace py = pybind11;

namespace phylab::python {
// The ident of Python's main thread, stored once when the module is imported; 0 before that.
unsigned long g_main_thread = 0;
}  // namespace phylab::python

PYBIND11_MODULE(_phylab, m) {
  using phylab::python::Bench;
  using phylab::python::BenchError;
  m.doc() = "The C++ core of the phylab module: one bench and its session (use the phylab package).";
  m.attr("version") = phylab::kVersion;
  // phylab-cli's status for a command line that was wrong (cli/exit_status.h).
  m.attr("EXIT_USAGE") = phylab::cli::kExitUsage;
  // Taken from the threading module at import time, so it names the thread Python treats as main.
  phylab::python::g_main_thread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  // Every C++ exception leaving a binding passes through here; only BenchError is caught, so other
  // exceptions fall through to pybind11's other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const BenchError& e) {
      py::module_ errors = py::module_::import("phylab._errors");
      // The link kind maps to LinkError, chassis to ChassisError, and every other kind to
      // UsageError.
      const char* name = e.kind == BenchError::link ? "LinkError" : e.kind == BenchError::chassis ? "ChassisError"
                                                                                                    : "UsageError";
      py::object error;
      // Only a chassis error carries call and code; an empty call and a missing code become None,
      // so Python sees absence rather than '' or 0.
      if (e.kind == BenchError::chassis) {
        error = errors.attr(name)(e.message, py::arg("call") = e.call.empty() ? py::object(py::none()) : py::str(e.call),
                                  py::arg("code") = e.code ? py::object(py::int_(*e.code)) : py::object(py::none()));
      } else {
        error = errors.attr(name)(e.message);
      }
      // The constructed instance is set as the pending error with its own type, so the Python
      // caller receives that object with its attributes.
      PyErr_SetObject(error.get_type().ptr(), error.ptr());
    }
  });

  // Each method and property forwards to the same-named Bench member; the constructor is picked by
  // argument types, a string list and a bool for a simulated bench, four values for a real one.
  py::class_<Bench>(m, "Bench", "One bench: a session on the board and the chassis, with the bench for a simulated one.")
      .def(py::init<const std::vector<std::string>&, bool>(), py::arg("bench_args"), py::arg("wait_for_link") = true,
           "A simulated bench started with these options of --sim.")
      .def(py::init<const std::string&, const std::string&, int, const std::string&>(), py::arg("port"),
           py::arg("chassis"), py::arg("slot"), py::arg("smartbits_lib"), "A real bench.")
      .def("close", &Bench::close, "Releases the chassis slot and the port, and stops a simulated bench.")
      .def_property_readonly("closed", &Bench::closed)
      .def_property_readonly("has_chassis", &Bench::has_chassis)
      .def_property_readonly("connection", &Bench::connection)
      .def_property_readonly("board_port", &Bench::board_port)
      .def_property_readonly("chassis_port", &Bench::chassis_port)
      .def_property_readonly("chassis_address", &Bench::chassis_address)
      .def_property_readonly("bench_text", &Bench::bench_text)
      .def("stop", &Bench::stop, "Stops the running operation (from another thread).")
      .def("command", &Bench::command, py::arg("args"))
      .def("report", &Bench::report, py::arg("args"), py::arg("limits_text") = std::nullopt)
      .def("run_script", &Bench::run_script, py::arg("text"))
      .def("fpga_read", &Bench::fpga_read, py::arg("address"))
      .def("fpga_write", &Bench::fpga_write, py::arg("address"), py::arg("value"))
      .def("mdio_read", &Bench::mdio_read, py::arg("core"), py::arg("reg"))
      .def("mdio_write", &Bench::mdio_write, py::arg("core"), py::arg("reg"), py::arg("value"))
      .def("mii_read", &Bench::mii_read, py::arg("reg"))
      .def("mii_write", &Bench::mii_write, py::arg("reg"), py::arg("value"))
      .def("wait_for_link", &Bench::wait_for_link, py::arg("timeout"))
      .def("take_messages", &Bench::take_messages);

  m.def("bench_option_values", [](const std::string& name) { return phylab::sim::bench_option_values(name); },
        py::arg("name"), "How many values the --sim option takes (0 or 1), or -1 when it is none.");
  m.def("bench_options_help", &phylab::sim::bench_options_help);
  // The bench file, as every front end reads it (session/bench_file.h).
  auto bench_dict = [](const phylab::NamedBench& b) {
    py::dict bench;
    bench["name"] = b.name;
    bench["port"] = b.port;
    // An empty chassis, a slot of 0 and an empty library each become None, so a bench without a
    // chassis reads that way in Python.
    bench["chassis"] = b.chassis.empty() ? py::object(py::none()) : py::str(b.chassis);
    bench["slot"] = b.slot != 0 ? py::object(py::int_(b.slot)) : py::object(py::none());
    bench["chassis_library"] = b.chassis_library.empty() ? py::object(py::none()) : py::str(b.chassis_library);
    bench["description"] = b.description;
    return bench;
  };
  auto read_benches = [](const std::string& path) {
    // An empty path means the default file from bench_file_path(); any other path is used as
    // given.
    phylab::BenchFile file = phylab::read_bench_file(path.empty() ? phylab::bench_file_path() : std::filesystem::path(path));
    // A refused file becomes UsageError with the reader's own error text, so both functions below
    // only see a file that read.
    if (!file.ok()) phylab::python::usage_error(file.error);
    return file;
  };
  m.def(
      "read_bench_file",
      [bench_dict, read_benches](const std::string& path) {
        const phylab::BenchFile file = read_benches(path);
        py::list benches;
        for (const phylab::NamedBench& b : file.benches) benches.append(bench_dict(b));
        // The path returned is the file actually read, which differs from the argument when that
        // was empty.
        return py::make_tuple(file.path.string(), benches);
      },
      py::arg("path") = "",
      "The bench file's path and its benches (dicts); a refused file raises UsageError.  An empty path: "
      "PHYLAB_BENCH_FILE, else benches.ini in the configuration folder.");
  m.def(
      "find_bench",
      [bench_dict, read_benches](const std::string& name, const std::string& path) {
        const phylab::BenchFile file = read_benches(path);
        // find gives null for an unknown name; that case raises, naming the file and its benches,
        // before the dereference below.
        const phylab::NamedBench* bench = file.find(name);
        if (!bench) phylab::python::usage_error(file.unknown_bench_error(name));
        return bench_dict(*bench);
      },
      py::arg("name"), py::arg("path") = "",
      "The bench `name` of the bench file (a dict); UsageError naming the file and its benches when it has none.");
}
