// Every variate method on scripted uniforms, value for value and uniform for
// uniform against an independent transcription of its algorithm
// (tests/oracles/rng_variates.py, output in tests/fixtures/rng_variate_cases.txt):
// each branch, rejection path, cache hit and miss, the normal spare and the
// rejected parameters. Values that used only + - * /, sqrt, log, cos and the
// library's exponential must agree to the bit; values that used a power agree
// within the tolerance the transcription found for them.
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/bits.h"
#include "stream_fixture.h"
#include "variate_script.h"

namespace {

struct Call {
    std::string method;
    std::vector<VariateArg> args;
    std::string expected;  // hex double or "missing"
    size_t used = 0;       // uniforms drawn since the case began
    double tolerance = 0;  // absolute; 0: same bits
};

struct Case {
    std::string name;
    std::vector<double> uniforms;
    std::vector<Call> calls;
};

std::vector<Case> read_cases(const std::string& path) {
    std::ifstream in(path);
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) == 0) {
            cases.push_back({line.substr(5), {}, {}});
        } else if (line.rfind("uniforms ", 0) == 0) {
            std::istringstream ss(line.substr(9));
            size_t n = 0;
            ss >> n;
            std::string tok;
            while (ss >> tok) cases.back().uniforms.push_back(std::strtod(tok.c_str(), nullptr));
            EXPECT_EQ(cases.back().uniforms.size(), n) << line;
        } else if (line.rfind("call ", 0) == 0) {
            std::istringstream ss(line.substr(5));
            Call c;
            ss >> c.method;
            std::string tok;
            while (ss >> tok && tok != "=")
                if (tok != "-") c.args.push_back(parse_variate_arg(tok));
            ss >> c.expected >> c.used >> tok;
            c.tolerance = std::strtod(tok.c_str(), nullptr);
            cases.back().calls.push_back(std::move(c));
        }
    }
    return cases;
}

using VariateExact = StreamTest;

TEST_F(VariateExact, MatchesTheTranscriptionOnScriptedUniforms) {
    const auto cases = read_cases(std::string(QX_FIXTURES_DIR) + "/rng_variate_cases.txt");
    ASSERT_GT(cases.size(), 150u);
    const auto& draws = variate_draws();
    size_t calls = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = opened("MT64", 1);
        ScriptedUniforms script{k.uniforms};
        script.attach(*s);
        for (const Call& c : k.calls) {
            SCOPED_TRACE(c.method);
            const VariateCall& draw = draws.at(c.method);
            const double v = with_traps([&] { return draw(s.get(), c.args); });
            ++calls;
            EXPECT_EQ(script.next, c.used);
            if (c.expected == "missing") {
                EXPECT_TRUE(SameBits(v, MISSING_INVALID));
                continue;
            }
            const double e = std::strtod(c.expected.c_str(), nullptr);
            if (c.tolerance == 0.0) {
                EXPECT_TRUE(SameBits(v, e));
            } else {
                EXPECT_LE(std::fabs(v - e), c.tolerance) << hex_bits(v) << " vs " << hex_bits(e);
            }
        }
        EXPECT_EQ(script.overruns, 0u);
    }
    EXPECT_GT(calls, 800u);
}

}  // namespace
