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
