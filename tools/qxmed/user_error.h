// The one kind of failure the tool reports to its user: a single line on
// standard error and a non-zero exit status.
#pragma once

#include <stdexcept>
#include <string>

struct UserError : std::runtime_error {
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};
