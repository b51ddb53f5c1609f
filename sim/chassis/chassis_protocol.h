// The chassis' side of the line protocol (chassis_wire.h): one request line
// in, one response line out, for one session.
#pragma once

#include <string>
#include <string_view>

#include "sim/chassis/chassis_model.h"

namespace phylab::sim {

// The call a request line names (its first word); empty for a blank line.
std::string_view request_call_name(std::string_view line);

// Runs the request against the model and returns the response line, newline
// included.  Anything malformed is answered with an error code, never thrown:
// an unknown call with the chassis' "unsupported command" code, wrong or
// non-numeric arguments with PARAMETER_RANGE.
std::string answer_request(ChassisModel& model, ChassisModel::SessionId session, std::string_view line);

// The response line for a bare result code.
std::string code_response(int32_t code);

}  // namespace phylab::sim
