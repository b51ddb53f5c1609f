/*
 * Writes the shared JSON pieces (registers with their decoded fields, register writes, error
 * entries, counter sets and cable findings) into a JsonWriter the caller owns. Most of these
 * functions open and close their own object. write_schema_members and write_cable_finding_members
 * instead add members to an object the caller already has open. counter_set copies the chassis
 * counters into table order, so write_counter_set can write them under the table's keys without
 * looking at the traffic again.
 */
#include "report/result_json.h"

#include "registers/register_dump.h"
#include "registers/register_trace.h"

namespace phylab {

void write_schema_members(JsonWriter& json, std::string_view schema_name) {
  json.field("schema", schema_name).field("schema_version", kJsonSchemaVersion);
}

void write_register(JsonWriter& json, uint16_t address, std::optional<uint16_t> value) {
  json.begin_object().field("address", address).field("name", register_display_name(address)).field("value", value);
  json.key("fields").begin_array();
  for (const RegisterField& field : register_fields(address)) {
    json.begin_object().field("bits", field.bits_text()).field("name", field.name).field("access", field.access);
    // With no register value, each field is written with a null value instead of a decoded one, so
    // fields are null exactly when the register was not read.
    json.field("value", value ? std::optional<unsigned>(field.value_of(*value)) : std::nullopt).end_object();
  }
  json.end_array().end_object();
}

void write_register_write(JsonWriter& json, uint16_t address, uint16_t value, bool ok) {
  json.begin_object().field("address", address).field("name", register_display_name(address));
  json.field("value", value).field("ok", ok).end_object();
}

void write_error(JsonWriter& json, std::string_view message, std::optional<uint16_t> address) {
  json.begin_object().field("message", message);
  if (address) {
    json.field("register", register_display_name(*address)).field("address", *address);
  } else {
    // Both keys are written as null rather than left out, so every error entry has the same
    // members.
    json.null_field("register").null_field("address");
  }
  json.end_object();
}

CounterSet counter_set(const SmartBitsTraffic& traffic, bool read) {
  CounterSet set;
  // Counters that were not read keep every entry empty, and each one is written as null.
  if (!read) return set;
  for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
    // Table row i takes the block slot its block_index names. For example, a row with block_index
    // 3 takes counter_block()[3], which keeps the set in table order whatever the block's order
    // is.
    set[i] = traffic.counter_block()[static_cast<size_t>(kSmbCounterTable[i].block_index)];
  }
  return set;
}

void write_counter_set(JsonWriter& json, const CounterSet& counters) {
  json.begin_object();
  for (size_t i = 0; i < kSmbCounterTable.size(); ++i) json.field(kSmbCounterTable[i].key, counters[i]);
  json.end_object();
}

void write_cable_finding_members(JsonWriter& json, std::string_view pair, std::string_view kind,
                                 std::optional<double> distance_m, std::optional<double> amplitude) {
  json.field("pair", pair).field("kind", kind).field("distance_m", distance_m).field("amplitude", amplitude);
}

void write_cable_finding(JsonWriter& json, std::string_view pair, const TdrChannelFinding& finding) {
  json.begin_object();
  write_cable_finding_members(json, pair, tdr_finding_name(finding.kind), finding.distance_m, finding.amplitude);
  json.end_object();
}

}  // namespace phylab
