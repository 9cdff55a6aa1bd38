// Running the validator for the checked arguments and printing its report.
#pragma once

#include <exception>

#include "platform/failure.h"

namespace webval {

// Runs the validator chosen by DocType on InputFile, collects everything it
// writes until it ends and prints the report. A failure to start, collect or
// print is reported on standard error and the call returns normally; only a
// failure to write that report escapes (as WriteFailure).
void RunValidator();

// Writes a failure's message and trace lines to `stream`.
void WriteFailureReport(Stream stream, const std::exception& failure);

}  // namespace webval
