// Runs tests/network/net_oracle.py, the Python peer of the stream tests,
// with a command and its input lines; returns what it printed, without the
// final newline, or "" with a test failure when it did not run cleanly.
#pragma once
#include <string>

std::string RunNetOracle(const std::string& command, const std::string& input);
