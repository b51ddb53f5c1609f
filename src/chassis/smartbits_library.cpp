/*
 * Loads the chassis library at run time and wraps each of its exported calls. load() resolves the
 * path, opens the module and binds every symbol listed in PHYLAB_SMARTBITS_CALLS into a
 * SmartBitsCalls table. The module is kept only when all symbols are found; otherwise it is
 * closed, and load_error_ names the file, where it was looked for and the missing names. Each
 * wrapper goes through invoke(), so a null entry, from a failed load or a partial test table,
 * answers kLibraryUnavailable. Moves hand the table and handle over and leave the source with a
 * null handle and an empty table.
 */
#include "chassis/smartbits_library.h"

#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace phylab {

namespace {

// Appended to both load errors so the message tells the user how to point the program at the right
// file.
constexpr const char* kFixHint = " Set PHYLAB_SMARTBITS_LIB (or give the path on the command line) to the chassis "
                                 "library's full path.";

#ifdef _WIN32
void* open_module(const std::string& path, std::string& why) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) why = "Windows error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
void* find_symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_module(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* open_module(const std::string& path, std::string& why) {
  // RTLD_NOW resolves the library's references at load, so an incomplete library fails here rather
  // than on a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    why = text != nullptr ? text : "unknown loader error";
  }
  return handle;
}
void* find_symbol(void* handle, const char* name) {
  // Clears any earlier loader error; a null result from dlsym is then treated as a missing call.
  dlerror();
  return dlsym(handle, name);
}
void close_module(void* handle) { dlclose(handle); }
#endif

// Fills slot with the symbol's address or, if the symbol is absent, leaves it null and appends the
// name to missing, comma-separated. For example, two absent calls give "HTRun, HTGetCounters".
// Every call is tried, so one message lists them all.
template <typename Fn>
void bind(void* handle, const char* name, Fn& slot, std::string& missing) {
  void* symbol = find_symbol(handle, name);
  if (symbol == nullptr) {
    missing += missing.empty() ? "" : ", ";
    missing += name;
    return;
  }
  slot = reinterpret_cast<Fn>(symbol);
}

// Calls `fn` when the table has it, else answers like an absent library.
template <typename Fn, typename... Args>
int32_t invoke(Fn fn, Args... args) {
  // A hand-built table may leave entries null. Those entries answer kLibraryUnavailable (-1),
  // which the call log names UNSPECIFIED ERROR.
  return fn != nullptr ? fn(args...) : kLibraryUnavailable;
}

// Where the loader looks for `path`: that file when the path names a folder,
// else the loader's search path.
std::string search_place(const std::string& path) {
  // A path containing a slash is opened as that file; a bare name goes through the search path,
  // whose folders are listed for the message.
  if (path.find('/') != std::string::npos) return "at " + path;
#ifdef _WIN32
  return "on the Windows DLL search path (the program's folder, the system folders, PATH)";
#else
  const char* ld_path = std::getenv("LD_LIBRARY_PATH");
  // An unset or empty LD_LIBRARY_PATH shows as "unset".
  const std::string folders = ld_path != nullptr && *ld_path != '\0' ? std::string(ld_path) : "unset";
  return "on the loader's search path (LD_LIBRARY_PATH: " + folders +
         "; the program's own library folder; the folders of /etc/ld.so.cache; /lib and /usr/lib)";
#endif
}

}  // namespace

std::string SmartBitsLibrary::resolve_path(std::string_view explicit_path) {
  // Precedence: a non-empty argument, then a non-empty PHYLAB_SMARTBITS_LIB, then the platform's
  // default name.
  if (!explicit_path.empty()) return std::string(explicit_path);
  const char* from_env = std::getenv(kSmartBitsLibraryEnv);
  if (from_env != nullptr && *from_env != '\0') return from_env;
  return kDefaultSmartBitsLibrary;
}

SmartBitsLibrary SmartBitsLibrary::load(std::string_view explicit_path) {
  SmartBitsLibrary library;
  library.path_ = resolve_path(explicit_path);

  // looked_ is filled before the open, so it appears in the error text and in where_looked()
  // whether or not the load succeeds.
  library.looked_ = search_place(library.path_);
  std::string why;
  void* handle = open_module(library.path_, why);
  if (handle == nullptr) {
    library.load_error_ = "Cannot load the chassis library \"" + library.path_ + "\", looked for " + library.looked_ +
                          ": " + why + "." + kFixHint;
    return library;
  }

  SmartBitsCalls calls;
  std::string missing;
// Expands to one bind() per listed call name, so the table fields and the bound symbols come from
// the same list.
#define PHYLAB_SMARTBITS_BIND(name) bind(handle, #name, calls.name, missing);
  PHYLAB_SMARTBITS_CALLS(PHYLAB_SMARTBITS_BIND)
#undef PHYLAB_SMARTBITS_BIND

  if (!missing.empty()) {
    // The module is closed rather than kept partly bound; the returned library stays unloaded with
    // a null table.
    close_module(handle);
    library.load_error_ = "The file \"" + library.path_ + "\" is not a chassis library this program can use: it lacks " +
                          missing + "." + kFixHint;
    return library;
  }
  // handle_ is set only after every symbol is found, so a non-null handle always comes with a
  // complete table.
  library.handle_ = handle;
  library.calls_ = calls;
  return library;
}

// A table binding has no handle, path or error, so loaded() is true and release() closes nothing.
SmartBitsLibrary::SmartBitsLibrary(const SmartBitsCalls& calls) : calls_(calls) {}

SmartBitsLibrary::SmartBitsLibrary(SmartBitsLibrary&& other) noexcept
    : calls_(std::exchange(other.calls_, SmartBitsCalls{})),
      handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      load_error_(std::move(other.load_error_)) {}

SmartBitsLibrary& SmartBitsLibrary::operator=(SmartBitsLibrary&& other) noexcept {
  // Self-assignment is skipped because release() would otherwise clear the table before it is
  // read.
  if (this != &other) {
    release();
    calls_ = std::exchange(other.calls_, SmartBitsCalls{});
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    load_error_ = std::move(other.load_error_);
    looked_ = std::move(other.looked_);
  }
  return *this;
}

SmartBitsLibrary::~SmartBitsLibrary() { release(); }

// Nulls the table first, so any later call through this object answers kLibraryUnavailable instead
// of calling into a closed module.
void SmartBitsLibrary::release() {
  calls_ = SmartBitsCalls{};
  if (handle_ != nullptr) close_module(handle_);
  handle_ = nullptr;
}

// Each wrapper forwards its arguments unchanged; pointer arguments go straight to the library,
// which writes its results through them.
int32_t SmartBitsLibrary::NSSocketLink(const char* ip_address, int32_t tcp_port, int32_t reserved) const {
  return invoke(calls_.NSSocketLink, ip_address, tcp_port, reserved);
}
int32_t SmartBitsLibrary::NSUnLink() const { return invoke(calls_.NSUnLink); }
int32_t SmartBitsLibrary::HTSlotOwnership(int32_t hub, int32_t slot) const {
  return invoke(calls_.HTSlotOwnership, hub, slot);
}
int32_t SmartBitsLibrary::HTSlotReserve(int32_t hub, int32_t slot) const {
  return invoke(calls_.HTSlotReserve, hub, slot);
}
int32_t SmartBitsLibrary::ETGetController() const { return invoke(calls_.ETGetController); }
int32_t SmartBitsLibrary::NSSetPortMappingMode(int32_t mode) const {
  return invoke(calls_.NSSetPortMappingMode, mode);
}
int32_t SmartBitsLibrary::HTFindMIIAddress(uint16_t* mii_address, uint16_t* second_value, int32_t hub,
                                           int32_t slot, int32_t port) const {
  return invoke(calls_.HTFindMIIAddress, mii_address, second_value, hub, slot, port);
}
int32_t SmartBitsLibrary::HTReadMII(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t hub,
                                    int32_t slot, int32_t port) const {
  return invoke(calls_.HTReadMII, mii_address, reg, value, hub, slot, port);
}
int32_t SmartBitsLibrary::HTWriteMII(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t hub,
                                     int32_t slot, int32_t port) const {
  return invoke(calls_.HTWriteMII, mii_address, reg, value, hub, slot, port);
}
int32_t SmartBitsLibrary::HTTransmitMode(int32_t mode, int32_t hub, int32_t slot, int32_t port) const {
  return invoke(calls_.HTTransmitMode, mode, hub, slot, port);
}
int32_t SmartBitsLibrary::HTBurstCount(int32_t count, int32_t hub, int32_t slot, int32_t port) const {
  return invoke(calls_.HTBurstCount, count, hub, slot, port);
}
int32_t SmartBitsLibrary::HTFillPattern(int32_t entries, const int32_t* pattern, int32_t hub, int32_t slot,
                                        int32_t port) const {
  return invoke(calls_.HTFillPattern, entries, pattern, hub, slot, port);
}
int32_t SmartBitsLibrary::HTDataLength(int32_t length, int32_t hub, int32_t slot, int32_t port) const {
  return invoke(calls_.HTDataLength, length, hub, slot, port);
}
int32_t SmartBitsLibrary::NSDelay(int32_t seconds) const { return invoke(calls_.NSDelay, seconds); }
int32_t SmartBitsLibrary::HTRun(int32_t mode, int32_t hub, int32_t slot, int32_t port) const {
  return invoke(calls_.HTRun, mode, hub, slot, port);
}
int32_t SmartBitsLibrary::HTGetCounters(int32_t* counters, int32_t hub, int32_t slot, int32_t port) const {
  return invoke(calls_.HTGetCounters, counters, hub, slot, port);
}
int32_t SmartBitsLibrary::HTSetCommand(int32_t command, int32_t a1, int32_t a2, int32_t a3, void* data,
                                       int32_t hub, int32_t slot, int32_t port) const {
  return invoke(calls_.HTSetCommand, command, a1, a2, a3, data, hub, slot, port);
}

}  // namespace phylab
