// Running the validator for the checked arguments and printing its report.
#pragma once

#include <exception>
#include <string>

#include "platform/failure.h"
#include "state.h"

namespace webval {

// Runs the validator chosen by DocType on InputFile, collects everything it
// writes until it ends and prints the report. A failure to start, collect or
// print is reported on standard error and the call returns normally; only a
// failure to write that report escapes (as WriteFailure).
void RunValidator();

// The report of `document`, each line as webval prints it and ended by the
// host's line break, for a caller that checks documents of its own (the
// language server; any number at once). Throws Failure when the validator
// cannot be started or read.
std::string CheckReport(const Document& document);

// A failure's message and trace lines, as webval writes them.
std::string FailureReport(const std::exception& failure);
// Writes them to `stream`.
void WriteFailureReport(Stream stream, const std::exception& failure);

}  // namespace webval
