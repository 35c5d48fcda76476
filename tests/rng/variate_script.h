// Variate methods on scripted uniforms: a uniform source the test writes into
// a bound stream (the stream reads RandomStream.uniform and .state at every
// use), and a caller that reaches any variate slot by its distribution's name
// with arguments given as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rng/random_stream.h"

// Returns the scripted uniforms in order; past the end it counts an overrun
// and repeats the last one (0.5 for an empty script).
struct ScriptedUniforms {
    std::vector<double> values;
    size_t next = 0;
    size_t overruns = 0;

    static double draw(void* state) {
        auto* s = static_cast<ScriptedUniforms*>(state);
        if (s->next >= s->values.size()) {
            ++s->overruns;
            return s->values.empty() ? 0.5 : s->values.back();
        }
        return s->values[s->next++];
    }
    // Makes the bound stream draw from this script.
    void attach(RandomStream& stream) {
        stream.uniform = &ScriptedUniforms::draw;
        stream.state = this;
    }
};

// One argument of a variate method: a double, a 32-bit integer or a table.
struct VariateArg {
    double d = 0.0;
    int32_t i = 0;
    std::vector<double> table;
};

// Parses hex or decimal doubles, i:<n> integers and t:<x>,<y>,... tables.
VariateArg parse_variate_arg(const std::string& text);
std::vector<VariateArg> parse_variate_args(const std::vector<std::string>& texts);

using VariateCall = std::function<double(RandomStream*, const std::vector<VariateArg>&)>;
using VariateFillCall = std::function<int32_t(RandomStream*, const std::vector<VariateArg>&)>;

// Every draw and fill slot of a stream by distribution name, called through
// the stream's own method table, and the parameter types after the stream,
// one letter each: d double, i int32, t probability table (its length in the
// i before it).
struct VariateSlots {
    std::map<std::string, VariateCall> draws;
    std::map<std::string, VariateFillCall> fills;
    std::map<std::string, std::string> signatures;
};
const VariateSlots& variate_slots();
inline const std::map<std::string, VariateCall>& variate_draws() { return variate_slots().draws; }
inline const std::map<std::string, VariateFillCall>& variate_fills() { return variate_slots().fills; }
inline const std::map<std::string, std::string>& variate_signatures() { return variate_slots().signatures; }

// Fills out with the method's values for the arguments, through the stream's
// fill slot in the trapping mode; returns the slot's result.
int32_t fill_variates(RandomStream& stream, const std::string& method, const std::vector<std::string>& args,
                      std::vector<double>& out);
