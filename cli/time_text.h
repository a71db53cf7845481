#pragma once
// Times and delays on the command line: whole milliseconds ("1500", "-250") or a clock time
// [-][HH:]MM:SS[.mmm] ("01:30", "1:02:03.5", "-00:01.5"), read by one parser.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvix::cli {

// The milliseconds `text` gives, or nothing when it is neither form or lies beyond the signed
// 32-bit milliseconds of the timeline. Minutes after hours and seconds are below 60; seconds
// have two digits and one to three digits of fraction.
std::optional<int32_t> parse_time_ms(std::string_view text);

// Adds an option NAME that takes a time in either form into `target`; `negative` allows a
// leading minus (delays).
CLI::Option* add_time_option(CLI::App* cmd, const std::string& name, int32_t* target, const std::string& description,
                             bool negative);

}  // namespace norvix::cli
