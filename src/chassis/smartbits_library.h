// The chassis programming library, bound at run time.
//
// The library is a plain C shared library exporting the calls of
// smartbits_api.h.  It is loaded by path with dlopen (LoadLibrary on Windows);
// the path comes from, in order: the caller (a command-line option), the
// environment variable PHYLAB_SMARTBITS_LIB, or the default name
// kDefaultSmartBitsLibrary, which the system's loader looks up on its usual
// search path so a vendor library can simply be dropped in.
//
// A library that cannot be loaded, or lacks one of the calls, leaves the
// binding unloaded: load_error() says which file and why, and every call then
// answers kLibraryUnavailable without touching anything.  The binding can also
// be built from a table of function pointers (SmartBitsCalls), which is how
// tests put a fake chassis behind it; an empty entry answers the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chassis/smartbits_api.h"

namespace phylab {

#ifdef _WIN32
inline constexpr const char* kDefaultSmartBitsLibrary = "ETSMBW32.dll";
#else
inline constexpr const char* kDefaultSmartBitsLibrary = "libsmartbits.so";
#endif
inline constexpr const char* kSmartBitsLibraryEnv = "PHYLAB_SMARTBITS_LIB";

// The result of every call when the library is not there: the library's own
// "UNSPECIFIED ERROR", so it is logged like any other failure.
inline constexpr int32_t kLibraryUnavailable = -1;

// Every call of the table, once; each entry is a symbol the library exports.
#define PHYLAB_SMARTBITS_CALLS(X) \
  X(NSSocketLink)                 \
  X(NSUnLink)                     \
  X(HTSlotOwnership)              \
  X(HTSlotReserve)                \
  X(ETGetController)              \
  X(NSSetPortMappingMode)         \
  X(HTFindMIIAddress)             \
  X(HTReadMII)                    \
  X(HTWriteMII)                   \
  X(HTTransmitMode)               \
  X(HTBurstCount)                 \
  X(HTFillPattern)                \
  X(HTDataLength)                 \
  X(NSDelay)                      \
  X(HTRun)                        \
  X(HTGetCounters)                \
  X(HTSetCommand)

struct SmartBitsCalls {
#define PHYLAB_SMARTBITS_FIELD(name) name##_fn name = nullptr;
  PHYLAB_SMARTBITS_CALLS(PHYLAB_SMARTBITS_FIELD)
#undef PHYLAB_SMARTBITS_FIELD
};

class SmartBitsLibrary {
 public:
  // The path to load: `explicit_path` when given, else the environment
  // variable, else the default name.
  static std::string resolve_path(std::string_view explicit_path = {});

  // Loads the library at resolve_path(explicit_path).
  static SmartBitsLibrary load(std::string_view explicit_path = {});

  // A binding over an existing table (a fake chassis in tests).
  explicit SmartBitsLibrary(const SmartBitsCalls& calls);

  SmartBitsLibrary(SmartBitsLibrary&& other) noexcept;
  SmartBitsLibrary& operator=(SmartBitsLibrary&& other) noexcept;
  SmartBitsLibrary(const SmartBitsLibrary&) = delete;
  SmartBitsLibrary& operator=(const SmartBitsLibrary&) = delete;
  ~SmartBitsLibrary();

  bool loaded() const { return load_error_.empty(); }
  // Empty when loaded; otherwise one message naming the file, the reason and
  // how to point the program at the right library.
  const std::string& load_error() const { return load_error_; }
  // The path that was loaded or tried; empty for a table binding.
  const std::string& path() const { return path_; }
  // Where the loader looked for it ("at /opt/x/libsmartbits.so", or "on the
  // loader's search path (...)" for a bare file name); empty for a table
  // binding.
  const std::string& where_looked() const { return looked_; }

  int32_t NSSocketLink(const char* ip_address, int32_t tcp_port, int32_t reserved) const;
  int32_t NSUnLink() const;
  int32_t HTSlotOwnership(int32_t hub, int32_t slot) const;
  int32_t HTSlotReserve(int32_t hub, int32_t slot) const;
  int32_t ETGetController() const;
  int32_t NSSetPortMappingMode(int32_t mode) const;
  int32_t HTFindMIIAddress(uint16_t* mii_address, uint16_t* second_value, int32_t hub, int32_t slot,
                           int32_t port) const;
  int32_t HTReadMII(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot,
                    int32_t port) const;
  int32_t HTWriteMII(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t hub, int32_t slot,
                     int32_t port) const;
  int32_t HTTransmitMode(int32_t mode, int32_t hub, int32_t slot, int32_t port) const;
  int32_t HTBurstCount(int32_t count, int32_t hub, int32_t slot, int32_t port) const;
  int32_t HTFillPattern(int32_t entries, const int32_t* pattern, int32_t hub, int32_t slot, int32_t port) const;
  int32_t HTDataLength(int32_t length, int32_t hub, int32_t slot, int32_t port) const;
  int32_t NSDelay(int32_t seconds) const;
  int32_t HTRun(int32_t mode, int32_t hub, int32_t slot, int32_t port) const;
  int32_t HTGetCounters(int32_t* counters, int32_t hub, int32_t slot, int32_t port) const;
  int32_t HTSetCommand(int32_t command, int32_t a1, int32_t a2, int32_t a3, void* data, int32_t hub,
                       int32_t slot, int32_t port) const;

 private:
  SmartBitsLibrary() = default;
  void release();

  SmartBitsCalls calls_{};
  void* handle_ = nullptr;  // the loaded module; null for a table binding
  std::string path_;
  std::string looked_;
  std::string load_error_;
};

}  // namespace phylab
