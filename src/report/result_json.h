// The JSON shape of each thing the program reports, written once and used
// by every document that holds it: the command line's documents, the
// report's document and, through them, the Python module.  docs/schema/
// common.schema.json describes each of them.
//
//   register       {"address": 1, "name": "BMSR", "value": 31085,
//                   "fields": [{"bits": "15", "name": "100Base-T4",
//                               "access": "RO", "value": 0}, ...]}
//   register write {"address": 0, "name": "BMCR", "value": 12544, "ok": true}
//   error entry    {"message": "...", "register": "BMSR", "address": 1}
//   counter set    {"tx_frames": 1000, "rx_frames": 1000, "collisions": 0, ...}
//   cable finding  {"pair": "A", "kind": "open", "distance_m": 42, "amplitude": 0.5}
//   loopback mode  "pcs_input" (loopback_mode_key())
//
// Addresses and values are numbers; a value that could not be read is null
// (a register's fields then carry null values).  Field bits are "15" or
// "13:12", as the register map's decoder (register_fields()) writes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pages/cable_tests.h"
#include "chassis/smartbits_traffic.h"
#include "util/json_writer.h"

namespace phylab {

// Version of every document's schema: raised when a key changes meaning or
// goes away (a new key does not raise it).
inline constexpr int kJsonSchemaVersion = 1;

// The members "schema" and "schema_version" every document starts with:
// the name of its schema in docs/schema/ ("phylab-cli-summary", the file
// phylab-cli-summary.schema.json) and kJsonSchemaVersion.
void write_schema_members(JsonWriter& json, std::string_view schema_name);

void write_register(JsonWriter& json, uint16_t address, std::optional<uint16_t> value);
void write_register_write(JsonWriter& json, uint16_t address, uint16_t value, bool ok);
void write_error(JsonWriter& json, std::string_view message, std::optional<uint16_t> address = std::nullopt);

// One counter per row of kSmbCounterTable, in its order; none: not read.
using CounterSet = std::array<std::optional<int64_t>, kSmbCounterRows>;
// The counters of the chassis block, or all none when `read` is false.
CounterSet counter_set(const SmartBitsTraffic& traffic, bool read);
void write_counter_set(JsonWriter& json, const CounterSet& counters);

// `pair` is "A" or "B".
void write_cable_finding(JsonWriter& json, std::string_view pair, const TdrChannelFinding& finding);
// The finding's members into an object the caller opened, for a finding
// that says more (the report's pairs): pair, kind, distance_m, amplitude.
void write_cable_finding_members(JsonWriter& json, std::string_view pair, std::string_view kind,
                                 std::optional<double> distance_m, std::optional<double> amplitude);

}  // namespace phylab
