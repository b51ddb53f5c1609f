// A made-up report with every kind of section result, for the writer tests.
#pragma once

#include "report/report_model.h"

namespace phylab::testing {

report::Report made_up_report();

}  // namespace phylab::testing
