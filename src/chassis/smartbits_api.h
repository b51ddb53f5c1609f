// The C calls of the chassis programming library, as this program uses them.
// Both the run-time binding and the simulated library (libsmartbits-sim.so)
// are written against these signatures.  Every result is a 32-bit code;
// negative means an error in the library's own numbering.
#pragma once

#include <cstdint>

extern "C" {

using NSSocketLink_fn = int32_t (*)(const char* ip_address, int32_t tcp_port, int32_t reserved);
using NSUnLink_fn = int32_t (*)(void);
using HTSlotOwnership_fn = int32_t (*)(int32_t hub, int32_t slot);
using HTSlotReserve_fn = int32_t (*)(int32_t hub, int32_t slot);
using ETGetController_fn = int32_t (*)(void);
using NSSetPortMappingMode_fn = int32_t (*)(int32_t mode);
using HTFindMIIAddress_fn = int32_t (*)(uint16_t* mii_address, uint16_t* second_value, int32_t hub, int32_t slot,
                                        int32_t port);
using HTReadMII_fn = int32_t (*)(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot,
                                 int32_t port);
using HTWriteMII_fn = int32_t (*)(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t hub, int32_t slot,
                                  int32_t port);
using HTTransmitMode_fn = int32_t (*)(int32_t mode, int32_t hub, int32_t slot, int32_t port);
using HTBurstCount_fn = int32_t (*)(int32_t count, int32_t hub, int32_t slot, int32_t port);
using HTFillPattern_fn = int32_t (*)(int32_t entries, const int32_t* pattern, int32_t hub, int32_t slot,
                                     int32_t port);
using HTDataLength_fn = int32_t (*)(int32_t length, int32_t hub, int32_t slot, int32_t port);
using NSDelay_fn = int32_t (*)(int32_t seconds);
using HTRun_fn = int32_t (*)(int32_t mode, int32_t hub, int32_t slot, int32_t port);
using HTGetCounters_fn = int32_t (*)(int32_t* counters, int32_t hub, int32_t slot, int32_t port);
using HTSetCommand_fn = int32_t (*)(int32_t command, int32_t a1, int32_t a2, int32_t a3, void* data, int32_t hub,
                                    int32_t slot, int32_t port);

}  // extern "C"

namespace phylab::smartbits_api {

inline constexpr int32_t kTcpPort = 16385;
inline constexpr int kCounterCount = 18;

// Counter block indexes the program reads.
inline constexpr int kRxPackets = 0;
inline constexpr int kTxPackets = 1;
inline constexpr int kCollisions = 2;
inline constexpr int kCrcErrors = 5;
inline constexpr int kAlignmentErrors = 6;
inline constexpr int kOversize = 7;
inline constexpr int kUndersize = 8;

inline constexpr int32_t kTransmitContinuous = 0;
inline constexpr int32_t kTransmitSingleBurst = 1;
inline constexpr int32_t kRunStart = 2;
inline constexpr int32_t kRunStop = 0;
inline constexpr int32_t kCommandClearCounters = 0x5020;

// Library error codes used across the program and the simulated chassis.
inline constexpr int32_t PORT_NOT_LINKED = -2;
inline constexpr int32_t PARAMETER_RANGE = -5;
inline constexpr int32_t PORT_ALREADY_LINKED = -16;
inline constexpr int32_t HUB_SLOT_PORT_UNAVAILABLE = -17;
inline constexpr int32_t DEVICE_NOT_FOUND_ERROR = -20;
inline constexpr int32_t SOCKET_FAILED = -26;
inline constexpr int32_t SOCKET_TIMEOUT = -27;
inline constexpr int32_t COMMAND_RESPONSE_ERROR = -28;

}  // namespace phylab::smartbits_api
