/*
 * Turns one request line into one response line for one session. answer_request splits the line
 * into words, finds the kCalls row whose name equals the first word, parses the remaining words as
 * 64-bit integers, and checks their count and that each fits in 32 bits. Only then does it call
 * the row's run, which calls the matching ChassisModel method and formats the result with answer.
 * Malformed input never reaches the model; it gets a bare error code instead.
 */
#include "sim/chassis/chassis_protocol.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "sim/chassis/chassis_wire.h"
#include "chassis/smartbits_api.h"

namespace phylab::sim {

namespace {

namespace api = phylab::smartbits_api;
using Args = std::vector<int64_t>;
using Session = ChassisModel::SessionId;

// Every argument passes through this check in answer_request before any run sees it.
bool fits_int32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Because of the fits_int32 check, this cast keeps every argument's value.
int32_t i32(int64_t v) { return static_cast<int32_t>(v); }

// Output values follow only a non-negative code: answer(0, {5, 7}) gives "0 5 7\n", while
// answer(-1, {5}) gives just "-1\n".
std::string answer(int32_t code, const std::vector<int64_t>& values = {}) {
  if (code < 0) return code_response(code);
  return chassis_wire::format_line(std::to_string(code), values);
}

// One table row: the wire name, the argument count answer_request enforces, and the function that
// maps the checked arguments onto the model.
struct Call {
  std::string_view name;
  std::size_t arg_count;  // the fixed arguments; HTFillPattern adds its entries
  std::string (*run)(ChassisModel& model, Session session, const Args& a);
};

// One row per library call the chassis answers.
const Call kCalls[] = {
    {"NSSocketLink", 1, [](ChassisModel& m, Session s, const Args&) { return answer(m.link(s)); }},
    {"NSUnLink", 0, [](ChassisModel& m, Session s, const Args&) { return answer(m.unlink(s)); }},
    {"HTSlotOwnership", 2,
     [](ChassisModel& m, Session s, const Args& a) { return answer(m.slot_ownership(s, i32(a[0]), i32(a[1]))); }},
    {"HTSlotReserve", 2,
     [](ChassisModel& m, Session s, const Args& a) { return answer(m.slot_reserve(s, i32(a[0]), i32(a[1]))); }},
    {"ETGetController", 0, [](ChassisModel& m, Session s, const Args&) { return answer(m.get_controller(s)); }},
    {"NSSetPortMappingMode", 1,
     [](ChassisModel& m, Session s, const Args& a) { return answer(m.set_port_mapping_mode(s, i32(a[0]))); }},
    {"HTFindMIIAddress", 3,
     [](ChassisModel& m, Session s, const Args& a) {
       // The outputs start at 0, and answer sends them only when the code is not negative.
       uint16_t address = 0;
       uint16_t identifier = 0;
       int32_t code = m.find_mii_address(s, i32(a[0]), i32(a[1]), i32(a[2]), address, identifier);
       return answer(code, {address, identifier});
     }},
    {"HTReadMII", 5,
     [](ChassisModel& m, Session s, const Args& a) {
       uint16_t value = 0;
       int32_t code = m.read_mii(s, a[0], a[1], value, i32(a[2]), i32(a[3]), i32(a[4]));
       return answer(code, {value});
     }},
    {"HTWriteMII", 6,
     [](ChassisModel& m, Session s, const Args& a) {
       return answer(m.write_mii(s, a[0], a[1], a[2], i32(a[3]), i32(a[4]), i32(a[5])));
     }},
    {"HTTransmitMode", 4,
     [](ChassisModel& m, Session s, const Args& a) {
       return answer(m.transmit_mode(s, i32(a[0]), i32(a[1]), i32(a[2]), i32(a[3])));
     }},
    {"HTBurstCount", 4,
     [](ChassisModel& m, Session s, const Args& a) {
       return answer(m.burst_count(s, i32(a[0]), i32(a[1]), i32(a[2]), i32(a[3])));
     }},
    {"HTFillPattern", 4,
     [](ChassisModel& m, Session s, const Args& a) {
       // a[0] is the entry count and must match the words after the four fixed ones. For
       // "HTFillPattern 2 0 1 3 10 20", a.size() is 6 and 6 - 4 = 2. answer_request has already
       // ensured at least four arguments, so the subtraction cannot wrap.
       if (a[0] < 0 || a[0] > chassis_wire::kMaxFillEntries || static_cast<std::size_t>(a[0]) != a.size() - 4)
         return answer(api::PARAMETER_RANGE);
       std::vector<int32_t> pattern;
       // The entries start after the count and the three fixed arguments a[1..3].
       for (std::size_t i = 4; i < a.size(); ++i) pattern.push_back(i32(a[i]));
       return answer(m.fill_pattern(s, pattern, i32(a[1]), i32(a[2]), i32(a[3])));
     }},
    {"HTDataLength", 4,
     [](ChassisModel& m, Session s, const Args& a) {
       return answer(m.data_length(s, i32(a[0]), i32(a[1]), i32(a[2]), i32(a[3])));
     }},
    {"HTRun", 4,
     [](ChassisModel& m, Session s, const Args& a) {
       return answer(m.run(s, i32(a[0]), i32(a[1]), i32(a[2]), i32(a[3])));
     }},
    {"HTGetCounters", 3,
     [](ChassisModel& m, Session s, const Args& a) {
       // Zero-initialised, so the reply has defined numbers even when the model fails; answer
       // drops them for a negative code anyway.
       ChassisModel::Counters counters{};
       int32_t code = m.get_counters(s, counters, i32(a[0]), i32(a[1]), i32(a[2]));
       // The counters are widened into the int64 vector that format_line writes after the code.
       return answer(code, std::vector<int64_t>(counters.begin(), counters.end()));
     }},
    {"HTSetCommand", 7,
     [](ChassisModel& m, Session s, const Args& a) {
       // a[1..3] are the command's own arguments; clearing counters takes none.
       return answer(m.set_command(s, i32(a[0]), i32(a[4]), i32(a[5]), i32(a[6])));
     }},
};

}  // namespace

std::string code_response(int32_t code) { return std::to_string(code) + "\n"; }

// Lets the server match fault rules against the call name before the rest of the line is checked.
std::string_view request_call_name(std::string_view line) {
  auto words = chassis_wire::split_words(line);
  return words.empty() ? std::string_view{} : words.front();
}

std::string answer_request(ChassisModel& model, ChassisModel::SessionId session, std::string_view line) {
  auto words = chassis_wire::split_words(line);
  // A blank line is treated like an unknown call.
  if (words.empty()) return code_response(ChassisModel::kCommandUnsupported);
  for (const Call& call : kCalls) {
    if (words.front() != call.name) continue;
    Args args;
    // A single non-integer word rejects the whole request.
    if (!chassis_wire::parse_integers(words, 1, args)) return code_response(api::PARAMETER_RANGE);
    // HTFillPattern is the only call whose arg_count is a minimum; every other row needs exactly
    // that many arguments.
    bool variable = call.name == "HTFillPattern";
    if (variable ? args.size() < call.arg_count : args.size() != call.arg_count)
      return code_response(api::PARAMETER_RANGE);
    for (int64_t v : args)
      if (!fits_int32(v)) return code_response(api::PARAMETER_RANGE);
    return call.run(model, session, args);
  }
  // No row matched the first word.
  return code_response(ChassisModel::kCommandUnsupported);
}

}  // namespace phylab::sim
