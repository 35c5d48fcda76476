// The failures the tool reports to its user: a single line on standard error
// and a non-zero exit status.
#pragma once

#include <stdexcept>
#include <string>

struct UserError : std::runtime_error {
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

// An option value that cannot be read as its option's kind: no number where
// the option takes one, no whole number where it takes a count, a name the
// option does not know, a covariate value not written name=value. The
// command line is bad, as with an unknown option, whatever the data.
struct CommandLineError : UserError {
    explicit CommandLineError(const std::string& message) : UserError(message) {}
};
