// The command-line host run as a user runs it: on small CSV fixtures, with
// golden text and JSON output, and every kind of bad input ending in one
// clear line on standard error and a non-zero exit status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string FIXTURES = std::string(QX_FIXTURES_DIR) + "/qxmed";

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs qxmed inside the fixture folder so that the file names it prints do
// not depend on where the tree lives.
CliRun run_qxmed(const std::string& args) {
    char err_path[] = "/tmp/qxmed_test_XXXXXX";
    const int fd = mkstemp(err_path);
    if (fd >= 0) close(fd);
    const std::string command = "cd '" + FIXTURES + "' && '" QXMED_BINARY "' " + args + " 2>'" + err_path + "'";
    CliRun run{};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "", "popen failed"};
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = read_file(err_path);
    std::remove(err_path);
    return run;
}

const std::string DEMO_MODEL =
    "--data small.csv --outcome event --exposure treat --mediator marker --covariates age,sex "
    "--outcome-family binomial --mediator-family normal --threads 2";

// Golden files are rewritten with QXMED_UPDATE_GOLDEN=1 after a reviewed change.
void expect_golden(const std::string& output, const std::string& name) {
    const std::string path = FIXTURES + "/" + name;
    if (std::getenv("QXMED_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << output;
    EXPECT_EQ(output, read_file(path)) << "golden file " << path;
}

TEST(QxmedCli, TextReportMatchesGolden) {
    const CliRun run = run_qxmed(DEMO_MODEL + " --a0 0 --a1 1 --m 0 --m 1 --at sex=0 --at sex=1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expect_golden(run.out, "small_two_settings.txt");
}

// Numbers agree to 1e-9 relative: the fits converge far tighter, and the
// last bits of a covariance may follow the machine's BLAS kernels.
void expect_same_json(const nlohmann::json& got, const nlohmann::json& want, const std::string& where) {
    if (got.is_number() && want.is_number()) {
        const double a = got.get<double>(), b = want.get<double>();
        EXPECT_LE(std::fabs(a - b), 1e-9 * std::fmax(std::fabs(b), 1e-300)) << where << ": " << a << " vs " << b;
        return;
    }
    ASSERT_EQ(got.type(), want.type()) << where;
    ASSERT_EQ(got.size(), want.size()) << where;
    if (want.is_object()) {
        for (auto it = want.begin(); it != want.end(); ++it) {
            ASSERT_TRUE(got.contains(it.key())) << where << "." << it.key();
            expect_same_json(got[it.key()], it.value(), where + "." + it.key());
        }
    } else if (want.is_array()) {
        for (size_t i = 0; i < want.size(); ++i) expect_same_json(got[i], want[i], where + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(got, want) << where;
    }
}

TEST(QxmedCli, JsonReportMatchesGolden) {
    const CliRun run = run_qxmed(DEMO_MODEL + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string path = FIXTURES + "/small.json";
    if (std::getenv("QXMED_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << run.out;
    expect_same_json(nlohmann::json::parse(run.out), nlohmann::json::parse(read_file(path)), "$");
}

TEST(QxmedCli, SameNumbersWithAnyThreadCount) {
    // The text form prints six significant digits, which the order of the
    // workers' partial sums cannot move.
    const CliRun one = run_qxmed(DEMO_MODEL + " --threads 1");
    const CliRun four = run_qxmed(DEMO_MODEL + " --threads 4");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, four.out);
}

struct BadInput {
    const char* what;
    std::string args;
    int status;
    const char* message;  // the whole line on standard error
};

TEST(QxmedCli, BadInputGivesOneLineAndNonZeroStatus) {
    const std::string model = "--outcome event --exposure treat --mediator marker";
    const BadInput cases[] = {
        {"missing file", "--data nothere.csv " + model, 1, "qxmed: cannot open 'nothere.csv'\n"},
        {"unknown column", "--data small.csv --outcome event --exposure treat --mediator nope", 1,
         "qxmed: small.csv: unknown column 'nope'\n"},
        {"non-numeric value", "--data bad_value.csv " + model, 1,
         "qxmed: bad_value.csv: row 2, column 'marker': 'abc' is not a number\n"},
        {"negative frequency", "--data bad_value.csv --outcome event --exposure treat --mediator sex --freq age", 1,
         "qxmed: bad_value.csv: row 2, column 'age': a frequency must not be negative\n"},
        {"ragged row", "--data ragged.csv " + model, 1, "qxmed: ragged.csv: row 2 has 4 fields, the header has 6\n"},
        {"empty file", "--data empty.csv " + model, 1, "qxmed: empty.csv: the file is empty\n"},
        {"header only", "--data header_only.csv " + model, 1, "qxmed: header_only.csv: no data rows\n"},
        {"no complete row", "--data all_missing.csv " + model, 1,
         "qxmed: no complete rows: every row has a missing value in a used column\n"},
        {"unknown family", "--data small.csv " + model + " --outcome-family poison", 1,
         "qxmed: unknown family 'poison' (known: normal, poisson, binomial, gamma, igaussian, negbin)\n"},
        {"unknown link", "--data small.csv " + model + " --mediator-link logitt", 1,
         "qxmed: unknown link 'logitt' (known: default, identity, logit, probit, log, cloglog, loglog, reciprocal, "
         "inverse-square)\n"},
        {"column used twice", "--data small.csv " + model + " --covariates age,treat", 1,
         "qxmed: column 'treat' is used twice\n"},
        {"covariate value of no covariate", "--data small.csv " + model + " --covariates age --at sex=1", 1,
         "qxmed: --at: 'sex' is not a covariate\n"},
        {"covariate value not a number", "--data small.csv " + model + " --covariates age --at age=old", 1,
         "qxmed: --at: 'old' is not a number\n"},
        {"levels of unequal counts", "--data small.csv " + model + " --a1 1 2 --m 0 1 2", 1,
         "qxmed: --a0, --a1, --m and --at must be given once or 3 times each\n"},
        {"alpha out of range", "--data small.csv " + model + " --alpha 1.5", 1,
         "qxmed: --alpha must lie strictly between 0 and 1\n"},
        {"survival time", "--data small.csv " + model + " --time age", 1,
         "qxmed: survival outcomes (--time, --status) are not supported yet\n"},
        {"survival status", "--data small.csv " + model + " --status sex", 1,
         "qxmed: survival outcomes (--time, --status) are not supported yet\n"},
        {"missing required option", "--data small.csv --outcome event --exposure treat", 2,
         "qxmed: --mediator is required\n"},
        {"unknown option", "--data small.csv " + model + " --bootstrapp 10", 2,
         "qxmed: The following arguments were not expected: 10 --bootstrapp\n"},
    };
    for (const BadInput& c : cases) {
        const CliRun run = run_qxmed(c.args);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.message) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

TEST(QxmedCli, RowsWithMissingValuesAreLeftOutAndCounted) {
    const CliRun run = run_qxmed(DEMO_MODEL + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"read\": 300,\n    \"used\": 297,\n    \"left_out\": 3"), std::string::npos);
    // The quoted sex value of row 5 was read as a number, not left out.
    const CliRun text = run_qxmed(DEMO_MODEL);
    EXPECT_NE(text.out.find("3 of 300 rows left out for a missing value in a used column"), std::string::npos);
}

}  // namespace

namespace {

// Reference values from R 4.x on small.csv (rows with a missing value dropped):
//   o <- glm(event ~ age + sex + treat * marker, family = binomial, data = d)
//   m <- glm(marker ~ age + sex + treat, family = gaussian, data = d); s2 <- sum(residuals(m)^2) / nrow(d)
// and the published closed forms for a logistic outcome and a normal mediator:
//   CDE = exp((t1 + t3 m)(a - a0)), TNIE = exp((t2 b1 + t3 b1 a)(a - a0)),
//   PNDE = exp((t1 + t3 (b0 + b1 a0 + bc'c + t2 s2))(a - a0) + t3^2 s2 (a^2 - a0^2) / 2), total = PNDE * TNIE.
// Estimates agree to 1e-9 relative (both fits converge to about 1e-12); R's
// standard errors come from the weights of its last-but-one iterate, so
// they are compared to 1e-6.
constexpr double R_OUTCOME_ESTIMATES[] = {-1.294015415146345, 0.261497506547380, 0.204565953383289,
                                          0.217379919048354,  0.341143283069509, 0.407715800258308};
constexpr double R_OUTCOME_STD_ERRORS[] = {0.290413362385627, 0.149908446867807, 0.257534681176966,
                                           0.469047284077564, 0.179900768440839, 0.281527204952027};
constexpr double R_RATIOS[2][4] = {{1.24281618199716, 2.21786185050636, 1.66927492568373, 3.70222117568078},
                                   {1.86842479319882, 2.19533343026437, 1.66927492568373, 3.66461504865555}};

void expect_relative(double got, double want, double tolerance, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want)) << what << ": " << got << " vs " << want;
}

}  // namespace

TEST(QxmedCli, FitAndRatiosAgreeWithR) {
    const CliRun run = run_qxmed(DEMO_MODEL + " --a0 0 --a1 1 --m 0 --m 1 --at sex=0 --at sex=1 --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    const auto& outcome = doc["models"]["outcome"]["parameters"];
    ASSERT_EQ(outcome.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        expect_relative(outcome[i]["estimate"].get<double>(), R_OUTCOME_ESTIMATES[i], 1e-9, "outcome estimate");
        expect_relative(outcome[i]["std_error"].get<double>(), R_OUTCOME_STD_ERRORS[i], 1e-6, "outcome std. error");
    }
    ASSERT_EQ(doc["settings"].size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        const auto& ratios = doc["settings"][s]["ratios"];
        ASSERT_EQ(ratios.size(), 4u);
        for (size_t j = 0; j < 4; ++j)
            expect_relative(ratios[j]["estimate"].get<double>(), R_RATIOS[s][j], 1e-9, "ratio " + std::to_string(j));
    }
}
