/*
 * Sends each chassis library call a session makes to the bench's own loaded copy of the library
 * and counts failures per operation. forwarding_calls() builds one static table; each of its
 * entries reads the thread-local t_calls pointer, which a CallScope sets for its lifetime, so
 * calls must run on the thread that holds the scope. load_calls() fills a ChassisCalls through
 * dlopen and dlsym. load_private_sim_calls() copies the simulated library into a new temporary
 * folder, loads that copy and then removes the folder.
 */
#include "chassis_calls.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "bench_error.h"
#include "chassis/smartbits_library.h"

namespace fs = std::filesystem;

namespace phylab::python {

std::atomic<int> g_real_chassis_benches{0};

namespace {

// Each thread has its own pointer, which is null outside any CallScope.
thread_local ChassisCalls* t_calls = nullptr;

template <typename Fn>
struct Forward;
template <typename... A>
struct Forward<int32_t (*)(A...)> {
  template <auto Field, const char* Name>
  static int32_t call(A... args) {
    ChassisCalls* calls = t_calls;
    // Without a scope, or when dlsym found no such symbol, nothing is called and
    // kLibraryUnavailable is returned.
    if (calls == nullptr || (calls->real.*Field) == nullptr) return kLibraryUnavailable;
    const int32_t result = (calls->real.*Field)(args...);
    // The post-increment records the name and code only for the first negative result. Calls
    // returning -3 and then -7 keep code -3 and leave failures at 2.
    if (result < 0 && calls->failures++ == 0) {
      calls->first_call = Name;
      calls->first_code = result;
    }
    return result;
  }
};

#define PHYLAB_CALL_NAME(name) constexpr char k##name##Name[] = #name;
PHYLAB_SMARTBITS_CALLS(PHYLAB_CALL_NAME)
#undef PHYLAB_CALL_NAME

}  // namespace

// Scopes nest: the destructor puts back the pointer that was there before.
CallScope::CallScope(ChassisCalls& calls) : previous_(t_calls) { t_calls = &calls; }
CallScope::~CallScope() { t_calls = previous_; }

const SmartBitsCalls& forwarding_calls() {
  static const SmartBitsCalls table = [] {
    SmartBitsCalls t;
#define PHYLAB_FORWARD(name) t.name = &Forward<name##_fn>::call<&SmartBitsCalls::name, k##name##Name>;
    PHYLAB_SMARTBITS_CALLS(PHYLAB_FORWARD)
#undef PHYLAB_FORWARD
    return t;
  }();
  return table;
}

void load_calls(const std::string& path, ChassisCalls& calls) {
  {
    // This check load gives the binding's own message and goes out of scope before the dlopen.
    const SmartBitsLibrary check = SmartBitsLibrary::load(path);
    if (!check.loaded()) throw BenchError{BenchError::chassis, check.load_error(), {}, {}};
  }
  // RTLD_LOCAL keeps this copy's symbols out of the global namespace, so copies loaded for
  // different benches stay apart.
  calls.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (calls.handle == nullptr) throw BenchError{BenchError::chassis, "cannot load " + path, {}, {}};
// A symbol the library lacks leaves a null entry, which Forward answers with kLibraryUnavailable.
#define PHYLAB_LOOKUP(name) calls.real.name = reinterpret_cast<name##_fn>(::dlsym(calls.handle, #name));
  PHYLAB_SMARTBITS_CALLS(PHYLAB_LOOKUP)
#undef PHYLAB_LOOKUP
}

namespace {

// The simulated chassis library for this module: the build tree's beside a
// module in the build tree, else the one installed with the module.
fs::path sim_library() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&sim_library), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const fs::path here = fs::weakly_canonical(fs::path(info.dli_fname).parent_path(), ec);
  if (here == fs::weakly_canonical(PHYLAB_PYTHON_BUILD_DIR, ec)) return PHYLAB_SIM_LIBRARY_BUILD_PATH;
  return fs::weakly_canonical(here / PHYLAB_PYTHON_TO_SIM_LIBRARY / "libsmartbits-sim.so", ec);
}

}  // namespace

void load_private_sim_calls(ChassisCalls& calls) {
  const fs::path source = sim_library();
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(source, ec))
    throw BenchError{BenchError::chassis, "the simulated chassis library is missing (looked for " +
                                              source.string() + ")", {}, {}};
  std::string folder = (fs::temp_directory_path(ec) / "phylab-python-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr)
    throw BenchError{BenchError::chassis, "cannot make a temporary folder for the chassis library", {}, {}};
  const fs::path copy = fs::path(folder) / "libsmartbits-sim.so";
  fs::copy_file(source, copy, ec);
  if (!ec) {
    try {
      load_calls(copy.string(), calls);
    } catch (...) {
      fs::remove_all(folder, ec);
      throw;
    }
  }
  // The copy error is saved because remove_all reuses ec. The folder is removed after a load as
  // well, while the loaded copy stays mapped.
  const std::error_code copied = ec;
  fs::remove_all(folder, ec);
  if (copied) throw BenchError{BenchError::chassis, "cannot copy " + source.string() + ": " + copied.message(), {}, {}};
}

}  // namespace phylab::python
