// The command line of qxmed.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Options {
    std::string data;
    std::string outcome;
    // A survival outcome: the time column (the outcome), the event indicator
    // (1 event, 0 right-censored) and an interval's upper bound.
    std::string time;
    std::string status;
    std::string time2;
    std::string exposure;
    std::string mediator;
    std::vector<std::string> covariates;
    std::string outcome_family = "normal";
    std::string outcome_link = "default";
    std::string mediator_family = "normal";
    std::string mediator_link = "default";
    bool interaction = true;
    std::string freq;
    std::string weight;
    std::vector<double> a0;
    std::vector<double> a1;
    std::vector<double> m;
    std::vector<std::string> at;
    int threads = 0;
    double alpha = 0.05;
    bool json = false;
    int bootstrap = 0;  // replicates; 0: no bootstrap
    int seed = 0;       // of the bootstrap's stream; 0: an automatic seed
    bool want_normal = true, want_percentile = true, want_bc = true;
};

// Parses the command line. On --help, or on a parse error that CLI11 has
// already reported, returns nothing and sets exit_code. A value that cannot
// be read as its option's kind throws CommandLineError; values that can but
// make no sense throw UserError.
std::optional<Options> parse_options(int argc, char** argv, int& exit_code);

// A number of the command line, read by the rule of the data cells: a text
// that is none throws CommandLineError (a bad command line); a number beyond
// the doubles or, other than 0, below the normal doubles throws UserError
// (bad input, as any number outside what its option takes). `option` names
// the option in the message.
double option_number(const char* option, const std::string& text);
