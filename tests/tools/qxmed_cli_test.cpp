// The command-line host run as a user runs it: on small CSV fixtures, with
// golden text and JSON output, and every kind of bad input ending in one
// clear line on standard error and a non-zero exit status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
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

// A shell command's standard output and exit status.
CliRun run_command(const std::string& command) {
    CliRun run{};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "", "popen failed"};
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Runs qxmed inside the fixture folder so that the file names it prints do
// not depend on where the tree lives; `feed`, when given, is a shell command
// whose output reaches qxmed through a pipe on its standard input; `wrapper`
// is a command that runs qxmed (taskset, for one).
CliRun run_qxmed(const std::string& args, const std::string& feed = "", const std::string& wrapper = "") {
    char err_path[] = "/tmp/qxmed_test_XXXXXX";
    const int fd = mkstemp(err_path);
    if (fd >= 0) close(fd);
    // A piped run is limited in time, so that reading without end fails the
    // test instead of hanging it.
    const std::string pipe_in = feed.empty() ? "" : "(" + feed + ") | timeout 120 ";
    const std::string command =
        "cd '" + FIXTURES + "' && " + pipe_in + wrapper + "'" QXMED_BINARY "' " + args + " 2>'" + err_path + "'";
    CliRun run = run_command(command);
    if (run.status == -1 && run.err == "popen failed") return run;
    run.err = read_file(err_path);
    std::remove(err_path);
    return run;
}

const std::string DEMO_COLUMNS =
    "--outcome event --exposure treat --mediator marker --covariates age,sex "
    "--outcome-family binomial --mediator-family normal --threads 2";
const std::string DEMO_MODEL = "--data small.csv " + DEMO_COLUMNS;

// Golden files are rewritten with QXMED_UPDATE_GOLDEN=1 after a reviewed change.
void expect_golden(const std::string& output, const std::string& name) {
    const std::string path = FIXTURES + "/" + name;
    if (std::getenv("QXMED_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << output;
    EXPECT_EQ(output, read_file(path)) << "golden file " << path;
}

// The text report and the JSON report of one model against their goldens
// <stem>.txt and <stem>.json.
void expect_reports_golden(const std::string& model, const std::string& stem) {
    const CliRun text = run_qxmed(model);
    ASSERT_EQ(text.status, 0) << text.err;
    expect_golden(text.out, stem + ".txt");
    const CliRun json = run_qxmed(model + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    expect_golden(json.out, stem + ".json");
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
    std::string message;  // the whole line on standard error
};

TEST(QxmedCli, BadInputGivesOneLineAndNonZeroStatus) {
    const std::string model = "--outcome event --exposure treat --mediator marker";
    const std::string TOO_SMALL = "is too small for a double (a number other than 0 is at least 2.2e-308 in size)";
    const BadInput cases[] = {
        {"missing file", "--data nothere.csv " + model, 1,
         "qxmed: cannot open 'nothere.csv': no such file or directory\n"},
        {"a file taken for a folder", "--data small.csv/x.csv " + model, 1,
         "qxmed: cannot open 'small.csv/x.csv': not a directory\n"},
        {"a file whose reading fails (the process's memory, unmapped at 0)", "--data /proc/self/mem " + model, 1,
         "qxmed: cannot read '/proc/self/mem': input/output error\n"},
        {"unknown column", "--data small.csv --outcome event --exposure treat --mediator nope", 1,
         "qxmed: small.csv: unknown column 'nope'\n"},
        {"fields separated by semicolons", "--data semicolon_separated.csv " + model, 1,
         "qxmed: semicolon_separated.csv: unknown column 'event': the header is one field holding semicolons; the "
         "file seems to separate its fields with semicolons, not commas\n"},
        {"fields separated by tabs", "--data tab_separated.csv " + model, 1,
         "qxmed: tab_separated.csv: unknown column 'event': the header is one field holding tabs; the file seems to "
         "separate its fields with tabs, not commas\n"},
        {"non-numeric value", "--data bad_value.csv " + model, 1,
         "qxmed: bad_value.csv: row 2, column 'marker': 'abc' is not a number\n"},
        {"negative frequency", "--data bad_value.csv --outcome event --exposure treat --mediator sex --freq age", 1,
         "qxmed: bad_value.csv: row 2, column 'age': a frequency must not be negative\n"},
        {"ragged row", "--data ragged.csv " + model, 1, "qxmed: ragged.csv: row 2 has 4 fields, the header has 6\n"},
        {"empty file", "--data empty.csv " + model, 1, "qxmed: empty.csv: the file is empty\n"},
        {"header only", "--data header_only.csv " + model, 1, "qxmed: header_only.csv: no data rows\n"},
        {"no complete row", "--data all_missing.csv " + model, 1,
         "qxmed: no complete rows: every row has a missing value in a used column\n"},
        {"column used twice", "--data small.csv " + model + " --covariates age,treat", 1,
         "qxmed: column 'treat' is used twice\n"},
        {"covariate value of no covariate", "--data small.csv " + model + " --covariates age --at sex=1", 1,
         "qxmed: --at: 'sex' is not a covariate\n"},
        {"levels of unequal counts", "--data small.csv " + model + " --a1 1 2 --m 0 1 2", 1,
         "qxmed: --a0, --a1, --m and --at must be given once or 3 times each\n"},
        {"alpha out of range", "--data small.csv " + model + " --alpha 1.5", 1,
         "qxmed: --alpha must lie strictly between 0 and 1\n"},
        // A number beyond the doubles is a number, outside what any option
        // or cell takes.
        {"level too large for a double", "--data small.csv " + model + " --m 1e400", 1,
         "qxmed: --m: '1e400' is too large for a double (at most 1.8e308 in size)\n"},
        {"level too large for a double, negative", "--data small.csv " + model + " --a0 -1e309", 1,
         "qxmed: --a0: '-1e309' is too large for a double (at most 1.8e308 in size)\n"},
        {"covariate value too large for a double", "--data small.csv " + model + " --covariates age --at age=1e999",
         1, "qxmed: --at: '1e999' is too large for a double (at most 1.8e308 in size)\n"},
        {"count too large for a double", "--data small.csv " + model + " --bootstrap 1e400", 1,
         "qxmed: --bootstrap must be a whole number from 0 to 1000000, not '1e400'\n"},
        {"cell too large for a double", "--data too_large.csv --outcome y --exposure a --mediator huge", 1,
         "qxmed: too_large.csv: row 3, column 'huge': '1e400' is too large for a double (at most 1.8e308 in "
         "size)\n"},
        // So is one other than 0 below the smallest normal double, which
        // would be 0 or a subnormal double short of a double's digits.
        {"level too small for a double", "--data small.csv " + model + " --m 1e-320", 1,
         "qxmed: --m: '1e-320' " + TOO_SMALL + "\n"},
        {"level too small for a double, negative", "--data small.csv " + model + " --a1 -2.2e-309", 1,
         "qxmed: --a1: '-2.2e-309' " + TOO_SMALL + "\n"},
        {"covariate value too small for a double", "--data small.csv " + model + " --covariates age --at age=7e-330",
         1, "qxmed: --at: '7e-330' " + TOO_SMALL + "\n"},
        {"alpha too small for a double", "--data small.csv " + model + " --alpha 1e-400", 1,
         "qxmed: --alpha: '1e-400' " + TOO_SMALL + "\n"},
        {"count too small for a double", "--data small.csv " + model + " --bootstrap 1e-400", 1,
         "qxmed: --bootstrap: '1e-400' " + TOO_SMALL + "\n"},
        {"cell too small for a double, read as 0", "--data too_small.csv --outcome y --exposure a --mediator tiny", 1,
         "qxmed: too_small.csv: row 3, column 'tiny': '7e-330' " + TOO_SMALL + "\n"},
        {"cell too small for a double, read as a subnormal", "--data too_small.csv --outcome y --exposure a "
         "--mediator subnormal", 1, "qxmed: too_small.csv: row 3, column 'subnormal': '1e-320' " + TOO_SMALL + "\n"},
        {"cell just below the normal doubles", "--data too_small.csv --outcome y --exposure a --mediator nearly", 1,
         "qxmed: too_small.csv: row 3, column 'nearly': '-2.2e-309' " + TOO_SMALL + "\n"},
        {"survival time without a survival family", "--data small.csv " + model + " --time age", 1,
         "qxmed: --time, --status and --time2 need a survival outcome family (exponential, weibull, censored-normal, "
         "censored-logistic, gengamma, cox), not 'normal'\n"},
        {"survival family without a time", "--data survival.csv --exposure treat --mediator marker "
         "--outcome-family weibull", 1, "qxmed: a survival outcome family needs --time\n"},
        {"outcome and time naming different columns", "--data survival.csv --outcome event --time time "
         "--exposure treat --mediator marker --outcome-family weibull", 1,
         "qxmed: --outcome 'event' and --time 'time' name different columns\n"},
        {"status other than 0 or 1", "--data survival.csv --time time --status age --exposure treat "
         "--mediator marker --outcome-family weibull", 1,
         "qxmed: survival.csv: row 1, column 'age': 68 is not 0 or 1 (the status is 1 for an event, 0 for a "
         "right-censored time)\n"},
        {"non-positive time with a log-time family", "--data survival.csv --time marker --status event "
         "--exposure treat --mediator age --outcome-family weibull", 1,
         "qxmed: survival.csv: row 9, column 'marker': the time -0.507 is not positive; the model takes its "
         "logarithm\n"},
        {"upper bound below the time", "--data survival_interval.csv --time age --time2 time1 --exposure treat "
         "--mediator marker --outcome-family weibull", 1,
         "qxmed: survival_interval.csv: row 2, column 'time1': the upper bound 1.0899 is below the time 40\n"},
        {"status and upper bound together", "--data survival_interval.csv --time time1 --time2 time2 "
         "--status treat --exposure marker --mediator age --outcome-family weibull", 1,
         "qxmed: --status and --time2 cannot be used together: with --time2 the two times say how each row is "
         "censored\n"},
        {"weight with a cox outcome", "--data cox.csv --time time --status event --exposure treat "
         "--mediator marker --outcome-family cox --weight freq", 1,
         "qxmed: --weight cannot be used with a cox outcome: the partial likelihood counts frequencies (--freq) and "
         "takes no weights\n"},
        {"upper bound with a cox outcome", "--data survival_interval.csv --time time1 --time2 time2 "
         "--exposure treat --mediator marker --outcome-family cox", 1,
         "qxmed: --time2 cannot be used with a cox outcome: it takes --time and --status\n"},
        {"missing required option", "--data small.csv --outcome event --exposure treat", 2,
         "qxmed: --mediator is required\n"},
        {"missing outcome", "--data small.csv --exposure treat --mediator marker", 1, "qxmed: --outcome is required\n"},
        {"unknown option", "--data small.csv " + model + " --bootstrapp 10", 2,
         "qxmed: The following arguments were not expected: 10 --bootstrapp\n"},
        {"negative replicate count", "--data small.csv " + model + " --bootstrap -5", 1,
         "qxmed: --bootstrap must be a whole number from 0 to 1000000, not '-5'\n"},
        {"seed beyond 32 bits", "--data small.csv " + model + " --seed 4294967296", 1,
         "qxmed: --seed must be a whole number from 0 to 2147483647, not '4294967296'\n"},
        {"worker count beyond its range", "--data small.csv " + model + " --threads 1025", 1,
         "qxmed: --threads must be a whole number from 0 to 1024, not '1025'\n"},
        {"duplicated header name", "--data dup_header.csv " + model, 1,
         "qxmed: dup_header.csv: the header names column 'treat' twice\n"},
        {"covariate given twice in one setting", "--data small.csv " + model + " --covariates age --at age=1,age=2", 1,
         "qxmed: --at: 'age' is given twice\n"},
        {"a device, not a file", "--data /dev/zero " + model, 1,
         "qxmed: '/dev/zero' is not a regular file or a pipe\n"},
        {"a directory, not a file", "--data . " + model, 1,
         "qxmed: '.' is a directory, not a regular file or a pipe\n"},
        {"long field with a control character and bytes that are not UTF-8", "--data bad_text.csv " + model, 1,
         "qxmed: bad_text.csv: row 1, column 'marker': 'abcdefghijklmnopqrstuvwxyz\\x01ABCDEFGHIJKLM...' is not a "
         "number\n"},
        {"binomial outcome not 0 or 1", "--data small.csv --outcome age --exposure treat --mediator marker "
         "--outcome-family binomial", 1,
         "qxmed: small.csv: row 1, column 'age': -0.736 is not 0 or 1 (binomial outcome model)\n"},
        {"binomial mediator not 0 or 1", "--data small.csv " + model + " --mediator-family binomial", 1,
         "qxmed: small.csv: row 1, column 'marker': 0.8907 is not 0 or 1 (binomial mediator model)\n"},
        {"negative Poisson outcome", "--data small.csv --outcome marker --exposure treat --mediator age "
         "--outcome-family poisson", 1,
         "qxmed: small.csv: row 9, column 'marker': -0.0062 is negative (poisson outcome model)\n"},
        {"negative negative-binomial mediator", "--data small.csv " + model + " --mediator-family negbin", 1,
         "qxmed: small.csv: row 9, column 'marker': -0.0062 is negative (negbin mediator model)\n"},
        {"non-positive gamma mediator", "--data small.csv --outcome event --exposure treat --mediator age "
         "--mediator-family gamma", 1,
         "qxmed: small.csv: row 1, column 'age': -0.736 is not positive (gamma mediator model)\n"},
        {"zero inverse-Gaussian outcome", "--data small.csv --outcome sex --exposure treat --mediator marker "
         "--outcome-family igaussian", 1,
         "qxmed: small.csv: row 1, column 'sex': 0 is not positive (igaussian outcome model)\n"},
        {"survival family as the mediator's", "--data small.csv " + model + " --mediator-family cox", 1,
         "qxmed: --mediator-family 'cox': a survival family is for the outcome only; the mediator takes normal, "
         "poisson, binomial, gamma, igaussian or negbin\n"},
        {"censored family as the mediator's", "--data small.csv " + model + " --mediator-family censored-normal", 1,
         "qxmed: --mediator-family 'censored-normal': a survival family is for the outcome only; the mediator takes "
         "normal, poisson, binomial, gamma, igaussian or negbin\n"},
        {"unknown option with a terminal escape", "--data small.csv " + model + " \"$(printf -- '--b\\033[2J')\" 3", 2,
         "qxmed: The following arguments were not expected: 3 --b\\x1B[2J\n"},
        {"infinite covariate", "--data infinite_values.csv --outcome event --exposure treat --mediator marker "
         "--covariates age", 1,
         "qxmed: infinite_values.csv: row 2, column 'age': -Inf is not a finite number; only an interval's open "
         "bounds may be infinite, with --time2: -Inf in --time, Inf in --time2\n"},
        {"infinite response", "--data infinite_values.csv --outcome v --exposure treat --mediator marker", 1,
         "qxmed: infinite_values.csv: row 2, column 'v': Inf is not a finite number; only an interval's open bounds "
         "may be infinite, with --time2: -Inf in --time, Inf in --time2\n"},
        {"upper bound of -Inf", "--data infinite_values.csv --time t --time2 u --exposure treat --mediator marker "
         "--outcome-family weibull", 1,
         "qxmed: infinite_values.csv: row 3, column 'u': -Inf is not a finite number; only an interval's open bounds "
         "may be infinite, with --time2: -Inf in --time, Inf in --time2\n"},
        {"lower bound of Inf", "--data infinite_values.csv --time v --time2 t --exposure treat --mediator marker "
         "--outcome-family weibull", 1,
         "qxmed: infinite_values.csv: row 2, column 'v': Inf is not a finite number; only an interval's open bounds "
         "may be infinite, with --time2: -Inf in --time, Inf in --time2\n"},
        {"infinite time without an interval", "--data infinite_values.csv --time t --status event --exposure treat "
         "--mediator marker --outcome-family weibull", 1,
         "qxmed: infinite_values.csv: row 4, column 't': Inf is not a finite number; only an interval's open bounds "
         "may be infinite, with --time2: -Inf in --time, Inf in --time2\n"},
        {"-Inf time with an event status", "--data infinite_values.csv --time u --status event --exposure treat "
         "--mediator marker --outcome-family weibull", 1,
         "qxmed: infinite_values.csv: row 3, column 'u': -Inf is not a finite number; only an interval's open bounds "
         "may be infinite, with --time2: -Inf in --time, Inf in --time2\n"},
        {"ratio-scale outcome with the identity link", "--data small.csv " + model + " --outcome-family poisson "
         "--outcome-link identity", 1,
         "qxmed: --outcome-link identity: the effects of a poisson outcome are ratios, e to the power of differences "
         "of its linear predictor, which are ratios of the outcome only with the log link (rate ratios, the "
         "default)\n"},
        {"binary outcome with the probit link", "--data small.csv " + model + " --outcome-family binomial "
         "--outcome-link probit", 1,
         "qxmed: --outcome-link probit: the effects of a binomial outcome are ratios, e to the power of differences "
         "of its linear predictor, which are ratios of the outcome only with the logit link (odds ratios, the "
         "default) or the log link (risk ratios)\n"},
        {"bootstrap limits without a bootstrap", "--data small.csv " + model + " --intervals percentile", 1,
         "qxmed: --intervals needs --bootstrap: the limits it names are the bootstrap's\n"},
        {"covariate too large for the sums", "--data too_large.csv --outcome y --exposure a --mediator c "
         "--covariates big", 1,
         "qxmed: too_large.csv: row 3, column 'big': 1e+155 is too large for the model's sums (its square passes "
         "the largest double); rescale the column\n"},
        {"mediator too large for the sums", "--data too_large.csv --outcome y --exposure a --mediator m", 1,
         "qxmed: too_large.csv: row 3, column 'm': 1e+160 is too large for the model's sums (its square passes the "
         "largest double); rescale the column\n"},
        {"value too large with its frequency", "--data too_large.csv --outcome y --exposure a --mediator c "
         "--freq n --no-interaction", 1,
         "qxmed: too_large.csv: row 4, column 'c': 100000 is too large for the model's sums (its square times the "
         "row's frequency passes the largest double); rescale the column\n"},
        {"mediator too large, with a weight column", "--data too_large.csv --outcome y --exposure a --mediator m "
         "--weight c --outcome-family binomial --mediator-family gamma", 1,
         "qxmed: too_large.csv: row 3, column 'm': 1e+160 is too large for the model's sums (its square passes the "
         "largest double); rescale the column\n"},
        {"product of two columns too large for the sums", "--data too_large.csv --outcome y --exposure a "
         "--mediator p", 1,
         "qxmed: too_large.csv: row 5, the product of columns 'a' and 'p': 1e+160 is too large for the model's sums "
         "(its square passes the largest double); rescale the columns\n"},
        {"library refusal named by the file's row and column", "--data freq_overflow.csv --outcome y --exposure a "
         "--mediator m --freq n --outcome-family binomial", 1,
         "qxmed: the library refused the analysis: the values of the frequency column 'n' overflow the weighted sums "
         "of the data rows (first at row 25).\n"},
        {"library refusal after a cox outcome's sorting", "--data cox_freq_overflow.csv --time time --status event "
         "--exposure a --mediator m --freq n --outcome-family cox", 1,
         "qxmed: the library refused the analysis: the values of the frequency column 'n' overflow the weighted sums "
         "of the data rows (first at row 5).\n"},
        // The likelihood sums frequency times weight: a product beyond the
        // doubles is refused naming both columns (before: "column 'm': 0 is
        // too large for the model's sums", the mediator of that row being 0).
        {"frequency times weight beyond the doubles", "--data weight_product.csv --outcome y --exposure a "
         "--mediator m --freq f --weight w", 1,
         "qxmed: the library refused the analysis: row 1 has the frequency 2 in the frequency column 'f' and the "
         "weight 1e+308 in the weight column 'w': their product, which the model's sums take, is beyond the largest "
         "double.\n"},
        // Weights are taken in their own unit, near their typical size;
        // one 2^996 times that size is refused (before: exit 0 with both
        // fits and no covariance matrix, the 30 rows of weight 1e-200 left
        // below the kernels' floor of 1e-16 in the data's units).
        {"weights spread wider than the sums take", "--data weight_spread.csv --outcome y --exposure a --mediator m "
         "--weight w", 1,
         "qxmed: the library refused the analysis: the weights in the weight column 'w' spread wider than the "
         "model's sums can take: the weight at row 31 is 2^996 times their typical size of 2^-332, beyond the "
         "2^510 that the sums leave room for.\n"},
        {"library refusal with its own reason", "--data zero_freq.csv " + model + " --freq n", 1,
         "qxmed: the library refused the analysis: the total frequency of the rows is not positive.\n"},
    };
    for (const BadInput& c : cases) {
        const CliRun run = run_qxmed(c.args);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.message) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

// A value an option cannot read as its kind (a number, a whole number for a
// count, a name it knows, name=value for a covariate) is a bad command line,
// exit 2 as for an unknown option, whatever the option and whatever the
// data: one line naming the option and the value. A value read but outside
// what its option takes stays bad input (the table above).
TEST(QxmedCli, UnreadableOptionValuesAreABadCommandLine) {
    const std::string model = "--data small.csv --outcome event --exposure treat --mediator marker";
    const struct {
        const char* value;
        const char* message;  // the whole line on standard error
    } cases[] = {
        {"--alpha abc", "qxmed: --alpha: 'abc' is not a number\n"},
        {"--alpha 5%", "qxmed: --alpha: '5%' is not a number\n"},
        {"--a0 abc", "qxmed: --a0: 'abc' is not a number\n"},
        {"--a1 1 --a1 one", "qxmed: --a1: 'one' is not a number\n"},
        {"--m nan", "qxmed: --m: 'nan' is not a number\n"},
        {"--bootstrap many", "qxmed: --bootstrap: 'many' is not a number\n"},
        {"--bootstrap 20.5", "qxmed: --bootstrap: '20.5' is not a whole number\n"},
        {"--seed x", "qxmed: --seed: 'x' is not a number\n"},
        {"--seed 7.5", "qxmed: --seed: '7.5' is not a whole number\n"},
        {"--threads abc", "qxmed: --threads: 'abc' is not a number\n"},
        {"--threads 1.5", "qxmed: --threads: '1.5' is not a whole number\n"},
        {"--threads \"$(printf 'x\\ny')\"", "qxmed: --threads: 'x\\x0Ay' is not a number\n"},
        {"--covariates age --at age=old", "qxmed: --at: 'old' is not a number\n"},
        {"--covariates age --at age", "qxmed: --at 'age': expected name=value\n"},
        {"--outcome-family poison",
         "qxmed: --outcome-family: unknown family 'poison' (known: normal, poisson, binomial, gamma, igaussian, "
         "negbin, exponential, weibull, censored-normal, censored-logistic, gengamma, cox)\n"},
        {"--mediator-family gamm",
         "qxmed: --mediator-family: unknown family 'gamm' (known: normal, poisson, binomial, gamma, igaussian, "
         "negbin, exponential, weibull, censored-normal, censored-logistic, gengamma, cox)\n"},
        {"--outcome-link lgo",
         "qxmed: --outcome-link: unknown link 'lgo' (known: default, identity, logit, probit, log, cloglog, loglog, "
         "reciprocal, inverse-square)\n"},
        {"--mediator-link logitt",
         "qxmed: --mediator-link: unknown link 'logitt' (known: default, identity, logit, probit, log, cloglog, "
         "loglog, reciprocal, inverse-square)\n"},
        {"--bootstrap 10 --intervals normal,bca", "qxmed: --intervals: 'bca' is not normal, percentile or bc\n"},
        // An empty item names no kind, wherever it stands.
        {"--bootstrap 10 --intervals normal,,bc",
         "qxmed: --intervals: 'normal,,bc' has an empty item; each is normal, percentile or bc\n"},
        {"--bootstrap 10 --intervals normal,",
         "qxmed: --intervals: 'normal,' has an empty item; each is normal, percentile or bc\n"},
        {"--bootstrap 10 --intervals ,bc",
         "qxmed: --intervals: ',bc' has an empty item; each is normal, percentile or bc\n"},
        {"--bootstrap 10 --intervals percentile --intervals ,",
         "qxmed: --intervals: ',' has an empty item; each is normal, percentile or bc\n"},
        {"--bootstrap 10 --intervals ''", "qxmed: --intervals: '' is not normal, percentile or bc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const CliRun run = run_qxmed(model + " " + c.value);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

// --bootstrap adds the bootstrap's columns to every bootstrapped set and its
// counters to the report, before the settings; the same seed gives the same
// numbers. On the ratio scale the bootstrap summarises the excess set, which
// repeats the effects: its columns stand in the effects table (the total
// excess, the total ratio less 1, with the ratio's less 1), and the text
// shows no repeated table of components.
TEST(QxmedCli, BootstrapColumnsInTextAndJson) {
    const std::string args = DEMO_MODEL + " --bootstrap 200 --seed 7";
    const CliRun text = run_qxmed(args);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("bootstrap (200)"), std::string::npos);
    EXPECT_NE(text.out.find("normal low"), std::string::npos);
    const size_t counters = text.out.find("Bootstrap: 200 replicates asked, 200 drawn, 200 succeeded");
    EXPECT_NE(counters, std::string::npos);
    EXPECT_LT(counters, text.out.find("Setting 1:")) << "the counters come before the columns they explain";
    EXPECT_NE(text.out.find("seed 7"), std::string::npos);
    EXPECT_NE(text.out.find("bootstrap: all 200 replicates succeeded"), std::string::npos);
    EXPECT_EQ(text.out.find("Components"), std::string::npos) << text.out;
    const size_t effects = text.out.find("Effects (excess relative risks on the odds ratio scale");
    ASSERT_NE(effects, std::string::npos) << text.out;
    EXPECT_LT(text.out.find("  bootstrap (200)", effects), text.out.find("Proportions", effects)) << text.out;
    EXPECT_EQ(text.err, "") << "no progress bar when stderr is not a terminal";

    const CliRun json = run_qxmed(args + " --json --intervals percentile");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["bootstrap"]["succeeded"], 200);
    EXPECT_EQ(doc["bootstrap"]["seed"], 7);
    EXPECT_EQ(doc["bootstrap"]["skipped"], false);
    const nlohmann::json& setting = doc["settings"][0];
    EXPECT_EQ(setting["replicates_used"], 200);
    for (const char* set : {"effects", "proportions", "excess", "ratios"}) {
        for (const auto& row : setting[set]) {
            const auto& boot = row["bootstrap"];
            EXPECT_TRUE(boot["std_error"].is_number()) << set;
            ASSERT_TRUE(boot["percentile"].is_array()) << set;
            EXPECT_LE(boot["percentile"][0].get<double>(), boot["percentile"][1].get<double>()) << set;
            EXPECT_FALSE(boot.contains("normal")) << "only the limits asked for";
        }
    }
    const auto& effects_rows = setting["effects"];
    const auto& excess_rows = setting["excess"];
    ASSERT_EQ(effects_rows.size(), 11u);
    ASSERT_EQ(excess_rows.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(effects_rows[i]["bootstrap"], excess_rows[i]["bootstrap"]) << i;
    const auto& total = effects_rows[10]["bootstrap"];
    const auto& ratio = excess_rows[9]["bootstrap"];
    EXPECT_EQ(total["std_error"], ratio["std_error"]);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(total["percentile"][k].get<double>(), ratio["percentile"][k].get<double>() - 1.0) << k;
    // The same seed, the same replicates.
    const CliRun again = run_qxmed(args + " --json --intervals percentile");
    EXPECT_EQ(again.out, json.out);
}

// --data through a pipe is read like a file; a field longer than 1 MB or a
// line longer than 64 MB ends the reading without growing the tool.
TEST(QxmedCli, PipesAreReadAndOverlongFieldsAndLinesRefused) {
    const std::string model = "--data /dev/stdin --outcome event --exposure treat --mediator marker";
    const CliRun piped = run_qxmed("--data /dev/stdin " + DEMO_COLUMNS, "cat small.csv");
    const CliRun from_file = run_qxmed(DEMO_MODEL);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(piped.out.find('\n')), from_file.out.substr(from_file.out.find('\n')));
    const struct {
        const char* what;
        std::string feed;
        const char* message;
    } cases[] = {
        {"endless zeros", "cat /dev/zero",
         "qxmed: /dev/stdin: a field of the header is longer than 1 MB\n"},
        {"a data field over 1 MB", "echo event,treat,marker; echo 1,0,1; head -c 1048577 /dev/zero | tr '\\0' 7",
         "qxmed: /dev/stdin: a field of row 2 is longer than 1 MB\n"},
        {"a line over 64 MB", "echo event,treat,marker; head -c 67108865 /dev/zero | tr '\\0' ,",
         "qxmed: /dev/stdin: row 1 is longer than 64 MB\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = run_qxmed(model, c.feed);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, c.message) << c.what;
    }
    // Exactly 1 MB is still a field, read as a number (too large for a double)
    // and quoted by its first 40 characters.
    const CliRun at_limit =
        run_qxmed(model, "echo event,treat,marker; echo 1,0,1; head -c 1048576 /dev/zero | tr '\\0' 7");
    EXPECT_EQ(at_limit.err, "qxmed: /dev/stdin: row 2, column 'event': '" + std::string(40, '7') +
                                "...' is too large for a double (at most 1.8e308 in size)\n");
}

// One rule for numbers in cells and options: a leading '+' is read, and 0
// is 0 with any sign and exponent (0e-400, -0, 0.000e-999, 0e-99999).
TEST(QxmedCli, NumberFormsReadAsInCellsAndOptions) {
    const CliRun plain = run_qxmed(DEMO_MODEL + " --a1 2 --m 0");
    const CliRun forms = run_qxmed("--data small_number_forms.csv " + DEMO_COLUMNS + " --a1 +2 --m 0e-400");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(forms.status, 0) << forms.err;
    EXPECT_EQ(forms.out.substr(forms.out.find('\n')), plain.out.substr(plain.out.find('\n')));
}

// Only what was computed is printed: a setting whose evaluation trapped has
// no numbers, in the text and in JSON.
TEST(QxmedCli, TrappedSettingIsNotEstimable) {
    const std::string model = "--data small.csv --outcome event --exposure treat --mediator marker "
                              "--outcome-family poisson --threads 2 --a1 1 --a1 900";
    const CliRun text = run_qxmed(model);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Setting 2: a0 = 0, a1 = 900, m = 0 (ratio scale)\n"
                            "  warning: a1 = 900 lies outside the values of treat in the rows used (0 to 1): the "
                            "effects there are an extrapolation of the models\n\n"
                            "  not estimable: a numerical failure stopped its evaluation\n"),
              std::string::npos)
        << text.out;
    const CliRun json = run_qxmed(model + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const auto& good = doc["settings"][0];
    EXPECT_EQ(good["failed"], false);
    EXPECT_TRUE(good["reason"].is_null());
    EXPECT_TRUE(good["effects"].is_array());
    const auto& trapped = doc["settings"][1];
    EXPECT_EQ(trapped["failed"], true);
    EXPECT_EQ(trapped["reason"], "a numerical failure stopped its evaluation");
    for (const char* set : {"effects", "proportions", "excess", "ratios"}) {
        ASSERT_TRUE(trapped.contains(set)) << set;
        EXPECT_TRUE(trapped[set].is_null()) << set;
    }
}

// A fit that fails has no estimates, and says why; the model after it was
// never fitted.
TEST(QxmedCli, FailedFitPrintsNoEstimates) {
    const std::string model = "--data separated.csv --outcome event --exposure treat --mediator marker "
                              "--outcome-family binomial --threads 1";
    const std::string why =
        "the fit failed: the optimiser stopped short of a maximum, where no step raised the likelihood further; the "
        "likelihood may have none (with a binary response, a column that separates its 1s from its 0s lets the "
        "estimates grow without bound)";
    const CliRun text = run_qxmed(model);
    EXPECT_EQ(text.status, 3) << text.err;
    EXPECT_NE(text.out.find("Outcome model: event (binomial, logit link)\n  not estimable: " + why + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  - outcome model: " + why + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Mediator model: marker (normal, identity link)\n"
                            "  not estimable: not fitted, because the outcome model's fit failed\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Setting 1: a0 = 0, a1 = 1, m = 0\n\n"
                            "  not estimable: not evaluated, because the models were not both fitted\n"),
              std::string::npos)
        << text.out;
    const CliRun json = run_qxmed(model + " --json");
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_TRUE(doc["models"]["outcome"]["parameters"].is_null());
    EXPECT_EQ(doc["models"]["outcome"]["reason"], why);
    EXPECT_TRUE(doc["models"]["mediator"]["parameters"].is_null());
    EXPECT_TRUE(doc["settings"][0]["scale"].is_null());
    EXPECT_TRUE(doc["settings"][0]["effects"].is_null());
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

// Survival outcomes: a Weibull model of right-censored times (--time,
// --status) and of interval-censored ones (--time, --time2, read as
// Surv(time1, time2, type = "interval2")) against R's survreg on the same
// files:
//   survreg(Surv(time, event) ~ age + treat + marker + treat:marker, data = survival.csv, dist = "weibull",
//           control = survreg.control(rel.tolerance = 1e-12, iter.max = 200))
// and the same with Surv(time1, time2, type = "interval2") on survival_interval.csv. The last parameter is
// the scale, its standard error scale * SE(log scale); the values come from
// tests/oracles/qxmed_survival_fits.R.
TEST(QxmedCli, SurvivalFitsAgreeWithSurvreg) {
    const std::string model = " --exposure treat --mediator marker --covariates age --outcome-family weibull --json";
    const double right[6] = {0.609343358928368, 0.0126978529268277, -0.456183541161105,
                             -0.371846872258467, 0.280988012130363, 0.51639195698078};
    const double right_se[6] = {0.436600058480891, 0.00826840855620787, 0.273698902237153,
                                0.168918071184869, 0.232694006133008, 0.0551738764920417};
    const double interval[6] = {0.617135768869452,  0.011347853433479, -0.480260457902418,
                                -0.333819744226024, 0.350273565024531, 0.550515944758321};
    const double interval_se[6] = {0.518801619570712, 0.00977652930428296, 0.304933042247582,
                                   0.159134291651482, 0.246075665008806,   0.061699498000857};
    const struct {
        std::string args;
        const double* estimates;
        const double* std_errors;
    } fits[] = {
        {"--data survival.csv --time time --status event" + model, right, right_se},
        {"--data survival_interval.csv --time time1 --time2 time2" + model, interval, interval_se},
    };
    for (const auto& f : fits) {
        const CliRun run = run_qxmed(f.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        const auto& outcome = doc["models"]["outcome"]["parameters"];
        ASSERT_EQ(outcome.size(), 6u);
        EXPECT_EQ(outcome[5]["name"], "scale");
        for (size_t i = 0; i < 6; ++i) {
            expect_relative(outcome[i]["estimate"].get<double>(), f.estimates[i], 1e-7, "estimate");
            if (f.std_errors) expect_relative(outcome[i]["std_error"].get<double>(), f.std_errors[i], 1e-6, "std error");
        }
        // Effects of a model of the log time are time ratios.
        EXPECT_EQ(doc["settings"][0]["scale"], "ratio");
    }
}

TEST(QxmedCli, SurvivalReportsMatchGolden) {
    const std::string model = "--data survival.csv --time time --status event --exposure treat --mediator marker "
                              "--covariates age --outcome-family weibull --threads 2";
    expect_reports_golden(model, "survival");
}

// A generalized gamma outcome: scale and shape reported after the
// coefficients, effects on the ratio scale of the log time. (With age as a
// covariate this file's generalized-gamma likelihood has no maximum: it
// grows without end as the shape grows and the scale shrinks, in R as here,
// and the fit is reported as failed.)
TEST(QxmedCli, GeneralizedGammaOutcomeReportsItsShape) {
    const CliRun run = run_qxmed("--data survival.csv --time time --status event --exposure treat --mediator marker "
                                 "--outcome-family gengamma --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    const auto& outcome = doc["models"]["outcome"]["parameters"];
    ASSERT_EQ(outcome.size(), 6u);
    EXPECT_EQ(outcome[4]["name"], "scale");
    EXPECT_EQ(outcome[5]["name"], "shape");
    EXPECT_EQ(doc["models"]["outcome"]["family"], "gengamma");
    EXPECT_EQ(doc["settings"][0]["scale"], "ratio");
}

// A Cox outcome on a file whose times are not in order and often tied (qxmed
// hands the rows over by decreasing time), with frequencies, against R:
//   coxph(Surv(time, event) ~ age + treat + marker + treat:marker, data = cox.csv, ties = "breslow",
//         weights = freq, control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 200))
// (loglik -555.136012446505). No intercept is reported; the effects are
// hazard ratios.
TEST(QxmedCli, CoxFitAgreesWithCoxph) {
    const double estimates[4] = {-0.0223128673932332, 1.1069314495849, 0.798791668554672, -0.575816708781628};
    const double std_errors[4] = {0.0114120389883515, 0.38252501865554, 0.247321313553043, 0.326882324489792};
    const CliRun run = run_qxmed("--data cox.csv --time time --status event --exposure treat --mediator marker "
                                 "--covariates age --outcome-family cox --freq freq --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    const auto& outcome = doc["models"]["outcome"]["parameters"];
    ASSERT_EQ(outcome.size(), 4u);
    EXPECT_EQ(outcome[0]["name"], "age");
    for (size_t i = 0; i < 4; ++i) {
        expect_relative(outcome[i]["estimate"].get<double>(), estimates[i], 1e-8, "estimate");
        expect_relative(outcome[i]["std_error"].get<double>(), std_errors[i], 1e-8, "std error");
    }
    EXPECT_EQ(doc["models"]["outcome"]["family"], "cox");
    EXPECT_EQ(doc["settings"][0]["scale"], "ratio");
}

TEST(QxmedCli, CoxReportsMatchGolden) {
    const std::string model = "--data cox.csv --time time --status event --exposure treat --mediator marker "
                              "--covariates age --outcome-family cox --freq freq --threads 2";
    expect_reports_golden(model, "cox");
}

namespace {

// A folder for the files a test makes, removed with it.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char name[] = "/tmp/qxmed_test_dir_XXXXXX";
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string file = path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
};

constexpr double Q975 = 1.959963984540054;  // qnorm(0.975)

}  // namespace

// A file that qxmed may not read is refused with the system's reason. (Root
// may read any file: there the case cannot arise.)
TEST(QxmedCli, UnreadableFileGivesTheSystemsReason) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
    ScratchFolder folder;
    const std::string path = folder.write("locked.csv", read_file(FIXTURES + "/small.csv"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const CliRun run = run_qxmed("--data '" + path + "' " + DEMO_COLUMNS);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qxmed: cannot open '" + path + "': permission denied\n");
}

// Names from the file and the command line reach the report escaped as in
// the error messages: a terminal escape or a byte that is not UTF-8 prints as
// \xNN, and the JSON document is made whatever the names hold.
TEST(QxmedCli, UserTextIsEscapedInTextAndJson) {
    ScratchFolder folder;
    std::string csv = read_file(FIXTURES + "/small.csv");
    csv.replace(0, csv.find('\n'), "id,age,sex,tr\x1b[2Jeat,mar\xffker,event");
    const std::string path = folder.write("d\xfe\n.csv", csv);
    const std::string args = "--data '" + path + "' --outcome event --exposure 'tr\x1b[2Jeat' --mediator 'mar\xffker' "
                             "--covariates age --outcome-family binomial --threads 2";
    const CliRun text = run_qxmed(args);
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char raw : {'\x1b', '\xff', '\xfe'}) EXPECT_EQ(text.out.find(raw), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("mediation analysis of " + folder.path + "/d\\xFE\\x0A.csv\n"), std::string::npos);
    EXPECT_NE(text.out.find("  tr\\x1B[2Jeat:mar\\xFFker"), std::string::npos) << text.out;
    const CliRun json = run_qxmed(args + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["data"], folder.path + "/d\\xFE\\x0A.csv");
    EXPECT_EQ(doc["models"]["mediator"]["response"], "mar\\xFFker");
    EXPECT_EQ(doc["models"]["outcome"]["parameters"][4]["name"], "tr\\x1B[2Jeat:mar\\xFFker");
    EXPECT_TRUE(doc["settings"][0]["covariates"].contains("age"));
}

// A ratio is tested against 1 on the log scale, z = ln r / (SE/r), with
// limits exp(ln r -+ q SE/r), positive whatever the SE; the PNDE and the
// total excess, their ratios r less 1, have the ratio's z and p and its
// limits less 1, above -1; a difference is tested against 0 with Wald
// limits. Row by row, from the estimate and the standard error the report
// gives.
TEST(QxmedCli, RatiosAreTestedAgainstOneOnTheLogScale) {
    const std::string model = "--data gengamma_bound.csv --time time --status event --exposure treat "
                              "--mediator marker --outcome-family weibull --threads 2 --a1 1 --a1 3 --m 2";
    const CliRun run = run_qxmed(model + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    int ratios = 0, wald_would_be_negative = 0, totals = 0, wald_would_be_below = 0;
    for (const auto& setting : doc["settings"]) {
        ASSERT_EQ(setting["scale"], "ratio");
        for (const char* set : {"effects", "proportions", "excess", "ratios"}) {
            for (const auto& row : setting[set]) {
                const std::string where = std::string(set) + " " + row["name"].get<std::string>();
                const bool ratio = std::string(set) == "ratios" || row["name"] == "total (ratio)";
                // A ratio less 1: the total excess, and the PNDE wherever it stands but the ratios.
                const bool total_excess = (std::string(set) == "effects" && row["name"] == "total") ||
                                          (!ratio && std::string(set) != "proportions" && row["name"] == "PNDE");
                ASSERT_EQ(row["log_scale"], ratio || total_excess) << where;
                const double shift = total_excess ? 1.0 : 0.0;
                const double est = row["estimate"].get<double>() + shift, se = row["std_error"];
                const bool log_scale = ratio || total_excess;
                const double z = log_scale ? std::log(est) / (se / est) : est / se;
                const double lower = log_scale ? std::exp(std::log(est) - Q975 * se / est) : est - Q975 * se;
                const double upper = log_scale ? std::exp(std::log(est) + Q975 * se / est) : est + Q975 * se;
                expect_relative(row["z"], z, 1e-12, where + " z");
                expect_relative(row["p"], std::erfc(std::fabs(z) / std::sqrt(2.0)), 1e-12, where + " p");
                expect_relative(row["lower"].get<double>() + shift, lower, 1e-13, where + " lower");
                expect_relative(row["upper"].get<double>() + shift, upper, 1e-13, where + " upper");
                if (ratio) {
                    ++ratios;
                    EXPECT_GT(row["lower"].get<double>(), 0.0) << where;
                    if (est - Q975 * se < 0.0) ++wald_would_be_negative;
                }
                if (total_excess) {
                    ++totals;
                    EXPECT_GT(row["lower"].get<double>(), -1.0) << where;
                    if (est - shift - Q975 * se < -1.0) ++wald_would_be_below;
                }
            }
        }
    }
    EXPECT_EQ(ratios, 2 * 6);
    EXPECT_EQ(totals, 2 * 3);
    EXPECT_GT(wald_would_be_negative, 0) << "the data give some ratio a Wald lower limit below 0";
    EXPECT_GT(wald_would_be_below, 0) << "and the total excess a Wald lower limit below -1";
    const CliRun text = run_qxmed(model);
    EXPECT_NE(text.out.find("  (a ratio r is tested against 1 on the log scale, z = ln(r) / (SE/r), and its limits are\n"
                            "   exp(ln(r) -+ q SE/r))\n"),
              std::string::npos)
        << text.out;
}

// The bootstrap's normal limits of a ratio are on the log scale like its
// delta-method limits, exp(ln r -+ q SE/r) with the bootstrap SE, and say
// so; a difference keeps est -+ q SE. Row by row, from the report's numbers.
TEST(QxmedCli, BootstrapNormalLimitsOfRatiosAreOnTheLogScale) {
    const std::string args = DEMO_MODEL + " --bootstrap 200 --seed 7 --intervals normal";
    const CliRun json = run_qxmed(args + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const nlohmann::json& setting = doc["settings"][0];
    int ratios = 0;
    for (const char* set : {"effects", "proportions", "excess", "ratios"}) {
        for (const auto& row : setting[set]) {
            const std::string where = std::string(set) + " " + row["name"].get<std::string>();
            const auto& boot = row["bootstrap"];
            const bool ratio = std::string(set) == "ratios" || row["name"] == "total (ratio)";
            // The total excess and the PNDE but its ratio: their ratios' limits less 1.
            const bool total_excess = (std::string(set) == "effects" && row["name"] == "total") ||
                                      (!ratio && std::string(set) != "proportions" && row["name"] == "PNDE");
            const double shift = total_excess ? 1.0 : 0.0;
            ASSERT_EQ(boot["log_scale"], ratio || total_excess) << where;
            if (boot["std_error"].is_null()) continue;
            const double est = row["estimate"].get<double>() + shift, se = boot["std_error"];
            const bool log_scale = ratio || total_excess;
            const double lower = log_scale ? std::exp(std::log(est) - Q975 * se / est) : est - Q975 * se;
            const double upper = log_scale ? std::exp(std::log(est) + Q975 * se / est) : est + Q975 * se;
            expect_relative(boot["normal"][0].get<double>() + shift, lower, 1e-12, where + " lower");
            expect_relative(boot["normal"][1].get<double>() + shift, upper, 1e-12, where + " upper");
            if (ratio) {
                EXPECT_GT(boot["normal"][0].get<double>(), 0.0) << where;
                ++ratios;
            }
        }
    }
    EXPECT_EQ(ratios, 6);
    const CliRun text = run_qxmed(args);
    EXPECT_NE(text.out.find("  (the normal limits of a ratio r are exp(ln(r) -+ q SE/r), SE its bootstrap std.error)\n"),
              std::string::npos)
        << text.out;
}

// A generalized gamma fit whose shape ends at its lower bound (the data are
// skewed as a negative shape would make them) says so in words, and the bound
// gets no test. Held there, the model is the log-normal one: the other
// estimates agree with survreg's log-normal fit
// (tests/oracles/qxmed_gengamma_bound.R) to the 1e-8 the bound leaves, with
// room for the optimiser's convergence.
TEST(QxmedCli, ShapeHeldAtItsBoundIsSaidInWordsAndNotTested) {
    const double lognormal[5] = {0.954737209716141, 0.389428681513958, 0.171520078567031, -0.0771373438508356,
                                 0.660468744234933};
    const std::string model = "--data gengamma_bound.csv --time time --status event --exposure treat "
                              "--mediator marker --outcome-family gengamma --threads 2";
    const std::string words =
        "the shape is held at its lower bound: a log-normal, or a negative shape, fits these data better";
    const CliRun json = run_qxmed(model + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const auto& outcome = doc["models"]["outcome"];
    ASSERT_EQ(outcome["parameters"].size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        const auto& row = outcome["parameters"][i];
        expect_relative(row["estimate"], lognormal[i], 1e-6, row["name"].get<std::string>());
        // No scale is tested against 0.
        EXPECT_EQ(row["z"].is_number(), row["name"] != "scale") << row["name"];
    }
    const auto& shape = outcome["parameters"][5];
    EXPECT_EQ(shape["name"], "shape");
    EXPECT_EQ(shape["estimate"], 1e-8);
    for (const char* key : {"z", "p", "lower", "upper"}) EXPECT_TRUE(shape[key].is_null()) << key;
    ASSERT_EQ(outcome["warnings"].size(), 1u);
    EXPECT_EQ(outcome["warnings"][0], words + "; no test or limits for the shape");
    const auto& notes = doc["notes"];
    EXPECT_NE(std::find(notes.begin(), notes.end(), "outcome model: " + words), notes.end()) << notes;
    EXPECT_EQ(std::find(notes.begin(), notes.end(), "outcome model: the optimiser flagged its solution"), notes.end());
    const CliRun text = run_qxmed(model);
    EXPECT_NE(text.out.find("  - outcome model: " + words + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  shape                    1e-08"), std::string::npos) << text.out;
    const CliRun help = run_qxmed("--help");
    EXPECT_NE(help.out.find("shape >= 0"), std::string::npos) << help.out;
}

// A negative binomial fit whose dispersion ends at its lower bound 0 (counts
// no more variable than a Poisson model's: here a binary outcome) says so in
// the words the generalized gamma's shape gets, and the bound gets no test or
// limits; the covariance, singular at the bound, is said in one warning.
TEST(QxmedCli, DispersionHeldAtZeroIsSaidInWordsAndNotTested) {
    const std::string words = "the dispersion is held at its lower bound 0: the counts vary no more than a Poisson "
                              "model's, which fits these data as well";
    const CliRun json = run_qxmed("--data small.csv --outcome event --exposure treat --mediator marker "
                                  "--outcome-family negbin --threads 2 --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const auto& outcome = doc["models"]["outcome"];
    const auto& dispersion = outcome["parameters"].back();
    EXPECT_EQ(dispersion["name"], "scale");
    EXPECT_EQ(dispersion["estimate"], 0.0);
    for (const char* key : {"z", "p", "lower", "upper"}) EXPECT_TRUE(dispersion[key].is_null()) << key;
    ASSERT_EQ(outcome["warnings"].size(), 2u) << outcome["warnings"];
    EXPECT_EQ(outcome["warnings"][0], words + "; no test or limits for the dispersion");
    EXPECT_EQ(outcome["warnings"][1], "the covariance matrix of the estimates is not positive definite: no z or p, "
                                      "and the effects have no standard errors");
    const auto& notes = doc["notes"];
    EXPECT_NE(std::find(notes.begin(), notes.end(), "outcome model: " + words), notes.end()) << notes;
    // What each family's scale is, and where the standard errors come from.
    const CliRun help = run_qxmed("--help");
    for (const char* said : {"the maximum-likelihood variance of a normal model", "the shape of a gamma model",
                             "the dispersion of an inverse Gaussian model", "and of a negbin model",
                             "sigma of a weibull", "A scale is not tested against 0",
                             "Standard errors come from the observed information"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
}

// The bootstrap draws one stream per worker: the same seed and worker count
// give the same replicates, run after run, and the report gives both. By
// default the workers are the processors the process may run on.
TEST(QxmedCli, SeededBootstrapIsReproducedAtTheSameWorkerCount) {
    const std::string model = "--data survival.csv --time time --status event --exposure treat --mediator marker "
                              "--covariates age --outcome-family weibull --bootstrap 60 --seed 11";
    const CliRun first = run_qxmed(model + " --threads 3 --json");
    const CliRun second = run_qxmed(model + " --threads 3 --json");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    const nlohmann::json doc = nlohmann::json::parse(first.out);
    EXPECT_EQ(doc["bootstrap"]["seed"], 11);
    EXPECT_EQ(doc["bootstrap"]["workers"], 3);
    EXPECT_GT(doc["bootstrap"]["succeeded"].get<int>(), 50);
    const CliRun text = run_qxmed(model + " --threads 3");
    EXPECT_NE(text.out.find("  seed 11 on 3 workers (the same seed and worker count, --seed 11 --threads 3, give the "
                            "same replicates)\n"),
              std::string::npos)
        << text.out;
    const CliRun pinned = run_qxmed(model + " --json", "", "taskset -c 0 ");
    ASSERT_EQ(pinned.status, 0) << pinned.err;
    EXPECT_EQ(nlohmann::json::parse(pinned.out)["bootstrap"]["workers"], 1) << "one processor allowed, one worker";
    const CliRun help = run_qxmed("--help");
    EXPECT_NE(help.out.find("the same --seed and the same worker count reproduce a bootstrap"), std::string::npos)
        << help.out;
}

// A bootstrap that a failed fit kept from running drew nothing: the report
// says so with the model whose fit failed, and names no seed or worker count
// it did not use (before: "seed 0 on 0 workers ..., --seed 0 --threads 0,
// give the same replicates" and "skipped": false). The outcome's fit fails on
// mtcars; the mediator's where a covariate separates its 1s from its 0s.
TEST(QxmedCli, BootstrapAfterAFailedFitIsSkippedWithTheReason) {
    ScratchFolder folder;
    std::string separated = "y,a,m,c\n";
    for (int i = 0; i < 40; ++i) {
        const double c = i % 10 - 4.5 + 0.1 * (i % 3);
        separated += std::to_string(0.3 * i - 1.7 * std::floor(0.3 * i / 1.7)) + "," + std::to_string(i % 2) + "," +
                     (c > 0.0 ? "1," : "0,") + std::to_string(c) + "\n";
    }
    const std::string path = folder.write("separated_mediator.csv", separated);
    const struct {
        const char* name;
        std::string args, reason;
    } cases[] = {
        {"the outcome's fit fails",
         "--data mtcars.csv --outcome vs --exposure am --mediator hp --covariates wt --outcome-family binomial "
         "--mediator-family normal --bootstrap 100 --seed 53 --threads 2",
         "the outcome model's fit failed"},
        {"the mediator's fit fails",
         "--data " + path + " --outcome y --exposure a --mediator m --covariates c --mediator-family binomial "
         "--bootstrap 100 --seed 53 --threads 2",
         "the mediator model's fit failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun text = run_qxmed(c.args);
        ASSERT_EQ(text.status, 3) << text.err;
        EXPECT_NE(text.out.find("\nBootstrap: 100 replicates asked, none drawn: skipped because " + c.reason + "\n\n"),
                  std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.find("seed"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("worker"), std::string::npos) << text.out;
        const CliRun json = run_qxmed(c.args + " --json");
        ASSERT_EQ(json.status, 3) << json.err;
        const nlohmann::json boot = nlohmann::json::parse(json.out)["bootstrap"];
        EXPECT_EQ(boot["skipped"], true) << boot;
        EXPECT_EQ(boot["reason"], c.reason) << boot;
        EXPECT_TRUE(boot["seed"].is_null()) << boot;
        EXPECT_TRUE(boot["workers"].is_null()) << boot;
        EXPECT_EQ(boot["drawn"], 0) << boot;
    }
    // The README describes the line and the JSON, whatever the lines it is
    // wrapped in.
    std::string readme = read_file(std::string(QX_FIXTURES_DIR) + "/../../README.md");
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    for (const char* words : {"\"Bootstrap: 100 replicates asked, none drawn: skipped because the outcome model's fit "
                              "failed\" (the mediator model's, or \"a model has a problem (see its warning)\")",
                              "`\"skipped\": true`, the `\"reason\"` in the same words, `\"seed\"` and `\"workers\"` "
                              "null and `\"drawn\"` 0"})
        EXPECT_NE(readme.find(words), std::string::npos) << "README: " << words;
}

namespace {

// Every estimate and standard error of a JSON report, by its path.
void numbers_of(const nlohmann::json& node, const std::string& path, std::map<std::string, double>& out) {
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) numbers_of(value, path + "/" + key, out);
    } else if (node.is_array()) {
        for (size_t i = 0; i < node.size(); ++i) numbers_of(node[i], path + "/" + std::to_string(i), out);
    } else if (node.is_number() && (path.ends_with("/estimate") || path.ends_with("/std_error"))) {
        out[path] = node.get<double>();
    }
}

}  // namespace

// Without a bootstrap the worker count still decides the order in which the
// workers' sums are added: the results agree to a few parts in 10^10 across
// counts, and the same count gives the same digits. The README and --help
// say so, as they say of the bootstrap that its replicates follow the count.
TEST(QxmedCli, ResultsDifferOnlyInTheirLastDigitsWithTheWorkerCount) {
    const std::string model = "--data survival.csv --time time --status event --exposure treat --mediator marker "
                              "--covariates age --outcome-family weibull --json";
    const CliRun one = run_qxmed(model + " --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    std::map<std::string, double> base;
    numbers_of(nlohmann::json::parse(one.out), "", base);
    ASSERT_GT(base.size(), 20u);
    for (const int threads : {2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        const CliRun run = run_qxmed(model + " --threads " + std::to_string(threads));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, run_qxmed(model + " --threads " + std::to_string(threads)).out);
        std::map<std::string, double> other;
        numbers_of(nlohmann::json::parse(run.out), "", other);
        ASSERT_EQ(other.size(), base.size());
        for (const auto& [path, value] : base) {
            const double theirs = other[path];
            EXPECT_LE(std::fabs(value - theirs), 1e-9 * std::max(std::fabs(value), std::fabs(theirs))) << path;
        }
    }
    const std::string readme = read_file(std::string(QX_FIXTURES_DIR) + "/../../README.md");
    EXPECT_NE(readme.find("Results without a bootstrap depend on the worker count too, in\ntheir last digits"),
              std::string::npos);
    const CliRun help = run_qxmed("--help");
    EXPECT_NE(help.out.find("results without a bootstrap also differ in their last digits with the worker count"),
              std::string::npos)
        << help.out;
}

namespace {

// The row of a table of a setting with this name.
const nlohmann::json& named_row(const nlohmann::json& table, const std::string& name) {
    for (const nlohmann::json& row : table)
        if (row["name"] == name) return row;
    ADD_FAILURE() << "no row " << name;
    return table[0];
}

// The size of the terms whose sum is the square of a proportion's standard
// error, (SE_e + |p| SE_total)^2 / total^2, from the standard errors of its
// effect and of the total.
double proportion_terms(const nlohmann::json& setting, const std::string& name) {
    const nlohmann::json& total = named_row(setting["effects"], "total");
    const double se = named_row(setting["effects"], name)["std_error"].get<double>();
    const double p = named_row(setting["proportions"], name)["estimate"].get<double>();
    const double t = (se + std::fabs(p) * total["std_error"].get<double>()) / total["estimate"].get<double>();
    return t * t;
}

}  // namespace

// survival::lung's times, a censored-normal outcome with ph.karno (the
// fixture's karno) a gamma mediator: the TNDE's share of the total is 1 + 1.2e-6, and the square of
// its standard error a difference of terms some 1e11 times its size, so that
// the standard error keeps only the digits their rounding leaves and moves
// by 1e-5 of itself with the worker count (the PNDE's share's by 1.4e-6, the
// CDE's by 3e-9). On 2 and 3 workers as on 1, every estimate and standard
// error agrees to 1e-9 of its size but a proportion's standard error, whose
// square agrees to 1e-9 of its terms' size; the TNDE's share's square is
// that of the PIE's share, 1 less the TNDE's, to the same bound. The README
// and --help say so, and how a ratio's limits follow.
TEST(QxmedCli, AProportionsStandardErrorMovesByItsTermsRoundingWithTheWorkerCount) {
    const double tolerance = 1e-9;
    const std::string model = "--data lung_times.csv --time time --status status --exposure female --mediator karno "
                              "--mediator-family gamma --covariates age --outcome-family censored-normal --json";
    const CliRun one = run_qxmed(model + " --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    const nlohmann::json base = nlohmann::json::parse(one.out);
    const nlohmann::json& setting = base["settings"][0];
    const double tnde_se = named_row(setting["proportions"], "TNDE")["std_error"].get<double>();
    const double pie_se = named_row(setting["proportions"], "PIE")["std_error"].get<double>();
    // The case the README gives: terms far beyond the square they leave.
    EXPECT_GT(proportion_terms(setting, "TNDE"), 1e10 * tnde_se * tnde_se);
    EXPECT_LE(std::fabs(tnde_se * tnde_se - pie_se * pie_se), tolerance * proportion_terms(setting, "TNDE"));
    std::map<std::string, double> numbers;
    numbers_of(base, "", numbers);
    const std::string shares = "/settings/0/proportions/";
    for (const int threads : {2, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        const CliRun run = run_qxmed(model + " --threads " + std::to_string(threads));
        ASSERT_EQ(run.status, 0) << run.err;
        std::map<std::string, double> other;
        numbers_of(nlohmann::json::parse(run.out), "", other);
        ASSERT_EQ(other.size(), numbers.size());
        for (const auto& [path, value] : numbers) {
            const double theirs = other[path];
            if (path.starts_with(shares) && path.ends_with("/std_error")) {
                const nlohmann::json& row = setting["proportions"][std::stoul(path.substr(shares.size()))];
                EXPECT_LE(std::fabs(value * value - theirs * theirs),
                          tolerance * proportion_terms(setting, row["name"].get<std::string>()))
                    << path;
            } else {
                EXPECT_LE(std::fabs(value - theirs), tolerance * std::max(std::fabs(value), std::fabs(theirs)))
                    << path;
            }
        }
    }
    // Both as running text, whatever the lines they are wrapped in.
    const auto flowing = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    const std::string readme = flowing(read_file(std::string(QX_FIXTURES_DIR) + "/../../README.md"));
    const std::string help = flowing(run_qxmed("--help").out);
    for (const char* words : {"a proportion's standard error where the effect is nearly the whole total",
                              "small difference of much larger", "a p value by up to z^2 + 1 times its z's",
                              "by r's plus q"}) {
        EXPECT_NE(readme.find(words), std::string::npos) << "README: " << words;
        EXPECT_NE(help.find(words), std::string::npos) << "--help: " << words;
    }
    EXPECT_NE(readme.find("the TNDE's share of the total, 1 + 1.2e-6, has a standard error of 6.6124e-06 that moves "
                          "by 1e-5 of itself"),
              std::string::npos);
    // The fixture's karno is the lung's ph.karno (tests/oracles/qxmed_log_time_units.R).
    EXPECT_NE(readme.find("`female` the exposure, `ph.karno` a gamma mediator"), std::string::npos);
    EXPECT_NE(help.find("a ratio's limits, exp(ln r -+ q SE/r), by r's plus q SE/r times SE/r's"), std::string::npos);
}

namespace {

// The JSON report without the file's name, which two runs on two files share
// otherwise.
nlohmann::json without_data(const std::string& out) {
    nlohmann::json doc = nlohmann::json::parse(out);
    doc.erase("data");
    return doc;
}

}  // namespace

// Interval bounds exported with Inf (R writes an open upper bound so): -Inf
// as the lower bound is left-censoring, Inf (in any case, with blanks or a
// '+') as the upper bound right-censoring, as a missing bound is.
TEST(QxmedCli, InfiniteBoundsReadAsOpenSides) {
    const std::string model = " --time time1 --time2 time2 --exposure treat --mediator marker --covariates age "
                              "--outcome-family weibull --threads 2 --json";
    const CliRun missing = run_qxmed("--data survival_interval.csv" + model);
    const CliRun infinite = run_qxmed("--data survival_interval_inf.csv" + model);
    ASSERT_EQ(missing.status, 0) << missing.err;
    ASSERT_EQ(infinite.status, 0) << infinite.err;
    EXPECT_EQ(without_data(infinite.out), without_data(missing.out));
    EXPECT_EQ(nlohmann::json::parse(infinite.out)["rows"]["used"], 80);
}

// Rows of weight 0 count for nothing: they are left out like rows with a
// missing value, counted apart, and the analysis is that of the file without
// them.
TEST(QxmedCli, RowsOfWeightZeroAreLeftOut) {
    const std::string model = " --outcome event --exposure treat --mediator marker --covariates age,sex "
                              "--weight w --threads 2";
    const CliRun text = run_qxmed("--data small_weights.csv" + model);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("rows: 300 read, 292 used, 8 left out\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  - 3 of 300 rows left out for a missing value in a used column\n"
                            "  - 5 of 300 rows left out for a weight of 0\n"),
              std::string::npos)
        << text.out;
    // The same file without its rows of weight 0 (the row with a missing
    // value as well stays, and is left out for that).
    ScratchFolder folder;
    std::istringstream lines(read_file(FIXTURES + "/small_weights.csv"));
    std::string kept, line;
    int row = 0;
    while (std::getline(lines, line)) {
        const bool weight_zero = row > 0 && line.substr(line.rfind(',') + 1) == "0" && line.find(",,") == std::string::npos;
        if (!weight_zero) kept += line + "\n";
        ++row;
    }
    const std::string path = folder.write("kept.csv", kept);
    const CliRun with = run_qxmed("--data small_weights.csv" + model + " --json");
    const CliRun without = run_qxmed("--data '" + path + "'" + model + " --json");
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;
    const nlohmann::json a = nlohmann::json::parse(with.out), b = nlohmann::json::parse(without.out);
    EXPECT_EQ(a["rows"]["used"], b["rows"]["used"]);
    EXPECT_EQ(a["rows"]["left_out"], 8);
    EXPECT_EQ(b["rows"]["left_out"], 3);
    for (const char* model_key : {"outcome", "mediator"})
        for (size_t i = 0; i < a["models"][model_key]["parameters"].size(); ++i)
            for (const char* key : {"estimate", "std_error"})
                expect_relative(a["models"][model_key]["parameters"][i][key],
                                b["models"][model_key]["parameters"][i][key], 1e-9,
                                std::string(model_key) + " " + key);
    expect_same_json(a["settings"], b["settings"], "settings");
}

// A row whose weight lies below the weights' floor (1e-16 of their unit)
// counts for nothing in the fits, but it is a row used, as the README and
// --help say: small_weights.csv with its rows of weight 0 given 1e-20
// instead has the fits of the file without them, and, at the same covariate
// values, the same effects (the mediator's mean weight leaves it out too);
// but it counts 5 more rows used, and the covariates' default means and the
// share of events take them in.
TEST(QxmedCli, RowsBelowTheWeightFloorCountForNothingInTheFitsButAreRowsUsed) {
    ScratchFolder folder;
    std::istringstream lines(read_file(FIXTURES + "/small_weights.csv"));
    std::string tiny, without, line;
    // Over the rows used of the file with the tiny weights: rows, events and
    // the covariates' sums. Some of the file's numbers are quoted.
    double rows = 0.0, events = 0.0, age = 0.0, sex = 0.0;
    const auto number = [](const std::string& v) {
        return std::stod(v.size() >= 2 && v.front() == '"' ? v.substr(1, v.size() - 2) : v);
    };
    for (int row = 0; std::getline(lines, line); ++row) {
        std::vector<std::string> f;
        for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = line.find(',', start);
            f.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        }
        const bool complete =
            std::none_of(f.begin(), f.end(), [](const std::string& v) { return v.empty() || v == "NA"; });
        const bool weight_zero = row > 0 && f.back() == "0";
        if (row > 0 && complete) {
            rows += 1.0;
            events += number(f[5]);
            age += number(f[1]);
            sex += number(f[2]);
        }
        if (weight_zero) f.back() = "1e-20";
        std::string joined;
        for (size_t i = 0; i < f.size(); ++i) joined += (i == 0 ? "" : ",") + f[i];
        tiny += joined + "\n";
        if (!weight_zero) without += line + "\n";
    }
    const std::string model = " --outcome event --exposure treat --mediator marker --covariates age,sex --weight w "
                              "--outcome-family binomial --threads 2 --json";
    const auto run = [&](const std::string& name, const std::string& csv, const std::string& more) {
        const CliRun r = run_qxmed("--data '" + folder.write(name, csv) + "'" + model + more);
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    };
    const nlohmann::json a = run("tiny.csv", tiny, ""), b = run("without.csv", without, "");
    EXPECT_EQ(a["rows"]["used"], 297);
    EXPECT_EQ(b["rows"]["used"], 292);
    expect_same_json(a["models"], b["models"], "models");
    const nlohmann::json& at = a["settings"][0]["covariates"];
    expect_relative(at["age"].get<double>(), age / rows, 1e-12, "age's default mean");
    expect_relative(at["sex"].get<double>(), sex / rows, 1e-12, "sex's default mean");
    char share[96];
    std::snprintf(share, sizeof share, "the outcome is not rare: %.1f%% of the rows used are events",
                  100.0 * events / rows);
    EXPECT_NE(a["settings"][0]["warnings"].dump().find(share), std::string::npos) << a["settings"][0]["warnings"];
    char same_values[96];
    std::snprintf(same_values, sizeof same_values, " --at age=%.17g,sex=%.17g", at["age"].get<double>(),
                  at["sex"].get<double>());
    const nlohmann::json c = run("tiny.csv", tiny, same_values), d = run("without.csv", without, same_values);
    for (const char* table : {"effects", "proportions", "ratios"})
        expect_same_json(c["settings"][0][table], d["settings"][0][table], table);
}

namespace {

// qxmed with its standard error on a terminal of its own (a pseudo-terminal
// whose other side the test reads), standard output thrown away.
struct TerminalRun {
    pid_t pid = -1;
    int terminal = -1;

    // qxmed with `args` in the fixture folder, its standard output thrown
    // away: the terminal shows what it draws on standard error.
    explicit TerminalRun(const std::string& args) : TerminalRun("exec '" QXMED_BINARY "' " + args, FIXTURES, true) {}

    // A shell command in `folder`, both its outputs on the terminal unless
    // `quiet_stdout`.
    TerminalRun(const std::string& command, const std::string& folder, bool quiet_stdout) {
        pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (quiet_stdout) dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
            if (chdir(folder.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) close(terminal);
    }

    // What the terminal shows until `until` appears or the process ends
    // (or a minute passes).
    std::string read_until(const std::string& until) {
        std::string seen;
        for (int waited = 0; waited < 600; ++waited) {
            pollfd p{terminal, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;  // the process has ended and closed the terminal
            seen.append(buffer, static_cast<size_t>(got));
            if (!until.empty() && seen.find(until) != std::string::npos) break;
        }
        return seen;
    }
};

}  // namespace

// Ctrl-C during a bootstrap's progress bar ends the bar's line before the
// process ends by the signal, so that the shell's prompt starts a line.
TEST(QxmedCli, InterruptEndsTheProgressLine) {
    TerminalRun run(DEMO_MODEL + " --bootstrap 1000000 --threads 1");
    ASSERT_GT(run.pid, 0);
    const std::string before = run.read_until("bootstrap [");
    ASSERT_NE(before.find("bootstrap ["), std::string::npos) << before;
    run.read_until("% ");  // the line drawn
    kill(run.pid, SIGINT);
    const std::string after = run.read_until("");
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
    run.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "ends by the signal, as without the handler";
    const std::string shown = before + after;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\n') << "the terminal shows: ..." << shown.substr(shown.size() > 80 ? shown.size() - 80 : 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// A shortage of memory is said as such, with the size asked for: here the
// buffer of one endless line (a pipe of 100 MB of commas) under a limit of
// the process's address space. (Not under AddressSanitizer, whose shadow
// memory needs more address space than any such limit leaves.)
TEST(QxmedCli, MemoryShortageIsSaidWithItsSize) {
    const CliRun run = run_qxmed("--data /dev/stdin --outcome y --exposure a --mediator m --threads 1",
                                 "echo y,a,m; head -c 100000000 /dev/zero | tr '\\0' ,",
                                 "sh -c 'ulimit -v 250000; exec \"$@\"' sh ");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("qxmed: memory ran out: a row of the file asked for ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" MB\n"), std::string::npos) << run.err;
}

// Under any limit of the address space qxmed ends, and when memory runs out
// it says so with a size: from the smallest limit at which its libraries load
// up to one at which the analysis runs through, in steps of 16 MB, each run
// in a minute at most. (The packaged BLAS tried again without end to map its
// work buffer when the limit left no room for it at the first fit.) From
// there on every larger limit runs it too, with the same report, up to one
// that leaves room for a malloc arena of 64 MB for every worker and two more:
// the smallest limit that runs an analysis is a threshold. (With an arena per
// worker, which glibc makes only where one fits, eight workers ran under
// some limits and not under larger ones.)
TEST(QxmedCli, UnderEveryMemoryLimitTheRunEndsAndSaysWhatRanOut) {
    char path[] = "/tmp/qxmed_limits_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        out << "y,a,m,c\n";
        for (int i = 0; i < 2000; ++i) {
            const double a = i % 2, c = (i % 7) / 7.0, m = 0.5 * a + c + ((i * 37) % 11) / 11.0;
            out << 1.0 + 0.4 * a + 0.6 * m + ((i * 53) % 13) / 13.0 << ',' << a << ',' << m << ',' << c << '\n';
        }
    }
    const int64_t workers = 8;
    const std::string args = std::string("--data ") + path + " --outcome y --exposure a --mediator m --covariates c "
                                                             "--threads " + std::to_string(workers);
    const auto under_limit = [&](int64_t mb) {
        return run_qxmed(args, "", "timeout 60 prlimit --as=" + std::to_string(mb << 20) + " ");
    };
    int64_t threshold = 0;
    std::string report;
    for (int64_t mb = 32; mb <= 2048 && threshold == 0; mb += 16) {
        SCOPED_TRACE(testing::Message() << mb << " MB");
        const CliRun run = under_limit(mb);
        // The loader could not map the libraries: qxmed never started.
        if (run.status == 127) continue;
        ASSERT_NE(run.status, 124) << "no end within a minute";
        if (run.status == 0) {
            threshold = mb;
            report = run.out;
            break;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("qxmed: memory ran out", 0), 0u) << run.err;
        bool sized = false;
        for (const char* unit : {" bytes", " KB", " MB", " GB"}) sized = sized || run.err.find(unit) != std::string::npos;
        EXPECT_TRUE(sized) << run.err;
    }
    ASSERT_GT(threshold, 0) << "no limit up to 2 GB runs the analysis";
    for (int64_t mb = threshold + 16; mb <= threshold + 64 * (workers + 2); mb += 16) {
        SCOPED_TRACE(testing::Message() << mb << " MB, where " << threshold << " MB ran");
        const CliRun run = under_limit(mb);
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.status == 0) {
            EXPECT_TRUE(run.out == report) << "another report";
        }
    }
    std::remove(path);
}

// A bootstrap that memory leaves fewer workers than asked for says so among
// its own warnings, naming what the first worker left out could not have, in
// the text's bootstrap lines and in JSON's "warnings" of the bootstrap
// (before: only in the notes). The smallest limit of the address space that
// runs the analysis, found by halving to 1 MB, leaves no room for a second
// worker's copy of the 50000 rows (3 MB).
TEST(QxmedCli, BootstrapOnFewerWorkersSaysWhyInItsWarnings) {
    ScratchFolder folder;
    std::string csv = "y,a,m,c\n";
    for (int i = 0; i < 50000; ++i) {
        const double a = i % 2, c = (i % 7) / 7.0, m = 0.5 * a + c + ((i * 37) % 11) / 11.0;
        csv += std::to_string(1.0 + 0.4 * a + 0.6 * m + ((i * 53) % 13) / 13.0) + "," + std::to_string(a) + "," +
               std::to_string(m) + "," + std::to_string(c) + "\n";
    }
    const std::string args = "--data " + folder.write("rows.csv", csv) +
                             " --outcome y --exposure a --mediator m --covariates c --threads 4 --bootstrap 20 --seed 5";
    const auto under_limit = [&](int64_t mb, const std::string& more) {
        return run_qxmed(args + more, "", "timeout 60 prlimit --as=" + std::to_string(mb << 20) + " ");
    };
    // The analysis runs under `high` and not under `low`.
    int64_t low = 32, high = 2048;
    ASSERT_EQ(under_limit(high, " --json").status, 0);
    while (high - low > 1) {
        const int64_t middle = (low + high) / 2;
        (under_limit(middle, " --json").status == 0 ? high : low) = middle;
    }
    SCOPED_TRACE(testing::Message() << high << " MB");
    const CliRun json = under_limit(high, " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json boot = nlohmann::json::parse(json.out)["bootstrap"];
    const int workers = boot["workers"].get<int>();
    ASSERT_LT(workers, 4) << boot;
    ASSERT_EQ(boot["warnings"].size(), 1u) << boot;
    const std::string warning = boot["warnings"][0].get<std::string>();
    EXPECT_TRUE(warning.starts_with("memory ran out: worker " + std::to_string(workers + 1) +
                                    " of 4 could not have "))
        << warning;
    EXPECT_TRUE(warning.ends_with("; the replicates run on " + std::to_string(workers) + " of the 4 workers."))
        << warning;
    const CliRun text = under_limit(high, "");
    ASSERT_EQ(text.status, 0) << text.err;
    const size_t counters = text.out.find("Bootstrap: 20 replicates asked, 20 drawn");
    const size_t said = text.out.find("\n  warning: " + warning + "\n");
    ASSERT_NE(said, std::string::npos) << text.out;
    EXPECT_LT(counters, said) << text.out;
    EXPECT_LT(said, text.out.find("Setting 1:")) << text.out;
}
#endif

// The run script, copied into a scratch folder beside stand-ins for cmake,
// dpkg-query and the built tool that log how they were called; `cmake` is the
// stand-in's script, and the build folder is made (as an earlier build left
// it) when `built_before`.
struct RunScriptFolder {
    ScratchFolder folder;
    std::string log = folder.path + "/log";

    RunScriptFolder(const std::string& cmake, bool built_before) {
        folder.write("run", read_file(std::string(QX_FIXTURES_DIR) + "/../../run"));
        folder.write("bin/cmake", "#!/bin/sh\necho \"$*\" >> \"$STAND_IN_LOG\"\n" + cmake);
        folder.write("bin/dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
        if (built_before) folder.write("build/build.ninja", "");
        folder.write("build/tools/qxmed/qxmed", "#!/bin/sh\necho \"qxmed $*\" >> \"$STAND_IN_LOG\"\necho the analysis\n");
        std::system(("chmod +x '" + folder.path + "/run' '" + folder.path + "/bin/cmake' '" + folder.path +
                     "/bin/dpkg-query' '" + folder.path + "/build/tools/qxmed/qxmed'")
                        .c_str());
    }

    // A shell command that runs `./run <args>` there with the stand-ins and
    // the variables `env` sets.
    std::string command(const std::string& args, const std::string& env = "") const {
        return "cd '" + folder.path + "' && PATH='" + folder.path + "/bin':\"$PATH\" STAND_IN_LOG='" + log + "' " +
               env + " ./run " + args;
    }
};

// ./run demo builds the tool and the libraries it links, not every test and
// benchmark: the script asks cmake for the one target.
TEST(QxmedCli, DemoBuildsOnlyTheTool) {
    const RunScriptFolder run("", true);
    const int status = std::system((run.command("demo") + " > /dev/null").c_str());
    ASSERT_EQ(status, 0);
    const std::string calls = read_file(run.log);
    const size_t first_line = calls.find('\n');
    ASSERT_NE(first_line, std::string::npos) << calls;
    const std::string build = calls.substr(0, first_line);
    EXPECT_EQ(build.rfind("--build build -j ", 0), 0u) << calls;
    const std::string target = " --target qxmed";
    EXPECT_TRUE(build.size() > target.size() && build.substr(build.size() - target.size()) == target) << calls;
    EXPECT_EQ(calls.substr(first_line + 1).rfind("qxmed --data data/demo.csv ", 0), 0u) << calls;
}

// ./run demo says what it builds and in how many steps, that a first build
// takes minutes, and on a terminal counts the steps; what the compiler says
// goes to build/demo-build.log, shown only when the build fails. The cmake
// stand-in prints as ninja does when cmake runs again before the build, with
// a compiler note on standard error.
TEST(QxmedCli, DemoShowsTheBuildAndNoCompilerNote) {
    const std::string note =
        "x.h:18:33: note: the ABI for passing parameters with 32-byte alignment has changed in GCC 4.6\n";
    const std::string cmake = "[ \"$1\" = --build ] || { mkdir -p build; exit 0; }\n"
                              "echo '[0/2] Re-checking globbed directories...'\n"
                              "echo '[1/2] Re-running CMake...'\n"
                              "echo '-- Configuring done'\n"
                              "echo '[1/3] Building CXX object a.o'\n"
                              "echo '" + note.substr(0, note.size() - 1) + "' >&2\n"
                              "echo '[2/3] Building CXX object b.o'\n"
                              "[ -z \"$STAND_IN_FAIL\" ] || { echo 'FAILED: b.o'; exit 1; }\n"
                              "echo '[3/3] Linking CXX executable tools/qxmed/qxmed'\n";
    const std::string building = "building qxmed and the libraries it links: 3 steps";
    {
        SCOPED_TRACE("a first build");
        const RunScriptFolder run(cmake, false);
        const CliRun shown = run_command(run.command("demo") + " 2>&1");
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.out, building + "; a first build takes minutes on a small machine\nthe analysis\n");
        EXPECT_EQ(read_file(run.folder.path + "/build/demo-build.log"), "-- Configuring done\n" + note);
    }
    {
        SCOPED_TRACE("a build that fails");
        const RunScriptFolder run(cmake, true);
        const CliRun shown = run_command(run.command("demo", "STAND_IN_FAIL=1") + " 2>&1");
        EXPECT_NE(shown.status, 0);
        EXPECT_EQ(shown.out, building + "\nthe build failed:\n-- Configuring done\n" + note + "FAILED: b.o\n");
        EXPECT_EQ(read_file(run.log).find("qxmed "), std::string::npos) << "no analysis after a failed build";
    }
    {
        SCOPED_TRACE("on a terminal");
        const RunScriptFolder run(cmake, true);
        TerminalRun terminal(run.command("demo"), run.folder.path, false);
        ASSERT_GT(terminal.pid, 0);
        const std::string seen = terminal.read_until("the analysis");
        EXPECT_NE(seen.find(building + "\r\n"), std::string::npos) << seen;
        for (const char* step : {"\r  step 1 of 3", "\r  step 2 of 3", "\r  step 3 of 3"})
            EXPECT_NE(seen.find(step), std::string::npos) << step << " in " << seen;
        EXPECT_EQ(seen.find("note"), std::string::npos) << seen;
    }
}

// A file that starts with a UTF-8 byte-order mark, as some spreadsheets
// write one, reads as the same file without it (its first column, quoted,
// is a used one): from a file, and from a pipe that hands the mark over in
// two pieces.
TEST(QxmedCli, ByteOrderMarkIsSkipped) {
    const std::string columns = " --time time --status event --exposure treat --mediator marker --covariates age "
                                "--outcome-family weibull --threads 2";
    ScratchFolder folder;
    const std::string path = folder.write("bom.csv", "\xEF\xBB\xBF" + read_file(FIXTURES + "/survival.csv"));
    const CliRun plain = run_qxmed("--data survival.csv" + columns);
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const CliRun& run :
         {run_qxmed("--data '" + path + "'" + columns),
          run_qxmed("--data /dev/stdin" + columns, "printf '\\357'; sleep 0.2; printf '\\273\\277'; cat survival.csv")}) {
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(run.out.find('\n')), plain.out.substr(plain.out.find('\n')));
    }
}

// The effect formulas are those of a normal mediator with the identity link
// and of a binary one with the logit link. A mediator model of another
// family (which the library notes in its journal) or with another link is
// said in the report's notes, text and JSON, in this tool's words.
TEST(QxmedCli, MediatorsTheFormulasDoNotFollowAreNoted) {
    const std::string model = "--data small.csv --outcome event --exposure treat --mediator sex "
                              "--outcome-family binomial --threads 2 --mediator-family ";
    const struct {
        const char* mediator;
        std::string note;  // empty: none
    } cases[] = {
        {"poisson", "the mediator model is poisson (log link), but the effects use the formulas of a normal mediator "
                    "with the identity link, taking a residual variance of 0 (a poisson model has no scale): they do "
                    "not follow this model"},
        {"normal --mediator-link log", "the mediator model has the log link, but the effects use the formulas of a "
                                       "normal mediator with the identity link: they do not follow this model"},
        {"binomial --mediator-link probit", "the mediator model has the probit link, but the effects use the "
                                            "formulas of a binary mediator with the logit link: they do not follow "
                                            "this model"},
        {"binomial", ""},
        {"normal", ""},
    };
    for (const auto& c : cases) {
        const CliRun text = run_qxmed(model + c.mediator);
        ASSERT_EQ(text.status, 0) << c.mediator << ": " << text.err;
        const CliRun json = run_qxmed(model + c.mediator + " --json");
        ASSERT_EQ(json.status, 0) << c.mediator << ": " << json.err;
        const nlohmann::json notes = nlohmann::json::parse(json.out)["notes"];
        int formula_notes = 0;
        for (const auto& n : notes) formula_notes += n.get<std::string>().find("the effects use the formulas") != std::string::npos;
        if (c.note.empty()) {
            EXPECT_EQ(formula_notes, 0) << c.mediator << ": " << notes;
            continue;
        }
        EXPECT_EQ(formula_notes, 1) << c.mediator << ": " << notes;
        EXPECT_NE(std::find(notes.begin(), notes.end(), c.note), notes.end()) << c.mediator << ": " << notes;
        EXPECT_NE(text.out.find("\n  - " + c.note + "\n"), std::string::npos) << text.out;
    }
}

// Costs with the logit link: a response the link cannot start from in so
// many rows that the rest cannot tell which columns are estimable is
// refused in one line, naming the response, the link and the rows, as a
// response the family cannot take is; no report is printed.
TEST(QxmedCli, ResponseOutsideItsLinksRangeIsRefused) {
    ScratchFolder folder;
    const struct {
        const char* name;
        int inside;  // leading rows whose cost lies in (0, 1)
        int outside;
    } cases[] = {{"every cost outside", 0, 40}, {"two costs inside", 2, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string csv = "cost,smoke,sbp,age\n";
        for (int i = 0; i < 40; ++i) {
            char row[96];
            std::snprintf(row, sizeof row, "%g,%d,%d,%d\n", i < c.inside ? 0.3 + 0.2 * i : 5.0 + 500.0 * i, i % 2,
                          120 + (i * 7) % 13, 20 + i);
            csv += row;
        }
        const std::string file = folder.write(std::string("costs_") + std::to_string(c.inside) + ".csv", csv);
        for (const char* json : {"", " --json"}) {
            const CliRun run = run_qxmed("--data " + file + " --outcome cost --exposure smoke --mediator sbp "
                                         "--covariates age --m 130 --outcome-family normal --outcome-link logit" +
                                         json);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "qxmed: " + file + ": the outcome response (column 'cost') lies outside the range of "
                                   "the logit link in " + std::to_string(c.outside) +
                                   " of the 40 rows the outcome model uses (its starting values take responses "
                                   "between -0.25 and 1.25): the other rows are too few to judge which of the "
                                   "model's columns are estimable, so no model was fitted.\n");
        }
    }
}

// Responses outside a probability link's range in rows the other rows can
// judge the columns without are fitted; the report says so under the
// model, before its numbers, naming the response, the link and the rows at
// or beyond 0 and 1, which no mean on the link reaches: 60 costs from 5 to
// 20000 beside 40 values inside (0, 1) on the probit link, whose fit ends
// without a word of its own, survival::lung's weight loss (-24 to 68 lb,
// whole pounds, none inside (0, 1)) on the logit link
// (tests/oracles/qxmed_outside_link_fixtures.R wrote both files), and
// (tests/oracles/qxmed_words_fixtures.R) airquality's Ozone / 100 - 0.2 on
// the logit link, 40 of its 116 values at or beyond 0 and 1, and 60 of 100
// responses from 1.05 to 1.24 on the probit link, all of which the start
// takes (before: 1 of the ozone values was counted, the one below -0.25,
// none of the 60; the lung's weight loss counted 174, leaving out its 0s
// and 1s).
TEST(QxmedCli, ResponsesOutsideTheLinksRangeThatAreFittedAreSaidBeforeTheModel) {
    const auto said = [](const std::string& model, const std::string& column, const std::string& link,
                         int outside, int used) {
        return "the " + model + " response (column '" + column + "') lies outside the range of the " + link +
               " link in " + std::to_string(outside) + " of the " + std::to_string(used) + " rows the " + model +
               " model uses (at or below 0, or at or above 1): a mean on this link lies only inside (0, 1) and "
               "cannot reach them. The likelihood has a value for them and the fit takes them, so the estimates "
               "describe a mean held inside (0, 1), not these responses.";
    };
    const struct {
        const char* name;
        std::string args;
        std::string title;  // the model's title line
        const char* key;    // and its key in JSON
        std::string warning;
    } cases[] = {
        {"costs on the probit link",
         "--data costs_probit.csv --outcome cost --exposure smoke --mediator sbp --covariates age --m 130 "
         "--outcome-family normal --outcome-link probit",
         "Outcome model: cost (normal, probit link)", "outcome", said("outcome", "cost", "probit", 60, 100)},
        {"lung weight loss on the logit link",
         "--data lung_weight_loss.csv --outcome wt.loss --exposure sex --mediator ph.karno --covariates age "
         "--a0 1 --a1 2 --m 80 --outcome-family normal --outcome-link logit",
         "Outcome model: wt.loss (normal, logit link)", "outcome", said("outcome", "wt.loss", "logit", 214, 214)},
        {"ozone on the logit link", "--data ozone.csv --outcome oz --exposure hot --mediator wind --m 10 "
         "--outcome-family normal --outcome-link logit",
         "Outcome model: oz (normal, logit link)", "outcome", said("outcome", "oz", "logit", 40, 116)},
        {"responses just above 1 on the probit link", "--data near_one.csv --outcome y --exposure a --mediator m "
         "--covariates x --m 15 --outcome-family normal --outcome-link probit",
         "Outcome model: y (normal, probit link)", "outcome", said("outcome", "y", "probit", 60, 100)},
        {"costs as a mediator on the logit link",
         "--data costs_probit.csv --outcome sbp --exposure smoke --mediator cost --covariates age --m 0.5 "
         "--mediator-family normal --mediator-link logit",
         "Mediator model: cost (normal, logit link)", "mediator", said("mediator", "cost", "logit", 60, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun text = run_qxmed(c.args);
        ASSERT_EQ(text.status, 0) << text.err;
        // The first line under the model's title, before its table.
        EXPECT_NE(text.out.find(c.title + "\n  warning: " + c.warning + "\n"), std::string::npos) << text.out;
        // Under that model alone.
        const std::string line = "  warning: " + c.warning + "\n";
        const size_t first = text.out.find(line);
        EXPECT_EQ(text.out.find(line, first + 1), std::string::npos) << text.out;
        const CliRun json = run_qxmed(c.args + " --json");
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json models = nlohmann::json::parse(json.out)["models"];
        for (const char* key : {"outcome", "mediator"}) {
            const nlohmann::json& warnings = models[key]["warnings"];
            const bool has = std::find(warnings.begin(), warnings.end(), c.warning) != warnings.end();
            EXPECT_EQ(has, std::string(key) == c.key) << key << ": " << warnings;
            if (has) {
                EXPECT_EQ(warnings[0], c.warning);
            }
        }
    }
}

// Both models fitted, but every setting "not estimable" (the exposure is a
// copy of a covariate, aliased in the outcome model): the report is printed
// and the run ends with a status of its own. One estimable setting beside
// a failed one keeps 0 (TrappedSettingIsNotEstimable).
TEST(QxmedCli, NoSettingEstimatedEndsWithStatusFour) {
    ScratchFolder folder;
    std::istringstream small(read_file(FIXTURES + "/small.csv"));
    std::string csv, line;
    while (std::getline(small, line)) {
        // id,age,sex,treat,marker,event: treat again as "dose".
        size_t at = 0;
        for (int comma = 0; comma < 3; ++comma) at = line.find(',', at) + 1;
        const std::string treat = line.substr(at, line.find(',', at) - at);
        csv += line + "," + (csv.empty() ? "dose" : treat) + "\n";
    }
    const std::string file = folder.write("dose.csv", csv);
    const std::string model = "--data " + file + " --outcome event --exposure treat --mediator marker "
                              "--covariates dose --outcome-family binomial --threads 2 --a1 1 --a1 2";
    const CliRun text = run_qxmed(model);
    EXPECT_EQ(text.status, 4) << text.err;
    size_t said = 0;
    for (size_t at = text.out.find("not estimable: the exposure treat is aliased in the outcome model");
         at != std::string::npos; at = text.out.find("not estimable: the exposure treat", at + 1))
        ++said;
    EXPECT_EQ(said, 2u) << text.out;
    const CliRun json = run_qxmed(model + " --json");
    EXPECT_EQ(json.status, 4) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    ASSERT_EQ(doc["settings"].size(), 2u);
    for (const auto& s : doc["settings"]) EXPECT_TRUE(s["effects"].is_null());
    const CliRun help = run_qxmed("--help");
    EXPECT_NE(help.out.find("4 both models were fitted but no setting's effects could be estimated"),
              std::string::npos)
        << help.out;
}

// The same mediators under the setting, before the effects: a warning in
// words of what follows, and the setting marked in JSON.
TEST(QxmedCli, MediatorsTheFormulasDoNotFollowAreWarnedUnderTheSetting) {
    const std::string model = "--data small.csv --outcome event --exposure treat --mediator sex "
                              "--outcome-family binomial --threads 2 --mediator-family ";
    const struct {
        const char* mediator;
        const char* model;  // null: the formulas are the model's
    } cases[] = {
        {"poisson", "poisson with the log link"},
        // On the ratio scale the identity link is not enough: the formulas
        // take a normal mediator's variance too.
        {"poisson --mediator-link identity", "poisson with the identity link"},
        {"normal --mediator-link log", "normal with the log link"},
        {"binomial --mediator-link probit", "binomial with the probit link"},
        {"binomial", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mediator);
        const CliRun json = run_qxmed(model + c.mediator + " --json");
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json setting = nlohmann::json::parse(json.out)["settings"][0];
        EXPECT_EQ(setting["formulas_follow_mediator_model"], c.model == nullptr);
        if (!c.model) continue;
        const std::string formulas = std::string(c.mediator).rfind("binomial", 0) == 0
                                         ? "a binary mediator with the logit link"
                                         : "a normal mediator with the identity link";
        const std::string warning = "these effects use the formulas of " + formulas + ", but the mediator model is " +
                                    c.model + ": they are not the effects of the fitted models and can be far off, " +
                                    "even in sign";
        EXPECT_NE(std::find(setting["warnings"].begin(), setting["warnings"].end(), warning), setting["warnings"].end())
            << setting["warnings"];
        const CliRun text = run_qxmed(model + c.mediator);
        const size_t at = text.out.find("  warning: " + warning + "\n");
        ASSERT_NE(at, std::string::npos) << text.out;
        EXPECT_LT(text.out.find("Setting 1:"), at);
        EXPECT_LT(at, text.out.find("Effects (")) << text.out;
    }
}

// A Poisson mediator on the identity link, the first-trimester visits of
// MASS::birthwt's odd rows (tests/oracles/qxmed_identity_mediator.R): on the
// additive scale (birth weight, a normal outcome) the formulas take the
// mediator's counterfactual mean alone, which this model gives, so the
// effects are the fitted models' (R's fits give PIE = theta2 beta1 and
// TNIE = (theta2 + theta3) beta1), with no warning and a note saying why.
// On the ratio scale the same mediator is warned of
// (MediatorsTheFormulasDoNotFollowAreWarnedUnderTheSetting).
TEST(QxmedCli, IdentityLinkMediatorOfAnotherFamilyIsTheFittedModelsOnTheAdditiveScale) {
    const std::string model = "--data birthwt_odd_rows.csv --outcome bwt --exposure smoke --mediator ftv "
                              "--covariates age,race2,race3 --threads 2 --mediator-family poisson "
                              "--mediator-link identity";
    const CliRun json = run_qxmed(model + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const nlohmann::json& setting = doc["settings"][0];
    EXPECT_EQ(setting["scale"], "additive");
    EXPECT_EQ(setting["formulas_follow_mediator_model"], true);
    EXPECT_EQ(setting["warnings"], nlohmann::json::array()) << setting["warnings"];
    // R's fits polished to the maximum (their scores below 1e-13): both
    // sides agree to rounding, 1e-10 leaving room for other summation
    // orders.
    const auto effect = [&](const char* name) {
        for (const auto& row : setting["effects"])
            if (row["name"] == name) return row["estimate"].get<double>();
        ADD_FAILURE() << "no " << name;
        return 0.0;
    };
    expect_relative(effect("PIE"), -1.75334838772002, 1e-10, "PIE");
    expect_relative(effect("TNIE"), -14.1072911416838, 1e-10, "TNIE");
    const std::string note = "the mediator model is poisson (identity link), and the effects use the formulas of a "
                             "normal mediator with the identity link: on the additive scale these take only the "
                             "mediator's counterfactual mean, which the identity link gives whatever the family, so "
                             "they are the effects of the fitted models";
    EXPECT_NE(std::find(doc["notes"].begin(), doc["notes"].end(), note), doc["notes"].end()) << doc["notes"];
    const CliRun text = run_qxmed(model);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("warning"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  - " + note + "\n"), std::string::npos) << text.out;
}

// The rare-outcome warning's share of events is of the rows used, or, with
// --freq, of the rows each counted with its frequency, and its line says
// which: a logistic outcome (birthwt's odd rows, frequencies 1, 2, 3 in
// turn, tests/oracles/qxmed_identity_mediator.R) and a Cox one (cox.csv; in
// R, 100 * mean(event) and 100 * sum(freq * event) / sum(freq)).
TEST(QxmedCli, EventShareSaysWhatItCounts) {
    const std::string logistic = "--data birthwt_odd_rows.csv --outcome low --exposure smoke --mediator ftv "
                                 "--covariates age --outcome-family binomial --threads 2";
    const std::string cox = "--data cox.csv --time time --status event --exposure treat --mediator marker "
                            "--covariates age --outcome-family cox --threads 2";
    const struct {
        std::string args;
        const char* share;  // as the line says it
    } cases[] = {
        {logistic, "31.6% of the rows used are events"},
        {logistic + " --freq n", "31.7% of the rows used, each counted with its frequency, are events"},
        {cox, "78.8% of the rows used are events"},
        {cox + " --freq freq", "80.0% of the rows used, each counted with its frequency, are events"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = run_qxmed(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("  warning: the outcome is not rare: " + std::string(c.share) + ", and the formulas"),
                  std::string::npos)
            << run.out;
    }
}

// What the ratio scale's effects table says of its rows holds of the
// numbers: the four components add up to the total ratio - 1, the PNDE and
// the total are their ratios - 1, and the CDE and the TNIE are not (a
// logistic, a Weibull and a Cox outcome).
TEST(QxmedCli, ExcessRowsAreWhatTheTableSays) {
    const std::string models[] = {
        DEMO_MODEL,
        "--data survival.csv --time time --status event --exposure treat --mediator marker --covariates age "
        "--outcome-family weibull --threads 2",
        "--data cox.csv --time time --status event --exposure treat --mediator marker --covariates age "
        "--outcome-family cox --freq freq --threads 2",
    };
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        const CliRun run = run_qxmed(model + " --json");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json setting = nlohmann::json::parse(run.out)["settings"][0];
        const auto effect = [&](size_t i) { return setting["effects"][i]["estimate"].get<double>(); };
        const auto ratio = [&](size_t i) { return setting["ratios"][i]["estimate"].get<double>(); };
        const double cde = effect(0), pie = effect(1), intmed = effect(2), intref = effect(3), tnie = effect(4),
                     pnde = effect(5), total = effect(10);
        const double total_ratio = ratio(3);
        EXPECT_NEAR(cde + pie + intmed + intref, total_ratio - 1.0, 1e-12 * total_ratio);
        EXPECT_NEAR(total, total_ratio - 1.0, 1e-12 * total_ratio);
        EXPECT_NEAR(pnde, ratio(1) - 1.0, 1e-12 * ratio(1));
        EXPECT_GT(std::fabs(cde - (ratio(0) - 1.0)), 1e-3);
        EXPECT_GT(std::fabs(tnie - (ratio(2) - 1.0)), 1e-3);
    }
}

// The rows the effects table says are their ratios less 1 are computed from
// those ratios where the library's sums of components cancel
// (survival::veteran, an exponential outcome at a0 = 100 with a binary
// mediator: components near 1e39 whose sum is -4840 where the total ratio is
// 2.7e-25) or leave a standard error of 0 beside the ratio's test (mtcars, a
// quasi-separated logistic outcome): the PNDE and the total are their ratios
// less 1, with the ratio's standard error, z and p and its limits less 1; no
// row shows a standard error of 0 beside a z or p; JSON's excess set carries
// the effects' numbers; and the lines under the effects say that a ratio's
// lower limit lies below the smallest normal double, and name only the
// limits that are missing.
TEST(QxmedCli, RowsThatAreRatiosLessOneAreComputedFromTheirRatios) {
    const struct {
        std::string args;
        std::vector<std::string> said;  // under the effects table, in order
    } cases[] = {
        {"--data veteran_prior.csv --time time --status status --outcome-family exponential --exposure trt "
         "--mediator prior --mediator-family binomial --covariates age --a0 100 --a1 0 --m 2 --threads 2",
         {}},
        {"--data mtcars.csv --outcome vs --exposure am --mediator wt --covariates hp --outcome-family binomial "
         "--threads 2",
         {"(lower limit -1 for PNDE, total: the limit is its ratio's less 1, and the ratio's lies below the smallest "
          "normal double (about 2.2e-308))",
          "(no upper limit for PNDE, total (ratio), total: it lies beyond the range of double precision)",
          "(lower limit 0 for total (ratio): the limit lies below the smallest normal double (about 2.2e-308))"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args);
        const CliRun json = run_qxmed(k.args + " --json");
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json setting = nlohmann::json::parse(json.out)["settings"][0];
        const auto& effects = setting["effects"];
        const auto& excess = setting["excess"];
        ASSERT_EQ(effects.size(), 11u);
        ASSERT_EQ(excess.size(), 10u);
        const std::pair<const nlohmann::json&, const nlohmann::json&> follows[] = {
            {effects[5], setting["ratios"][1]}, {effects[10], effects[9]}};
        for (const auto& [row, ratio] : follows) {
            const std::string where = row["name"].get<std::string>();
            EXPECT_EQ(row["estimate"].get<double>(), ratio["estimate"].get<double>() - 1.0) << where;
            EXPECT_EQ(row["std_error"], ratio["std_error"]) << where;
            EXPECT_EQ(row["z"], ratio["z"]) << where;
            EXPECT_EQ(row["p"], ratio["p"]) << where;
            for (const char* limit : {"lower", "upper"}) {
                if (ratio[limit].is_null()) {
                    EXPECT_TRUE(row[limit].is_null()) << where << " " << limit;
                } else {
                    EXPECT_EQ(row[limit].get<double>(), ratio[limit].get<double>() - 1.0) << where << " " << limit;
                }
            }
            EXPECT_EQ(row["log_scale"], true) << where;
        }
        for (const char* set : {"effects", "proportions", "excess", "ratios"}) {
            for (const auto& row : setting[set]) {
                if (row["std_error"].is_number() && row["std_error"].get<double>() == 0.0) {
                    EXPECT_TRUE(row["z"].is_null() && row["p"].is_null()) << set << " " << row["name"];
                }
            }
        }
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(excess[i], effects[i]) << i;

        const CliRun text = run_qxmed(k.args);
        ASSERT_EQ(text.status, 0) << text.err;
        const size_t from = text.out.find("\nEffects ("), to = text.out.find("\nProportions", from);
        ASSERT_NE(to, std::string::npos) << text.out;
        std::string lines = text.out.substr(from, to - from);
        for (size_t at; (at = lines.find("\n   ")) != std::string::npos;) lines.replace(at, 4, " ");
        size_t at = 0;
        for (const std::string& line : k.said) {
            at = lines.find("\n  " + line + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << lines;
        }
        EXPECT_EQ(lines.find("(no limits for"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("(no z, p or limits for"), std::string::npos) << lines;
    }
}

// A bias correction that asks for a quantile beyond the replicates puts the
// limit on the largest or smallest replicate: said before the bootstrap
// columns, naming the rows, and marked in JSON, row for row the same.
TEST(QxmedCli, LimitsAtTheExtremeReplicatesAreSaid) {
    const std::string args = DEMO_MODEL + " --bootstrap 100 --seed 1 --intervals percentile,bc";
    const CliRun json = run_qxmed(args + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json setting = nlohmann::json::parse(json.out)["settings"][0];
    std::string marked;
    int count = 0;
    for (const auto& row : setting["effects"]) {
        const auto& extremes = row["bootstrap"]["extremes"];
        EXPECT_EQ(extremes["percentile"], nlohmann::json::array({false, false})) << "100 replicates: y_2 and y_97";
        if (extremes["bc"][1].get<bool>()) marked += (marked.empty() ? "" : ", ") + row["name"].get<std::string>();
        count += extremes["bc"][0].get<bool>() + extremes["bc"][1].get<bool>();
    }
    ASSERT_GT(count, 0) << "this seed's resamples put some bias-corrected limit on an extreme";
    const CliRun text = run_qxmed(args);
    const size_t effects = text.out.find("Effects (");
    const size_t warning = text.out.find("  warning: extreme order statistics used as endpoints: these limits are the "
                                         "smallest or the largest of the 100 replicates",
                                         effects);
    ASSERT_NE(warning, std::string::npos) << text.out;
    const size_t line_end = text.out.find('\n', warning);
    EXPECT_EQ(text.out.substr(line_end, 19), "\n  bootstrap (100) ") << text.out;
    if (!marked.empty()) {
        EXPECT_NE(text.out.substr(warning, line_end - warning).find("bc high of " + marked), std::string::npos)
            << text.out;
    }
}

// Columns of dots say why under their table: percentile limits that too few
// replicates succeeded for, and the proportions of a total of 0 (a0 = a1).
TEST(QxmedCli, ColumnsOfDotsSayWhyUnderTheirTable) {
    const CliRun few = run_qxmed(DEMO_MODEL + " --bootstrap 50 --seed 3 --intervals percentile");
    ASSERT_EQ(few.status, 0) << few.err;
    const std::string why = "  (bootstrap: no percentile limits, because 50 replicates succeeded and 100 are needed)\n";
    for (const char* table : {"Effects (", "Proportions of", "Odds ratios"}) {
        const size_t at = few.out.find(table);
        ASSERT_NE(at, std::string::npos) << table;
        const size_t end = few.out.find("\n\n", at);
        EXPECT_NE(few.out.substr(at, end - at + 1).find(why), std::string::npos) << table << "\n" << few.out;
    }
    const CliRun zero = run_qxmed(DEMO_MODEL + " --a0 1 --a1 1");
    ASSERT_EQ(zero.status, 0) << zero.err;
    const size_t proportions = zero.out.find("Proportions of the total effect");
    const size_t end = zero.out.find("\n\n", proportions);
    EXPECT_NE(zero.out.substr(proportions, end - proportions + 1)
                  .find("  (no proportions: the total effect is 0, and a share of 0 is not defined)\n"),
              std::string::npos)
        << zero.out;
}

namespace {

const std::string SOURCE_ROOT = std::string(QX_FIXTURES_DIR) + "/../..";

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

namespace {

// The rows of a text report's tables with a dot among their numbers, by
// table title and row name, and those that no line under their table names:
// a table is its title, its header and rows, its bootstrap rows, and the
// lines in parentheses under it, up to a blank line (a model's warnings
// stand between its title and its header). A line that says why a
// whole table has no numbers of a kind (no standard errors, no tests, no
// bootstrap limits of a kind) covers every row.
struct Dots {
    std::vector<std::string> dotted, unexplained;
};
Dots dots_of(const std::string& text) {
    Dots out;
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == ' ') continue;
        // A model's warnings stand between its title and its table.
        size_t header = i + 1;
        while (header < lines.size() && lines[header].rfind("  warning:", 0) == 0) ++header;
        if (header >= lines.size() || lines[header].find("estimate   std.error") == std::string::npos) continue;
        std::vector<std::string> rows;
        std::string said;
        size_t j = header + 1;
        for (; j < lines.size() && !lines[j].empty(); ++j) {
            const std::string& l = lines[j];
            const bool row = l.rfind("  (intercept) ", 0) == 0;
            if (!row && (l.rfind("  (", 0) == 0 || l.rfind("   ", 0) == 0)) {
                said += " " + l.substr(l.find_first_not_of(' '));
                continue;
            }
            if (l.rfind("  bootstrap (", 0) == 0 || l.rfind("  warning:", 0) == 0 || l.size() < 20) continue;
            std::istringstream cells(l.substr(20));
            for (std::string cell; cells >> cell;) {
                if (cell != ".") continue;
                const std::string name = l.substr(2, 18);
                rows.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
                break;
            }
        }
        const bool whole_table = said.find("(no standard errors, tests or limits:") != std::string::npos ||
                                 said.find("(no proportions: ") != std::string::npos ||
                                 said.find("(no z or p: ") != std::string::npos ||
                                 said.find("(bootstrap: no ") != std::string::npos;
        for (const std::string& row : rows) {
            out.dotted.push_back(lines[i] + ": " + row);
            if (!whole_table && said.find(" " + row) == std::string::npos) out.unexplained.push_back(out.dotted.back());
        }
        i = j;
    }
    return out;
}

}  // namespace

// Every row with a dot among its numbers is named by a line under its table
// that says why, or its table says why it has no numbers of that kind: a
// scale is not tested, a ratio below the double range is not represented
// (and the total excess that follows the total ratio has no test or
// limits), a standard error of 0 gives no test, a share whose delta-method
// variance is not above 0 has no standard error, a bootstrap whose
// replicates give no value has no columns, a parameter held at its bound and
// a covariance that is not positive definite have no tests, and effects
// given without standard errors have none; the quine run with
// weights of 1e8 has no dots but the scale's. Before, only bootstrap limits
// of a kind too few replicates succeeded for and the proportions of a total
// of 0 said why.
TEST(QxmedCli, EveryColumnOfDotsHasItsReasonUnderItsTable) {
    const std::string far = DEMO_MODEL + " --a1 -1000 --no-interaction";
    const struct {
        const char* name;
        std::string args;
        size_t dotted;  // rows with a dot
    } cases[] = {
        {"the demo", DEMO_MODEL, 1},
        {"a ratio below the double range", far, 14},
        {"and its bootstrap", far + " --bootstrap 30 --seed 5 --intervals normal,percentile,bc", 38},
        {"a total of 0", DEMO_MODEL + " --a0 1 --a1 1", 25},
        {"a shape held at its bound", "--data gengamma_bound.csv --time time --status event --exposure treat "
                                      "--mediator marker --outcome-family gengamma --threads 2", 3},
        {"a dispersion held at 0, no tests and no standard errors",
         "--data small.csv --outcome event --exposure treat --mediator marker --outcome-family negbin --threads 2",
         30},
        {"quine with weights of 1e8", "--data weights_quine.csv --outcome Days --exposure eth --mediator age "
                                      "--covariates sex --outcome-family poisson --m 1 --at sex=0.5 --weight w8", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = run_qxmed(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Dots dots = dots_of(run.out);
        EXPECT_EQ(dots.unexplained, std::vector<std::string>{}) << run.out;
        // The check sees the dots it is to explain.
        EXPECT_EQ(dots.dotted.size(), c.dotted) << testing::PrintToString(dots.dotted);
    }
}

// MASS::biopsy with every weight 1e40 (tests/oracles/qxmed_words_fixtures.R):
// a logistic outcome and a Poisson mediator with 1e40 times the information
// of their rows, whose effects' standard errors are all 0 by the relative
// rule. The shares still move with the estimates: the line under them says
// that their variances are the rounding of zero because the effects' and
// the total's are, not that the shares do not move.
TEST(QxmedCli, SharesOfEffectsWithoutVarianceSayWhyTheyHaveNoStandardError) {
    const std::string model = "--data biopsy_heavy.csv --outcome class --exposure a --mediator V2 --covariates V3 "
                              "--outcome-family binomial --mediator-family poisson --weight w --threads 2";
    const CliRun json = run_qxmed(model + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json setting = nlohmann::json::parse(json.out)["settings"][0];
    for (const nlohmann::json& row : setting["effects"]) EXPECT_EQ(row["std_error"], 0.0) << row;
    for (const nlohmann::json& row : setting["proportions"]) EXPECT_TRUE(row["std_error"].is_null()) << row;
    const CliRun text = run_qxmed(model);
    ASSERT_EQ(text.status, 0) << text.err;
    const size_t at = text.out.find("Proportions of the total effect");
    ASSERT_NE(at, std::string::npos) << text.out;
    std::string shares = text.out.substr(at, text.out.find("\n\n", at) - at);
    for (size_t wrap; (wrap = shares.find("\n   ")) != std::string::npos;) shares.replace(wrap, 4, " ");
    EXPECT_NE(shares.find("\n  (no standard error, test or limits for CDE, PIE, INTmed, INTref, TNIE, PNDE, PAI, TNDE, "
                          "PE: its effect and the total have standard errors of 0 (their variances are the rounding "
                          "of zero beside them), and so the share's delta-method variance, formed of theirs, is the "
                          "rounding of zero beside the share)"),
              std::string::npos)
        << shares;
    EXPECT_EQ(shares.find("does not move with the estimates"), std::string::npos) << shares;
}

// The demo's output in the README is the one qxmed prints, trimmed: every
// line of it but the "..." is a line of the real output, in order.
TEST(QxmedCli, ReadmeShowsTheDemoAsItIsPrinted) {
    const std::string readme = read_file(SOURCE_ROOT + "/README.md");
    const std::string opening = "and prints (trimmed):\n\n```\n";
    const size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const size_t from = start + opening.size();
    const std::string block = readme.substr(from, readme.find("```\n", from) - from);
    const std::string data = SOURCE_ROOT + "/data/demo.csv";
    CliRun run = run_qxmed("--data '" + data + "' --outcome event --exposure treat --mediator marker "
                           "--covariates age,sex --outcome-family binomial --mediator-family normal");
    ASSERT_EQ(run.status, 0) << run.err;
    run.out.replace(run.out.find(data), data.size(), "data/demo.csv");
    const std::vector<std::string> output = lines_of(run.out);
    size_t at = 0;
    int shown = 0;
    for (const std::string& line : lines_of(block)) {
        if (line == "...") continue;
        const auto found = std::find(output.begin() + static_cast<std::ptrdiff_t>(at), output.end(), line);
        ASSERT_NE(found, output.end()) << "a README line not in the output, or out of its order:\n"
                                       << line << "\noutput:\n" << run.out;
        at = static_cast<size_t>(found - output.begin()) + 1;
        ++shown;
    }
    EXPECT_GT(shown, 20);
}

// Every effect a report names is defined, a line each, in the README and in
// --help, and both say the exit statuses and how settings take one value of
// an option for all of them.
TEST(QxmedCli, ReadmeAndHelpDefineWhatTheReportNames) {
    const CliRun help = run_qxmed("--help");
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string readme = read_file(SOURCE_ROOT + "/README.md");
    const CliRun json = run_qxmed(DEMO_MODEL + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json setting = nlohmann::json::parse(json.out)["settings"][0];
    int names = 0;
    for (const char* set : {"effects", "proportions", "ratios"}) {
        for (const auto& row : setting[set]) {
            std::string name = row["name"];
            if (name == "total (ratio)") {
                EXPECT_NE(help.out.find("\"total (ratio)\""), std::string::npos);
                EXPECT_NE(readme.find("\"total (ratio)\" is the"), std::string::npos);
                continue;
            }
            ++names;
            const std::string padded = name + std::string(8 - name.size(), ' ');
            EXPECT_NE(help.out.find("\n  " + padded), std::string::npos) << name;
            EXPECT_NE(readme.find("\n- " + name + ": "), std::string::npos) << name;
        }
    }
    EXPECT_EQ(names, 10 + 9 + 4);
    for (const char* status : {"0 the report is printed", "1 bad input", "2 a bad command line",
                               "3 a model could not be fitted", "4 both models were fitted"})
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos);
    for (const char* status : {"0 when the report is printed", "1 for\nbad input", "2 for a bad command line",
                               "3 when a model could not be\nfitted", "4 when both\nmodels were fitted"})
        EXPECT_NE(readme.find(status), std::string::npos) << status;
    EXPECT_NE(help.out.find("\"c1=v1,c2=v2\" (default: the means over the rows used); given once, it holds for every "
                            "setting"),
              std::string::npos)
        << help.out;
    EXPECT_NE(readme.find("a list given once (a single `--at`, say) holds for every\nsetting"), std::string::npos);
}

namespace {

// --help and the README, both as running text, whatever the lines they are
// wrapped in.
struct HelpAndReadme {
    std::string help, readme;
};

HelpAndReadme help_and_readme() {
    const auto flowing = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    const CliRun help = run_qxmed("--help");
    EXPECT_EQ(help.status, 0) << help.err;
    return {flowing(help.out), flowing(read_file(SOURCE_ROOT + "/README.md"))};
}

}  // namespace

// --help and the README say what a weight is (a prior weight: a row's
// variance is the scale over its weight; a frequency counts its row as that
// many rows), what its size does to the standard errors, and that the
// effects do not depend on it: a constant factor moves them by the rounding
// of the fits' paths, not by nothing. A row below the weights' floor counts
// for nothing in the fits, but is a row used all the same.
TEST(QxmedCli, ReadmeAndHelpSayWhatAWeightIs) {
    const auto [said, readme] = help_and_readme();
    for (const char* words : {"is a prior weight, as R's", "a row's variance is the model's scale over its weight",
                              "counts its row as that many rows", "its standard errors shrink by",
                              "The effects, proportions and ratios do not depend on the",
                              "mediator's variance of a row of the rows' mean weight",
                              "changes no coefficient, effect, proportion or ratio beyond the rounding of the fits' "
                              "paths (a power of four changes no digit), and the scale and the standard errors only "
                              "as said", "counts for nothing in the fits"}) {
        EXPECT_NE(said.find(words), std::string::npos) << "--help: " << words;
        EXPECT_NE(readme.find(words), std::string::npos) << "README: " << words;
    }
    EXPECT_EQ(said.find("changes nothing else"), std::string::npos);
    EXPECT_NE(said.find("but it is still a row used: counted in the rows used, it enters the covariates' default "
                        "means, the values the levels are checked against and the rare-outcome share of events, and "
                        "the bootstrap draws it"),
              std::string::npos);
    EXPECT_NE(readme.find("It is still a row used: the `rows:` line counts it among the rows used, and it enters "
                          "what qxmed takes from the rows used, the covariates' default means (by frequency, not "
                          "weight), the values against which the levels are checked and the share of events of the "
                          "rare-outcome warning; and the bootstrap draws it as it draws any row"),
              std::string::npos);
}

// --help and the README say how weights that spread wide are taken: the
// columns judged without them, the bound of what the sums hold as the run
// applies it (2^-36), the weights' spread refused from 2^511 times their
// unit (the run's test; "more than 2^510 times their typical size" was
// said), and which effects' standard errors weights claiming 1e32 times
// the information take to 0 (not every effect's: beside a normal mediator
// the CDE's ratio alone).
TEST(QxmedCli, ReadmeAndHelpSayHowWeightsThatSpreadWideAreTaken) {
    const auto [said, readme] = help_and_readme();
    for (const char* words : {"Which columns are estimable is judged from the rows without their weights and "
                              "frequencies", "keep less than 2^-36 of a column the rows estimate"})
        EXPECT_NE(said.find(words), std::string::npos) << "--help: " << words;
    for (const char* words : {"Which columns are estimable is decided from the rows without their weights and "
                              "frequencies", "keeps less than 2^-36 (about 1.5e-11) of its weighted sum of squares",
                              "a weight of 2^511 (about 6.7e153) or more times the weights' unit",
                              "the CDE's ratio beside a normal, gamma or inverse Gaussian mediator",
                              "A row of frequency 0 takes no part in the weights' unit, their spread or the sums"})
        EXPECT_NE(readme.find(words), std::string::npos) << "README: " << words;
    EXPECT_EQ(readme.find("2^510 (about 1e153)"), std::string::npos);
    EXPECT_EQ(readme.find("has effects whose standard errors lie below"), std::string::npos);
}

// --help and the README say that the PNDE and the total of the ratio scale
// are computed from their ratios, which test their p is (that of the ratio,
// of r = 1 on the log scale), and that a ratio's lower limit below the
// smallest normal double is printed as 0 with a line saying so.
TEST(QxmedCli, ReadmeAndHelpSayHowRatiosLessOneAreComputedAndTested) {
    const auto [said, readme] = help_and_readme();
    for (const char* words : {"the PNDE and the total, their ratios r - 1, are computed from those ratios, with the "
                              "standard error of r", "the z and p of r (a test of r = 1 on the log scale)",
                              "a lower limit below the smallest normal double, about 2.2e-308, is printed as 0, "
                              "and a line says so"})
        EXPECT_NE(said.find(words), std::string::npos) << "--help: " << words;
    for (const char* words : {"are computed from those ratios", "the z and p of r, which test r = 1 on the log scale",
                              "the same p as the ratio's row",
                              "a lower limit below the smallest normal double, about 2.2e-308, is printed as 0, "
                              "and a line under its table says it lies there",
                              "JSON's `\"excess\"` carries the effects' own rows, number for number"})
        EXPECT_NE(readme.find(words), std::string::npos) << "README: " << words;
}

// A mediator on the logit link with values near 130, whose own start takes
// no row, is refused in one line as an outcome is, naming the mediator, its
// link and the rows (before: estimates that mean nothing, without a
// covariance, and exit 0); with the costs as the outcome on the logit link
// too, the one line names both.
TEST(QxmedCli, MediatorOutsideItsLinksRangeIsRefused) {
    ScratchFolder folder;
    std::string csv = "cost,smoke,sbp,age\n";
    for (int i = 0; i < 40; ++i) {
        char row[96];
        std::snprintf(row, sizeof row, "%g,%d,%d,%d\n", 5.0 + 500.0 * i + 40.0 * ((3 * i) % 5), i % 2,
                      120 + (i * 7) % 13, 20 + i);
        csv += row;
    }
    const std::string file = folder.write("sbp.csv", csv);
    const std::string model = "--data " + file + " --outcome cost --exposure smoke --mediator sbp --covariates age "
                              "--mediator-family normal --mediator-link logit";
    const auto line = [&](const std::string& which, const std::string& column) {
        return "the " + which + " response (column '" + column + "') lies outside the range of the logit link in 40 "
               "of the 40 rows the " + which + " model uses (its starting values take responses between -0.25 "
               "and 1.25): the other rows are too few to judge which of the model's columns are estimable, so no "
               "model was fitted";
    };
    const struct {
        const char* name;
        const char* outcome;
        std::string said;
    } cases[] = {
        {"the mediator", "", line("mediator", "sbp")},
        {"both models", " --outcome-family normal --outcome-link logit",
         line("outcome", "cost") + "; " + line("mediator", "sbp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* json : {"", " --json"}) {
            const CliRun run = run_qxmed(model + c.outcome + json);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "qxmed: " + file + ": " + c.said + ".\n");
        }
    }
}

namespace {

// A CSV file with each field of one column rewritten, written to a scratch
// folder under `name`.
std::string rewritten_copy(const ScratchFolder& folder, const std::string& path, const std::string& column,
                           const std::string& name, const std::function<std::string(const std::string&)>& rewrite) {
    std::istringstream in(read_file(path));
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    size_t at = 0;
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1, ++at) {
        end = line.find(',', start);
        if (line.substr(start, end == std::string::npos ? end : end - start) == column) break;
    }
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = line.find(',', start);
            fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        }
        fields.at(at) = rewrite(fields.at(at));
        for (size_t i = 0; i < fields.size(); ++i) out += (i == 0 ? "" : ",") + fields[i];
        out += "\n";
    }
    return folder.write(name, out);
}

// A CSV file with one column multiplied by a factor, written to a scratch
// folder: a column in other units.
std::string scaled_copy(const ScratchFolder& folder, const std::string& path, const std::string& column,
                        double factor) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%g.csv", column.c_str(), factor);
    return rewritten_copy(folder, path, column, name, [&](const std::string& field) {
        char value[40];
        std::snprintf(value, sizeof value, "%.17g", std::stod(field) * factor);
        return std::string(value);
    });
}

std::string scaled_fixture(const ScratchFolder& folder, const std::string& fixture, const std::string& column,
                           double factor) {
    return scaled_copy(folder, FIXTURES + "/" + fixture, column, factor);
}

// A model's parameters from a JSON report: estimates and standard errors.
struct ModelNumbers {
    std::vector<double> estimates, std_errors;
};
ModelNumbers model_numbers(const nlohmann::json& model) {
    ModelNumbers m;
    for (const auto& p : model["parameters"]) {
        m.estimates.push_back(p["estimate"].get<double>());
        m.std_errors.push_back(p["std_error"].get<double>());
    }
    return m;
}

}  // namespace

// A normal response in units where its variance is far below 1e-8 (R's
// MASS::birthwt, tests/oracles/qxmed_birthwt_units.R: the mother's weight
// in units of 3e-6 pound has a variance of 7.33e-9, the birth weight in
// units of 1.3e-7 gram one of 7.61e-9) is fitted as in its own units: the
// variance, the coefficients and their standard errors carry the factor,
// the outcome's coefficients of the mediator its inverse, the effects
// theirs (odds ratios none, differences in birth weight the outcome's), no
// warning, exit 0. Before, the variance was held at 1e-8 as a fit, the
// standard errors were too large, and a total odds ratio of 2.78 (p 0.011)
// was printed as 2.65 (p 0.023). The run in the columns' own units matches
// R's fits.
TEST(QxmedCli, ANormalResponseInOtherUnitsIsFittedAsInItsOwn) {
    const std::string covariates = " --exposure smoke --covariates age,race2,race3 --threads 2 --json";
    const double lwt_variance = 814.956061399787, bwt_variance = 450395.942484634;
    const double low[7] = {1.2882420457504, -0.0224016331346856, 1.22065534492809, 0.861400824874487,
                           -0.484300321031971, -0.0198451515133826, 0.0120634934621765};
    const double bwt[7] = {2792.59017214242, -1.99756904871782, -510.885917958792, -393.441538611311,
                           -311.451796416481, 4.34810606070756, -0.684344187270794};
    struct Case {
        const char* name;
        std::string column;
        bool outcome;  // the outcome is the column scaled, else the mediator
        std::vector<double> factors;
    } cases[] = {
        {"a normal mediator beside a logistic outcome", "lwt", false, {3e-6, 1e-6, 0x1p-20, 1e-12, 1e6}},
        {"a normal outcome", "bwt", true, {1.3e-7, 1e-7, 0x1p-30, 1e-12, 1e9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto args = [&](const std::string& data, double factor) {
            char m[40];
            std::snprintf(m, sizeof m, "%.17g", 120.0 * (c.outcome ? 1.0 : factor));
            return "--data " + data + " --mediator lwt --m " + m + covariates +
                   (c.outcome ? " --outcome bwt" : " --outcome low --outcome-family binomial");
        };
        const CliRun base_run = run_qxmed(args("birthwt_units.csv", 1.0));
        ASSERT_EQ(base_run.status, 0) << base_run.err;
        const nlohmann::json base = nlohmann::json::parse(base_run.out);
        // In the columns' own units, against R.
        const ModelNumbers base_outcome = model_numbers(base["models"]["outcome"]);
        const ModelNumbers base_mediator = model_numbers(base["models"]["mediator"]);
        for (int i = 0; i < 7; ++i)
            expect_relative(base_outcome.estimates[static_cast<size_t>(i)], c.outcome ? bwt[i] : low[i], 1e-8,
                            "R's outcome coefficient " + std::to_string(i));
        expect_relative(base_mediator.estimates.back(), lwt_variance, 1e-9, "R's variance of lwt");
        if (c.outcome) expect_relative(base_outcome.estimates.back(), bwt_variance, 1e-9, "R's variance of bwt");
        for (double factor : c.factors) {
            SCOPED_TRACE(factor);
            const CliRun run = run_qxmed(args(scaled_fixture(folder, "birthwt_units.csv", c.column, factor), factor));
            ASSERT_EQ(run.status, 0) << run.err;
            const nlohmann::json doc = nlohmann::json::parse(run.out);
            for (const char* model : {"outcome", "mediator"}) {
                SCOPED_TRACE(model);
                EXPECT_EQ(doc["models"][model]["warnings"], nlohmann::json::array());
                const ModelNumbers got = model_numbers(doc["models"][model]);
                const ModelNumbers& want = std::string(model) == "outcome" ? base_outcome : base_mediator;
                ASSERT_EQ(got.estimates.size(), want.estimates.size());
                const bool scaled = (std::string(model) == "outcome") == c.outcome;
                for (size_t i = 0; i < got.estimates.size(); ++i) {
                    // The scaled model's coefficients carry the factor and its
                    // variance its square; the outcome's coefficients of the
                    // mediator (lwt and smoke:lwt, the last two) its inverse.
                    const bool variance = scaled && i + 1 == got.estimates.size();
                    double power = scaled ? (variance ? 2.0 : 1.0) : 0.0;
                    if (!c.outcome && !scaled && i + 2 >= got.estimates.size()) power = -1.0;
                    const double carry = std::pow(factor, power);
                    expect_relative(got.estimates[i], want.estimates[i] * carry, 1e-9, "estimate " + std::to_string(i));
                    expect_relative(got.std_errors[i], want.std_errors[i] * carry, 1e-9, "std error " + std::to_string(i));
                }
            }
            const nlohmann::json& effects = doc["settings"][0]["effects"];
            const nlohmann::json& base_effects = base["settings"][0]["effects"];
            ASSERT_EQ(effects.size(), base_effects.size());
            for (size_t i = 0; i < effects.size(); ++i) {
                const double carry = c.outcome ? factor : 1.0;
                expect_relative(effects[i]["estimate"], base_effects[i]["estimate"].get<double>() * carry, 1e-9,
                                effects[i]["name"]);
                expect_relative(effects[i]["p"], base_effects[i]["p"].get<double>(), 1e-9, effects[i]["name"]);
            }
        }
    }
}

namespace {

// R's fits of tests/fixtures/qxmed/log_time_fits.txt: "data family est ..."
// and "data family se ..." lines.
ModelNumbers r_log_time_fit(const std::string& data, const std::string& family) {
    std::istringstream in(read_file(FIXTURES + "/log_time_fits.txt"));
    ModelNumbers m;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string d, f, kind;
        words >> d >> f >> kind;
        if (d != data || f != family) continue;
        std::vector<double>& to = kind == "est" ? m.estimates : m.std_errors;
        for (double v; words >> v;) to.push_back(v);
    }
    return m;
}

// |got - want| within tolerance of the larger of |want| and the scale (a
// standard error; 0 for a relative comparison).
void expect_near(double got, double want, double scale, double tolerance, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), tolerance * std::fmax(std::fabs(want), scale)) << what << ": " << got << " vs "
                                                                                     << want;
}

// A survival data set of qxmed's log-time tests and its exposure column.
struct LogTimeData {
    const char* data;
    const char* exposure;
};
void PrintTo(const LogTimeData& d, std::ostream* os) { *os << d.data; }

class QxmedLogTimeUnits : public testing::TestWithParam<LogTimeData> {};

}  // namespace

// A model of the log time fits its time in any units as in its own
// (survival::veteran and survival::lung, tests/oracles/qxmed_log_time_units.R):
// an exponential, Weibull or generalized gamma outcome with the time
// multiplied by factors from 1e-300 to 1e150 gives, at exit 0 and without a
// warning, every number of the run at c = 1 (estimates, standard errors,
// effects, ratios, their p values and the bootstrap's standard errors, to
// 1e-9; measured up to 3e-10 for the generalized gamma's effects, whose
// shape is the least determined, and below 1e-13 for the rest),
// the intercept moved by ln c; at c = 1 the exponential and Weibull fits
// are R's (survreg, 1e-6). Beyond the range, a time whose square passes the
// largest double is refused in one line naming the column. Before, veteran's
// time in units of 1e-24 (exponential), 1e-40 (Weibull) or 1e-30
// (generalized gamma) failed with exit 3 and a line about a binary response,
// at 1e-165 and 1e-300 every column of both models was aliased (exit 4), and
// at 1e150 the start's sums of squares overflowed and the run was refused
// (for lung's, naming the age column).
TEST_P(QxmedLogTimeUnits, ALogTimeInAnyUnitsIsFittedAsInItsOwn) {
    const double tolerance = 1e-9;
    // Units in which these fits failed (1e-24, 1e-30, 1e-40) or every
    // column was aliased (1e-300), and near the largest the intake's sums
    // take (1e150).
    const double factors[] = {1e-300, 1e-40, 1e-30, 1e-24, 1e150};
    {
        const LogTimeData set = GetParam();
        const std::string fixture = std::string(set.data) + "_times.csv";
        for (const std::string family : {"exponential", "weibull", "gengamma"}) {
            SCOPED_TRACE(std::string(set.data) + " " + family);
            const auto args = [&](const std::string& data) {
                return "--data " + data + " --time time --status status --exposure " + set.exposure +
                       " --mediator karno --covariates age --m 60 --outcome-family " + family +
                       " --bootstrap 20 --seed 7 --threads 2 --json";
            };
            const CliRun base_run = run_qxmed(args(fixture));
            ASSERT_EQ(base_run.status, 0) << base_run.err;
            const nlohmann::json base = nlohmann::json::parse(base_run.out);
            const ModelNumbers base_outcome = model_numbers(base["models"]["outcome"]);
            const ModelNumbers base_mediator = model_numbers(base["models"]["mediator"]);
            if (family != "gengamma") {
                const ModelNumbers r = r_log_time_fit(set.data, family);
                ASSERT_EQ(r.estimates.size(), base_outcome.estimates.size());
                for (size_t i = 0; i < r.estimates.size(); ++i) {
                    expect_near(base_outcome.estimates[i], r.estimates[i], r.std_errors[i], 1e-6,
                                "R's estimate " + std::to_string(i));
                    expect_near(base_outcome.std_errors[i], r.std_errors[i], 0.0, 1e-6,
                                "R's std error " + std::to_string(i));
                }
            }
            ScratchFolder folder;
            for (double factor : factors) {
                SCOPED_TRACE(factor);
                const CliRun run = run_qxmed(args(scaled_fixture(folder, fixture, "time", factor)));
                EXPECT_EQ(run.status, 0) << run.err;
                if (run.status != 0) continue;
                const nlohmann::json doc = nlohmann::json::parse(run.out);
                EXPECT_EQ(doc["models"]["outcome"]["warnings"], nlohmann::json::array());
                const ModelNumbers outcome = model_numbers(doc["models"]["outcome"]);
                const ModelNumbers mediator = model_numbers(doc["models"]["mediator"]);
                ASSERT_EQ(outcome.estimates.size(), base_outcome.estimates.size());
                ASSERT_EQ(mediator.estimates.size(), base_mediator.estimates.size());
                for (size_t i = 0; i < outcome.estimates.size(); ++i) {
                    const double carried = outcome.estimates[i] - (i == 0 ? std::log(factor) : 0.0);
                    expect_near(carried, base_outcome.estimates[i], base_outcome.std_errors[i], tolerance,
                                "outcome estimate " + std::to_string(i));
                    expect_near(outcome.std_errors[i], base_outcome.std_errors[i], 0.0, tolerance,
                                "outcome std error " + std::to_string(i));
                }
                for (size_t i = 0; i < mediator.estimates.size(); ++i) {
                    expect_near(mediator.estimates[i], base_mediator.estimates[i], base_mediator.std_errors[i],
                                tolerance, "mediator estimate " + std::to_string(i));
                    expect_near(mediator.std_errors[i], base_mediator.std_errors[i], 0.0, tolerance,
                                "mediator std error " + std::to_string(i));
                }
                for (const char* table : {"effects", "ratios"}) {
                    const nlohmann::json& rows = doc["settings"][0][table];
                    const nlohmann::json& base_rows = base["settings"][0][table];
                    ASSERT_EQ(rows.size(), base_rows.size()) << table;
                    for (size_t i = 0; i < rows.size(); ++i) {
                        const std::string what = std::string(table) + " " + rows[i]["name"].get<std::string>();
                        const double se = base_rows[i]["std_error"].get<double>();
                        expect_near(rows[i]["estimate"], base_rows[i]["estimate"].get<double>(), se, tolerance, what);
                        expect_near(rows[i]["std_error"], se, 0.0, tolerance, what + " std error");
                        expect_near(rows[i]["p"], base_rows[i]["p"].get<double>(), 0.0, tolerance, what + " p");
                        expect_near(rows[i]["bootstrap"]["std_error"],
                                    base_rows[i]["bootstrap"]["std_error"].get<double>(), 0.0, tolerance,
                                    what + " bootstrap std error");
                    }
                }
            }
            // Beyond the range: the squares of times near 1e155 pass the
            // largest double.
            const CliRun beyond = run_qxmed(args(scaled_fixture(folder, fixture, "time", 1e155)));
            EXPECT_EQ(beyond.status, 1);
            EXPECT_EQ(beyond.out, "");
            EXPECT_NE(beyond.err.find("column 'time'"), std::string::npos) << beyond.err;
            EXPECT_NE(beyond.err.find("is too large for the model's sums"), std::string::npos) << beyond.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SurvivalData, QxmedLogTimeUnits,
                         testing::Values(LogTimeData{"veteran", "trt"}, LogTimeData{"lung", "female"}),
                         [](const testing::TestParamInfo<LogTimeData>& info) { return std::string(info.param.data); });

namespace {

// The sets of a reference file of the fixtures by case and name:
// weights_reference.txt's effects, effects_se, ratios, ratios_se,
// proportions, proportions_se; heavy_reference.txt's coefficients and
// std_errors; and what else a file gives.
std::map<std::string, std::map<std::string, std::vector<double>>> reference_sets(const std::string& file) {
    std::map<std::string, std::map<std::string, std::vector<double>>> out;
    std::istringstream in(read_file(FIXTURES + "/" + file));
    std::string line, name;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "case") {
            words >> name;
            continue;
        }
        std::vector<double> values;
        for (std::string v; words >> v;) values.push_back(std::stod(v));
        out[name][key] = values;
    }
    return out;
}

}  // namespace

// Weights far from 1 on R's data sets (tests/oracles/qxmed_weights.R): a
// logistic outcome on MASS::birthwt with log-normal weights near 1, near
// 1000 and near 0.001, a Weibull outcome on survival::veteran with every
// weight 10 and log-normal weights near 10, a Poisson outcome on
// MASS::quine with weights of 1e6 and of 1e8 on every third row; the normal
// mediator's variance in the formulas is the weighted mean squared residual
// sum(w r^2) / sum(w). The effects, ratios and proportions and their
// delta-method standard errors are R's (glm, lm and survreg with the
// weights, the closed forms and symbolic derivatives); the point estimates
// are the same at every size of the weights, the standard errors those of
// the fits' meaning (the logistic and Weibull coefficients' shrink as the
// weights grow). Both sides converge to about 1e-13; the worst differences
// measured are 4e-14 for values (relative to the larger of the value and
// its standard error) and 3e-10 for standard errors; 1e-8 leaves room for
// other summation orders.
// Before, birthwt's PNDE odds ratio was 1.50 near weight 1, 5.4e-153 (SE 0)
// near 1000 and 2.14 near 0.001, where it is 1.58; veteran's total time
// ratio at weight 10 was 7.72 (p 2e-5) where it is 1.08 (p 0.58); quine's
// CDE at 1e6 was 0 (SE 0) where it is -0.189, and its total ratio at 1e8 a
// row of dots where it is 0.722.
TEST(QxmedCli, EffectsWithWeightsOfAnySizeAgreeWithR) {
    const auto reference = reference_sets("weights_reference.txt");
    const std::string birthwt = "--data weights_birthwt.csv --outcome low --exposure smoke --mediator lwt "
                                "--covariates age --outcome-family binomial --m 120 --at age=25";
    const std::string veteran = "--data weights_veteran.csv --time time --status status --exposure trt "
                                "--mediator karno --covariates age --outcome-family weibull --m 60 --at age=58";
    const std::string quine = "--data weights_quine.csv --outcome Days --exposure eth --mediator age "
                              "--covariates sex --outcome-family poisson --m 1 --at sex=0.5";
    const struct {
        const char* name;
        std::string args;
    } cases[] = {{"birthwt_w", birthwt + " --weight w"},     {"birthwt_wk", birthwt + " --weight wk"},
                 {"birthwt_wm", birthwt + " --weight wm"},   {"veteran_w10", veteran + " --weight w10"},
                 {"veteran_wv", veteran + " --weight wv"},   {"quine_w6", quine + " --weight w6"},
                 {"quine_w8", quine + " --weight w8"}};
    double worst_value = 0.0, worst_se = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(reference.count(c.name), 1u);
        const auto& want = reference.at(c.name);
        const CliRun run = run_qxmed(c.args + " --threads 2 --json");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json setting = nlohmann::json::parse(run.out)["settings"][0];
        for (const char* set : {"effects", "ratios", "proportions"}) {
            SCOPED_TRACE(set);
            const std::vector<double>& values = want.at(set);
            const std::vector<double>& se = want.at(std::string(set) + "_se");
            ASSERT_EQ(setting[set].size(), values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                const nlohmann::json& row = setting[set][i];
                const double v = std::fabs(row["estimate"].get<double>() - values[i]) /
                                 std::fmax(std::fabs(values[i]), se[i]);
                const double s = std::fabs(row["std_error"].get<double>() - se[i]) / se[i];
                EXPECT_LE(v, 1e-8) << row["name"] << ": " << row["estimate"] << " vs " << values[i];
                EXPECT_LE(s, 1e-8) << row["name"] << ": " << row["std_error"] << " vs " << se[i];
                worst_value = std::fmax(worst_value, v);
                worst_se = std::fmax(worst_se, s);
            }
        }
    }
    std::printf("effects with weights against R: worst value %.2e, worst standard error %.2e\n", worst_value,
                worst_se);
}

// survival::ovarian with every weight 1e-300 (tests/oracles/
// qxmed_ovarian_weights.R): a Weibull outcome of futime with its status,
// the treatment a, the age as a normal mediator and ecog.ps as a covariate,
// at the default setting (m = 0). The weights multiply the Weibull
// log-likelihood, so the outcome's covariance is that without weights times
// 1e300; the CDE, INTref, PAI and PE take it with gradients near 1e4, and
// their delta-method variances (6.4e309) pass the largest double while
// their values and standard errors (8e154) do not. The run gives every
// value, coefficient and standard error of R's (survreg, lm and the closed
// forms; 1e-8 as in the test above), none for those four effects and their
// shares, which take their variances, and says why under each table, with
// variance_beyond_doubles on their rows in JSON. Before: exit 4, the
// setting "not estimable: a numerical failure stopped its evaluation".
TEST(QxmedCli, EffectsWhoseVariancesPassTheDoublesKeepTheirValues) {
    const auto reference = reference_sets("weights_ovarian_reference.txt").at("ovarian_w");
    const std::string args = "--data weights_ovarian.csv --time futime --status fustat --exposure a --mediator age "
                             "--covariates ecog.ps --outcome-family weibull --weight w --threads 2";
    const auto near = [](double got, double want) { return std::fabs(got - want) <= 1e-8 * std::fabs(want); };
    const CliRun json = run_qxmed(args + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    for (const char* model : {"outcome", "mediator"}) {
        const nlohmann::json& parameters = doc["models"][model]["parameters"];
        const std::vector<double>& values = reference.at(model);
        const std::vector<double>& se = reference.at(std::string(model) + "_se");
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_TRUE(near(parameters[i]["estimate"].get<double>(), values[i])) << model << " " << parameters[i];
            EXPECT_TRUE(near(parameters[i]["std_error"].get<double>(), se[i])) << model << " " << parameters[i];
        }
    }
    // A variance beyond the largest double has no standard error: those of
    // the effects and ratios by R's numbers, a share's with its effect's.
    const nlohmann::json& setting = doc["settings"][0];
    const double largest = std::numeric_limits<double>::max();
    std::vector<bool> effect_beyond;
    for (const char* set : {"effects", "ratios", "proportions"}) {
        SCOPED_TRACE(set);
        const std::vector<double>& values = reference.at(set);
        const std::vector<double>& se = reference.at(std::string(set) + "_se");
        ASSERT_EQ(setting[set].size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const nlohmann::json& row = setting[set][i];
            EXPECT_TRUE(near(row["estimate"].get<double>(), values[i])) << row;
            const bool beyond = std::string(set) == "proportions" ? effect_beyond[i] : se[i] / largest * se[i] > 1.0;
            if (std::string(set) == "effects") effect_beyond.push_back(beyond);
            if (beyond) {
                EXPECT_TRUE(row["std_error"].is_null()) << row;
                EXPECT_EQ(row.value("variance_beyond_doubles", false), true) << row;
            } else {
                EXPECT_TRUE(near(row["std_error"].get<double>(), se[i])) << row;
                EXPECT_FALSE(row.contains("variance_beyond_doubles")) << row;
            }
        }
    }
    EXPECT_EQ(std::count(effect_beyond.begin(), effect_beyond.end(), true), 4);

    const CliRun text = run_qxmed(args);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("not estimable"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  CDE                    17218.2           .           .           .           .           .\n"),
              std::string::npos)
        << text.out;
    // The lines under the tables, their wrapping undone.
    std::string lines = text.out;
    for (size_t at = 0; (at = lines.find("\n   ", at)) != std::string::npos;) lines.replace(at, 4, " ");
    EXPECT_NE(lines.find("(no standard error, test or limits for CDE, INTref, PAI, PE: the delta-method variance, "
                         "or a product that forms it, lies beyond the range of double precision)"),
              std::string::npos)
        << text.out;
    EXPECT_NE(lines.find("(no standard error, test or limits for CDE, INTref, PAI, PE: the delta-method variance of "
                         "the share, or a variance or product that forms it, lies beyond the range of double "
                         "precision)"),
              std::string::npos)
        << text.out;
}

namespace {

// The file's rows with a weight column `c` of the constant `weight`
// appended, as a file of the folder named after both.
std::string with_constant_weight(const ScratchFolder& folder, const std::string& path, const char* weight) {
    std::istringstream lines(read_file(path));
    std::string csv, line;
    for (bool header = true; std::getline(lines, line); header = false)
        csv += line + (header ? ",c\n" : std::string(",") + weight + "\n");
    return folder.write(std::string("c_") + weight + "_" + std::filesystem::path(path).filename().string(), csv);
}

// A model's warnings in a JSON report but the one on covariances beyond
// the doubles in the data's units (a normal variance's variance follows the
// weights' unit squared: at 1e300 it is beyond them, which is said).
nlohmann::json warnings_of(const nlohmann::json& doc, const char* model) {
    const nlohmann::json& m = doc["models"][model];
    nlohmann::json out = nlohmann::json::array();
    if (!m.contains("warnings")) return out;
    for (const nlohmann::json& w : m["warnings"])
        if (w.get<std::string>().find("beyond double precision in the data's units") == std::string::npos) out.push_back(w);
    return out;
}

// Every estimate and effect of a report but the scales (a scale is that of
// a row of weight 1), by name.
std::map<std::string, double> estimates_of(const nlohmann::json& doc) {
    std::map<std::string, double> out;
    for (const char* model : {"outcome", "mediator"})
        for (const nlohmann::json& p : doc["models"][model]["parameters"])
            if (p["name"] != "scale") out[std::string(model) + " " + p["name"].get<std::string>()] = p["estimate"].get<double>();
    const nlohmann::json& setting = doc["settings"][0];
    for (const char* set : {"effects", "proportions", "excess", "ratios"}) {
        if (!setting.contains(set) || !setting[set].is_array()) continue;
        for (const nlohmann::json& row : setting[set])
            out[std::string(set) + " " + row["name"].get<std::string>()] = row["estimate"].get<double>();
    }
    return out;
}

}  // namespace

// Weights and frequencies that spread wide (tests/oracles/qxmed_heavy_rows.R):
// every row of weight 1, or of a log-normal weight near 1, but one that is
// 1e9 to 1e12 times heavier. What the other rows tell of a column lies
// 1e-9 to 1e-11 of its weighted sum of squares from the heavy row's part,
// below the sweep's tolerance, and the run called such columns aliased
// and fitted the models without them, at exit 0 and without a word:
// MASS::nlschools' GS (1e10) or SES and GS (1e11 and more), with a CDE of
// -6.77 where it is -1.95; MASS::biopsy's exposure-mediator interaction
// (1e9, and a frequency of 1e9), or the mediator and the interaction with
// exit 4 (1e10); MASS::quine's Poisson outcome (1e10) ended with exit 3.
// Which columns are estimable is judged without the weights and
// frequencies now, and the fits give R's coefficients (lm and glm with the
// same weights; a frequency is a weight there) with no warning. R's
// binomial and Poisson fits are taken to their maximum by Newton steps on
// the exact score; ours leave 4e-8 of biopsy's coefficients (its binomial
// kernel forms 1 - mu of the heavy row, near 4e-10, as it is), far inside
// the 1e-6 asked. The standard errors keep what the fit's Hessian keeps of
// the light rows: its sums add them in row order to the heavy row's terms,
// each with a rounding of 1e-16 of those, beside a light rows' share near
// 1e-10 of them at 1e12 (nlschools' GS). Measured over 1 to 4 workers, the
// worst differences from R's are 5e-6 at 1e10, 5.5e-5 at 1e11 and 3.2e-4 at
// 1e12 with unit weights, 3.8e-5 with log-normal ones, 1.6e-6 on biopsy
// and 3.6e-7 on quine; the tolerances leave a factor of 3 for other
// summation orders.
TEST(QxmedCli, WeightsThatSpreadWideLeaveEveryColumnTheRowsEstimate) {
    const auto reference = reference_sets("heavy_reference.txt");
    const std::string nlschools = "--data heavy_nlschools.csv --outcome lang --exposure COMB --mediator IQ "
                                  "--covariates SES,GS --outcome-family normal --m 0";
    const std::string biopsy = "--data heavy_biopsy.csv --outcome class --exposure a --mediator m --covariates V3 "
                               "--outcome-family binomial --m 5";
    const std::string quine = "--data heavy_quine.csv --outcome Days --exposure eth --mediator age "
                              "--covariates sex --outcome-family poisson --m 1";
    const struct {
        const char* name;
        std::string args;
        double se_tolerance;
    } cases[] = {{"nlschools_w10", nlschools + " --weight w10", 2e-5},
                 {"nlschools_w11", nlschools + " --weight w11", 2e-4},
                 {"nlschools_w12", nlschools + " --weight w12", 1e-3},
                 {"nlschools_l10", nlschools + " --weight l10", 1e-5},
                 {"nlschools_l11", nlschools + " --weight l11", 1e-5},
                 {"nlschools_l12", nlschools + " --weight l12", 2e-4},
                 {"biopsy_w9", biopsy + " --weight w9", 1e-5},
                 {"biopsy_w10", biopsy + " --weight w10", 1e-5},
                 {"biopsy_f9", biopsy + " --freq f9", 1e-5},
                 {"quine_w10", quine + " --weight w10", 1e-5}};
    double worst_coefficient = 0.0, worst_se = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = run_qxmed(c.args + " --threads 2 --json");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        for (const char* model : {"outcome", "mediator"}) {
            SCOPED_TRACE(model);
            const std::string key = std::string(c.name) + "_" + model;
            ASSERT_EQ(reference.count(key), 1u);
            const std::vector<double>& coefficients = reference.at(key).at("coefficients");
            const std::vector<double>& se = reference.at(key).at("std_errors");
            EXPECT_EQ(warnings_of(doc, model), nlohmann::json::array());
            std::vector<nlohmann::json> rows;
            for (const nlohmann::json& p : doc["models"][model]["parameters"])
                if (p["name"] != "scale") rows.push_back(p);
            ASSERT_EQ(rows.size(), coefficients.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                ASSERT_FALSE(rows[i]["aliased"].get<bool>()) << rows[i]["name"];
                const double b = std::fabs(rows[i]["estimate"].get<double>() - coefficients[i]) /
                                 std::fabs(coefficients[i]);
                const double s = std::fabs(rows[i]["std_error"].get<double>() - se[i]) / se[i];
                EXPECT_LE(b, 1e-6) << rows[i]["name"] << ": " << rows[i]["estimate"] << " vs " << coefficients[i];
                EXPECT_LE(s, c.se_tolerance) << rows[i]["name"] << ": " << rows[i]["std_error"] << " vs " << se[i];
                worst_coefficient = std::fmax(worst_coefficient, b);
                worst_se = std::fmax(worst_se, s);
            }
        }
    }
    std::printf("heavy rows against R: worst coefficient %.2e, worst standard error %.2e\n", worst_coefficient,
                worst_se);
}

// A column that is a multiple of another (nlschools' GS2 = 2 GS) stays
// aliased in both models at every spread, and the other columns are those
// of the run without it.
TEST(QxmedCli, AMultipleOfAColumnStaysAliasedHoweverTheWeightsSpread) {
    for (const char* weight : {"w10", "w11", "w12", "l10", "l11", "l12"}) {
        SCOPED_TRACE(weight);
        const std::string args = std::string("--data heavy_nlschools.csv --outcome lang --exposure COMB --mediator IQ "
                                             "--outcome-family normal --m 0 --threads 2 --json --weight ") + weight;
        const CliRun with = run_qxmed(args + " --covariates SES,GS,GS2");
        const CliRun without = run_qxmed(args + " --covariates SES,GS");
        ASSERT_EQ(with.status, 0) << with.err;
        ASSERT_EQ(without.status, 0) << without.err;
        const nlohmann::json a = nlohmann::json::parse(with.out), b = nlohmann::json::parse(without.out);
        for (const char* model : {"outcome", "mediator"}) {
            std::map<std::string, double> kept;
            for (const nlohmann::json& p : a["models"][model]["parameters"]) {
                EXPECT_EQ(p["aliased"].get<bool>(), p["name"] == "GS2") << model << " " << p["name"];
                if (!p["aliased"].get<bool>()) kept[p["name"].get<std::string>()] = p["estimate"].get<double>();
            }
            for (const nlohmann::json& p : b["models"][model]["parameters"]) {
                const std::string name = p["name"].get<std::string>();
                ASSERT_EQ(kept.count(name), 1u) << model << " " << name;
                EXPECT_NEAR(kept[name], p["estimate"].get<double>(), 1e-9 * std::fabs(p["estimate"].get<double>()))
                    << model << " " << name;
            }
        }
    }
}

// Beyond what the sums hold (nlschools' row 82 at 1e14 and 1e20 times the
// others, a remainder of SES near 1e-12 and below; biopsy's row 6 with a
// frequency of 1e14): the run is refused naming the weight or frequency
// column and the first column lost, never fitted without it.
TEST(QxmedCli, WeightsThatSpreadBeyondTheSumsAreRefusedNamingThem) {
    ScratchFolder folder;
    // The file with the value of column `column` of data row `row` replaced.
    const auto with_value = [&](const char* file, int row, int column, const char* value) {
        std::istringstream lines(read_file(FIXTURES + "/" + file));
        std::string csv, line;
        for (int i = 0; std::getline(lines, line); ++i) {
            if (i == row) {
                std::vector<std::string> fields;
                std::stringstream split(line);
                for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
                fields[static_cast<size_t>(column)] = value;
                line.clear();
                for (size_t k = 0; k < fields.size(); ++k) line += (k ? "," : "") + fields[k];
            }
            csv += line + "\n";
        }
        return folder.write(std::string(value) + "_" + file, csv);
    };
    const struct {
        std::string args;
        const char* said;
    } cases[] = {
        {"--data '" + with_value("heavy_nlschools.csv", 82, 6, "1e14") +
             "' --outcome lang --exposure COMB --mediator IQ --covariates SES,GS --m 0 --weight w10",
         "the weights in the weight column 'w10' spread too wide for the sums of squares and products of the "
         "outcome model's rows: the design column 'SES', which the rows estimate, keeps less than 2^-36 of its "
         "weighted sum of squares once the columns before it are taken out"},
        {"--data '" + with_value("heavy_nlschools.csv", 82, 6, "1e20") +
             "' --outcome lang --exposure COMB --mediator IQ --covariates SES,GS --m 0 --weight w10",
         "the weights in the weight column 'w10' spread too wide"},
        {"--data '" + with_value("heavy_biopsy.csv", 6, 6, "1e14") +
             "' --outcome class --exposure a --mediator m --covariates V3 --outcome-family binomial --m 5 --freq f9",
         "the frequencies in the frequency column 'f9' spread too wide for the sums of squares and products of the "
         "outcome model's rows: the design column 'V3', which the rows estimate"},
        {"--data '" + with_value("heavy_biopsy.csv", 6, 6, "1e14") +
             "' --outcome class --exposure a --mediator m --covariates V3 --outcome-family binomial --m 5 --freq f9 "
             "--weight w9",
         "the weights in the weight column 'w9', with the frequencies in the frequency column 'f9', spread too wide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = run_qxmed(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// The bootstrap judges each resample's columns as the run judges the data's,
// without the weights: a resample that draws nlschools' row 82 at 1e11
// times the others estimates SES and GS as the data do. Before, 17 of 40
// replicates were failed fits (their Hessians, near singular beside their
// diagonals as the weighted sums are, refused by the tolerance of the
// columns' judgement), and quine's Poisson fit failed, so that its
// bootstrap was skipped.
TEST(QxmedCli, ResamplesOfWeightsThatSpreadWideAreFitted) {
    const char* runs[] = {
        "--data heavy_nlschools.csv --outcome lang --exposure COMB --mediator IQ --covariates SES,GS --m 0 "
        "--weight w11",
        "--data heavy_quine.csv --outcome Days --exposure eth --mediator age --covariates sex "
        "--outcome-family poisson --m 1 --weight w10"};
    for (const char* args : runs) {
        SCOPED_TRACE(args);
        const CliRun run = run_qxmed(std::string(args) + " --bootstrap 40 --seed 3 --threads 2 --json");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json b = nlohmann::json::parse(run.out)["bootstrap"];
        EXPECT_EQ(b["skipped"], false);
        EXPECT_EQ(b["drawn"], 40);
        EXPECT_EQ(b["succeeded"], 40);
    }
}

// A row of frequency 0 is no row of the data: eight rows of weight 1e-300
// and a ninth of weight 1e10 and frequency 0 are analysed as the eight
// alone. Before, the ninth row's weight, taken into the eight's unit near
// 1e-300, overflowed the cross-products, and the run was refused with the
// line of a floating-point exception naming no column.
TEST(QxmedCli, ARowOfFrequencyZeroTakesNoPartInTheWeights) {
    ScratchFolder folder;
    const std::string eight = "y,a,m,w,f\n1.2,0,0.5,1e-300,1\n0.7,0,0.1,1e-300,1\n1.9,1,0.9,1e-300,1\n"
                              "2.3,1,1.4,1e-300,1\n0.4,0,0.3,1e-300,1\n1.1,1,0.6,1e-300,1\n2.8,1,1.2,1e-300,1\n"
                              "0.9,0,0.2,1e-300,1\n";
    const std::string args = " --outcome y --exposure a --mediator m --weight w --freq f --threads 2 --json";
    const CliRun with = run_qxmed("--data '" + folder.write("nine.csv", eight + "0.5,1,0.2,1e10,0\n") + "'" + args);
    const CliRun without = run_qxmed("--data '" + folder.write("eight.csv", eight) + "'" + args);
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(estimates_of(nlohmann::json::parse(with.out)), estimates_of(nlohmann::json::parse(without.out)));
}

// Weights are taken in their own unit: a constant factor of every weight,
// however large or small, changes no estimate or effect, says nothing more
// and exits as the run with weights of 1 does. A user's six rows (normal
// outcome and mediator) with weights of 1e-17, 1e-300 and 1e300, and
// MASS::birthwt (logistic outcome, gamma mediator) with 1e10, 1e12 and 1e15.
// Before: the six rows with 1e-17 and 1e-300 exited 4 with every column
// aliased, with 1e300 exited 1 with the floating-point exception's line;
// birthwt's gamma shape was held at its lower bound of 1e-8 "as when the
// design fits the response exactly", the effects 82% and 100% off at 1e10
// and 1e12, and exit 4 at 1e15. The fits agree to the rounding of their
// paths: 1e-11 of each number (1e-3 at least: the TNIE is the difference of
// two close effects and carries their rounding).
TEST(QxmedCli, AConstantFactorOfTheWeightsChangesNoEstimate) {
    ScratchFolder folder;
    const std::string six = folder.write("six.csv", "y,a,m\n1.2,0,0.3\n2.3,1,1.1\n1.9,0,0.8\n3.1,1,1.9\n2.2,0,1.2\n"
                                                     "3.3,1,2.0\n");
    const struct {
        const char* name;
        std::string data;
        std::string model;
        std::vector<const char*> weights;
    } cases[] = {
        {"six rows", six, "--outcome y --exposure a --mediator m --outcome-family normal --mediator-family normal",
         {"1e-17", "1e-300", "1e300"}},
        {"birthwt", FIXTURES + "/weights_birthwt.csv", "--outcome low --exposure smoke --mediator lwt --covariates age "
         "--outcome-family binomial --mediator-family gamma", {"1e10", "1e12", "1e15"}},
    };
    double worst = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = [&](const char* w) { return with_constant_weight(folder, c.data, w); };
        const CliRun one_text = run_qxmed("--data " + file("1") + " " + c.model + " --weight c --threads 2");
        const CliRun one = run_qxmed("--data " + file("1") + " " + c.model + " --weight c --threads 2 --json");
        ASSERT_EQ(one.status, 0) << one.err;
        const std::map<std::string, double> want = estimates_of(nlohmann::json::parse(one.out));
        for (const char* w : c.weights) {
            SCOPED_TRACE(w);
            const CliRun run = run_qxmed("--data " + file(w) + " " + c.model + " --weight c --threads 2 --json");
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const nlohmann::json doc = nlohmann::json::parse(run.out);
            for (const char* model : {"outcome", "mediator"})
                EXPECT_EQ(warnings_of(doc, model), warnings_of(nlohmann::json::parse(one.out), model)) << model;
            const std::map<std::string, double> got = estimates_of(doc);
            ASSERT_EQ(got.size(), want.size());
            for (const auto& [name, value] : want) {
                const double d = std::fabs(got.at(name) - value) / std::fmax(std::fabs(value), 1e-3);
                EXPECT_LE(d, 1e-11) << name << ": " << got.at(name) << " vs " << value;
                worst = std::fmax(worst, d);
            }
            const CliRun text = run_qxmed("--data " + file(w) + " " + c.model + " --weight c --threads 2");
            EXPECT_EQ(text.out.find("held at its lower bound"), std::string::npos) << text.out;
            EXPECT_EQ(text.out.find("aliased"), one_text.out.find("aliased"));
        }
    }
    std::printf("constant weights against weights of 1: worst difference %.2e\n", worst);
}

namespace {

// A normal outcome y = 2000 + 300 x + 50 a + 25 m that the design fits
// exactly, with a binary exposure a and a mediator m, in the folder.
std::string exact_fit_file(const ScratchFolder& folder) {
    std::string csv = "y,a,m,x\n";
    for (int i = 0; i < 60; ++i) {
        const int a = i % 2;
        const double x = 0.05 * (i % 17), m = 1.0 + 0.5 * a + x + 0.1 * ((i * 7) % 11);
        char row[128];
        std::snprintf(row, sizeof row, "%.17g,%d,%.17g,%.17g\n", 2000.0 + 300.0 * x + 50.0 * a + 25.0 * m, a, m, x);
        csv += row;
    }
    const std::string file = folder.write("exact.csv", csv);
    return file;
}

}  // namespace

// A normal outcome that the design fits exactly ends with its variance on
// the lower bound, which qxmed says before the model's numbers, in words of
// what it means, and gives no test or limits for it. (The outcome's values
// lie between 2000 and 2300, binary exponents 10 and 11 whose mean rounds
// down to 10: the bound is (1e-12 2^10)^2.)
TEST(QxmedCli, AVarianceHeldAtItsBoundIsSaidBeforeTheModel) {
    ScratchFolder folder;
    const std::string file = exact_fit_file(folder);
    const std::string words = "the variance is held at its lower bound 1.05e-18, that of a spread 1e-12 times the "
                              "size of the response's values: the likelihood has no maximum above it, as when the "
                              "design fits the response exactly, and the estimates are those of a variance held "
                              "there; no test or limits for the variance";
    const CliRun text = run_qxmed("--data " + file + " --outcome y --exposure a --mediator m --covariates x "
                                  "--no-interaction --threads 2");
    ASSERT_EQ(text.status, 0) << text.err;
    const size_t title = text.out.find("Outcome model: y (normal, identity link)\n");
    ASSERT_NE(title, std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("  warning: " + words + "\n"), text.out.find('\n', title) + 1) << text.out;
    const CliRun json = run_qxmed("--data " + file + " --outcome y --exposure a --mediator m --covariates x "
                                  "--no-interaction --threads 2 --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json outcome = nlohmann::json::parse(json.out)["models"]["outcome"];
    EXPECT_EQ(outcome["warnings"][0], words);
    const nlohmann::json& scale = outcome["parameters"].back();
    EXPECT_EQ(scale["name"], "scale");
    EXPECT_TRUE(scale["z"].is_null());
    EXPECT_TRUE(scale["lower"].is_null());
}

// The same outcome that the design fits exactly, with its interaction,
// in units of 1, 1e-30 and 1e30: the variance held at its bound is said,
// then that the covariance is not positive definite, and nothing more: no
// "gradient at the solution is large", whose measure there is the rounding
// of the residuals over the held variance, and the held variance has no
// standard error in every unit (before: the gradient line stood after the
// held line in every unit but one, and the variance's standard error read
// "." in units of 1 and "0" in units of 1e-30).
TEST(QxmedCli, AHeldVarianceIsSaidAloneAndAlikeInEveryUnit) {
    ScratchFolder folder;
    const std::string file = exact_fit_file(folder);
    const std::string not_pd = "  warning: the covariance matrix of the estimates is not positive definite: no z or "
                               "p, and the effects have no standard errors\n";
    for (double factor : {1.0, 1e-30, 1e30}) {
        for (const char* interaction : {"", " --no-interaction"}) {
            SCOPED_TRACE(testing::Message() << factor << interaction);
            const std::string data = factor == 1.0 ? file : scaled_copy(folder, file, "y", factor);
            const std::string args =
                "--data " + data + " --outcome y --exposure a --mediator m --covariates x --threads 2" + interaction;
            const CliRun text = run_qxmed(args);
            ASSERT_EQ(text.status, 0) << text.err;
            const size_t title = text.out.find("Outcome model: y (normal, identity link)\n");
            ASSERT_NE(title, std::string::npos) << text.out;
            const size_t held = text.out.find('\n', title) + 1;
            EXPECT_EQ(text.out.compare(held, 47, "  warning: the variance is held at its lower bo"), 0) << text.out;
            const size_t next = text.out.find('\n', held) + 1;
            EXPECT_EQ(text.out.compare(next, not_pd.size(), not_pd), 0) << text.out;
            EXPECT_EQ(text.out.find("gradient"), std::string::npos) << text.out;
            const CliRun json = run_qxmed(args + " --json");
            ASSERT_EQ(json.status, 0) << json.err;
            const nlohmann::json outcome = nlohmann::json::parse(json.out)["models"]["outcome"];
            EXPECT_EQ(outcome["warnings"].size(), 2u) << outcome["warnings"];
            const nlohmann::json& scale = outcome["parameters"].back();
            EXPECT_EQ(scale["name"], "scale");
            EXPECT_TRUE(scale["std_error"].is_null()) << scale;
        }
    }
}

// MASS::UScrime's y as a gamma outcome on the identity link, So the
// exposure, Ed a gamma mediator on the reciprocal link, Po1 a covariate
// (tests/oracles/qxmed_words_fixtures.R), with y in units from 1e-75 to
// 1e40: every estimate, effect and standard error is the run's in y's own
// units carried over (the outcome's and the effects' by the factor, the
// mediator's and the proportions' not at all), to the rounding of the
// scaled data (1e-9 of the larger of estimate and standard error: a
// proportion near 1 has a variance formed from terms that nearly cancel),
// with the same warnings. A variance is zero only beside the
// size of what it is the variance of (before: at 1e-75 the PIE, the INTmed
// and the TNIE, near 1e-78 with standard errors near 1e-77, had standard
// errors of 0 and limits of zero width).
TEST(QxmedCli, StandardErrorsFollowTheUnitsOfTheResponse) {
    const std::string model = " --outcome y --exposure So --mediator Ed --covariates Po1 --outcome-family gamma "
                              "--outcome-link identity --mediator-family gamma --mediator-link reciprocal --m 100 "
                              "--threads 2 --json";
    const CliRun base_run = run_qxmed("--data uscrime.csv" + model);
    ASSERT_EQ(base_run.status, 0) << base_run.err;
    const nlohmann::json base = nlohmann::json::parse(base_run.out);
    ScratchFolder folder;
    for (double factor : {1e-75, 0x1p-250, 1e-40, 1e-20, 1e20, 1e40}) {
        SCOPED_TRACE(factor);
        const CliRun run = run_qxmed("--data " + scaled_fixture(folder, "uscrime.csv", "y", factor) + model);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        for (const char* key : {"outcome", "mediator"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(doc["models"][key]["warnings"], base["models"][key]["warnings"]);
            const ModelNumbers got = model_numbers(doc["models"][key]), want = model_numbers(base["models"][key]);
            ASSERT_EQ(got.estimates.size(), want.estimates.size());
            // The outcome's coefficients carry the factor; its shape and the
            // mediator's parameters do not.
            const bool outcome = std::string(key) == "outcome";
            for (size_t i = 0; i < got.estimates.size(); ++i) {
                const double carry = outcome && i + 1 < got.estimates.size() ? factor : 1.0;
                expect_relative(got.estimates[i], want.estimates[i] * carry, 1e-9, "estimate " + std::to_string(i));
                expect_relative(got.std_errors[i], want.std_errors[i] * carry, 1e-9, "std error " + std::to_string(i));
            }
        }
        const nlohmann::json& setting = doc["settings"][0];
        const nlohmann::json& base_setting = base["settings"][0];
        EXPECT_EQ(setting["warnings"], base_setting["warnings"]);
        for (const char* set : {"effects", "proportions"}) {
            SCOPED_TRACE(set);
            const double carry = std::string(set) == "effects" ? factor : 1.0;
            ASSERT_EQ(setting[set].size(), base_setting[set].size());
            for (size_t i = 0; i < setting[set].size(); ++i) {
                const nlohmann::json &row = setting[set][i], &want = base_setting[set][i];
                const std::string name = row["name"];
                ASSERT_TRUE(row["std_error"].is_number()) << name << ": " << row;
                const double size =
                    std::fmax(std::fabs(want["estimate"].get<double>()), want["std_error"].get<double>()) * carry;
                for (const char* item : {"estimate", "std_error"})
                    EXPECT_LE(std::fabs(row[item].get<double>() - want[item].get<double>() * carry), 1e-9 * size)
                        << name << " " << item << ": " << row[item] << " vs " << want[item];
            }
        }
    }
}

// A quasi-separated binary outcome (mtcars's vs on hp, am, wt and am:wt,
// tests/oracles/qxmed_words_fixtures.R) and a binomial mediator (am on gear
// and vs) are fitted as R's glm fits them, which warns that fitted
// probabilities are numerically 0 or 1 (of the outcome, in 4 of the 32 rows
// at its coefficients, which are R's): the report says so under the model,
// before its numbers, in text and JSON, and not under the other model
// (before: nothing, and an INTref of -1 with a standard error of 3.3e-38
// and p 0). A logistic outcome whose fitted probabilities stay inside has
// no such line (the golden reports).
TEST(QxmedCli, FittedProbabilitiesAtZeroOrOneAreSaidUnderTheModel) {
    const std::string outcome_words =
        "the outcome response (column 'vs') has fitted probabilities numerically 0 or 1 (within 2.2e-15 of them) in 4 "
        "of the 32 rows the outcome model uses. This happens where the model's columns separate the response's 1s "
        "from its 0s, or nearly: the likelihood then has no maximum at finite estimates, and the estimates of those "
        "columns, their standard errors and tests, and the effects computed from them describe where the fit "
        "stopped rather than the data.";
    const std::string mediator_start =
        "the mediator response (column 'am') has fitted probabilities numerically 0 or 1 (within 2.2e-15 of them) in ";
    const struct {
        const char* name;
        std::string args, title, key, start;
    } cases[] = {
        {"a binary outcome",
         "--data mtcars.csv --outcome vs --exposure am --mediator wt --covariates hp --outcome-family binomial --m 3",
         "Outcome model: vs (binomial, logit link)", "outcome", outcome_words},
        {"a binomial mediator",
         "--data mtcars.csv --outcome mpg --exposure vs --mediator am --covariates gear --mediator-family binomial",
         "Mediator model: am (binomial, logit link)", "mediator", mediator_start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun text = run_qxmed(c.args + " --threads 2");
        ASSERT_EQ(text.status, 0) << text.err;
        const size_t title = text.out.find(c.title + "\n");
        ASSERT_NE(title, std::string::npos) << text.out;
        const size_t first = text.out.find('\n', title) + 1;
        EXPECT_EQ(text.out.compare(first, 11 + c.start.size(), "  warning: " + c.start), 0) << text.out;
        // Once under the model, and once more among the notes.
        const size_t again = text.out.find(c.start, first + 11 + c.start.size());
        EXPECT_EQ(again, text.out.find("  - " + c.start) + 4) << text.out;
        EXPECT_EQ(text.out.find(c.start, again + 1), std::string::npos) << text.out;
        const CliRun json = run_qxmed(c.args + " --threads 2 --json");
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json models = nlohmann::json::parse(json.out)["models"];
        for (const char* key : {"outcome", "mediator"}) {
            const nlohmann::json& warnings = models[key]["warnings"];
            const bool has = !warnings.empty() && warnings[0].get<std::string>().starts_with(c.start);
            EXPECT_EQ(has, key == c.key) << key << ": " << warnings;
        }
    }
}

// Gamma and inverse Gaussian responses in units where their values lie
// near 1e-9 and 1e-11 (below the model's epsilon) are fitted as the same
// responses in units where they are near 1: on the log link the
// coefficients but the intercept are the same, the intercept moves by the
// log of the factor, an inverse Gaussian dispersion carries the factor's
// inverse, and nothing is refused or flagged. Before, both were refused as
// values too small for the fit's floor.
TEST(QxmedCli, ValuesBelowTheModelsEpsilonAreFittedAsInOtherUnits) {
    ScratchFolder folder;
    std::string csv = "cost,smoke,sbp,age,level\n";
    for (int i = 0; i < 40; ++i) {
        const int smoke = i % 2, age = 20 + i;
        const double cost = std::exp(0.3 * smoke + 0.02 * (age - 40)) * (1.0 + 0.125 * ((3 * i) % 5));
        const double level = std::exp(0.4 * smoke + 0.01 * (age - 40)) * (0.6 + 0.2 * ((7 * i) % 5));
        char row[128];
        std::snprintf(row, sizeof row, "%.6g,%d,%d,%d,%.6g\n", cost, smoke, 120 + (i * 7) % 13, age, level);
        csv += row;
    }
    folder.write("values.csv", csv);
    const struct {
        const char* name;
        std::string column, model;
        double factor;
        bool outcome;
    } cases[] = {
        {"a gamma outcome on the log link", "cost",
         "--outcome cost --exposure smoke --mediator sbp --covariates age --outcome-family gamma --outcome-link log",
         1e-9, true},
        {"an inverse Gaussian mediator on the log link", "level",
         "--outcome sbp --exposure smoke --mediator level --covariates age --mediator-family igaussian "
         "--mediator-link log",
         1e-11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun base_run = run_qxmed("--data '" + folder.path + "/values.csv' " + c.model + " --json");
        ASSERT_EQ(base_run.status, 0) << base_run.err;
        const std::string small = scaled_copy(folder, folder.path + "/values.csv", c.column, c.factor);
        const CliRun run = run_qxmed("--data '" + small + "' " + c.model + " --json");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json base = nlohmann::json::parse(base_run.out), doc = nlohmann::json::parse(run.out);
        const char* model = c.outcome ? "outcome" : "mediator";
        EXPECT_EQ(doc["models"][model]["warnings"], nlohmann::json::array());
        const ModelNumbers want = model_numbers(base["models"][model]), got = model_numbers(doc["models"][model]);
        ASSERT_EQ(got.estimates.size(), want.estimates.size());
        for (size_t i = 0; i < got.estimates.size(); ++i) {
            const bool intercept = i == 0, dispersion = !c.outcome && i + 1 == got.estimates.size();
            const double value = intercept ? got.estimates[i] - std::log(c.factor)
                                           : dispersion ? got.estimates[i] * c.factor : got.estimates[i];
            EXPECT_LE(std::fabs(value - want.estimates[i]), 1e-9 * std::fmax(std::fabs(want.estimates[i]),
                                                                             want.std_errors[i]))
                << i << ": " << value << " vs " << want.estimates[i];
        }
    }
}

// A covariate in units so small that its squares underflow (age in units
// 1e-170 of a year, tests/oracles/qxmed_small_column.R) is refused in one
// line naming the file and the column, saying that its values are too
// small for double precision and that rescaling it lets it be fitted
// (before: a report with age "aliased" in both models, every other estimate
// and effect changed, and exit 0).
TEST(QxmedCli, ACovariateTooSmallForDoublePrecisionIsRefused) {
    const std::string model = "--data age_too_small.csv --outcome type --exposure npreg --mediator glu "
                              "--covariates age,bmi --outcome-family binomial --mediator-family normal --a0 1 --a1 3 "
                              "--m 120";
    for (const char* json : {"", " --json"}) {
        SCOPED_TRACE(json);
        const CliRun run = run_qxmed(model + json);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qxmed: age_too_small.csv: the values of the design column 'age' are too small for double "
                           "precision: their squares lie so near the bottom of the doubles that the sums of squares and "
                           "products of the outcome model's rows cannot tell the column from a combination of the "
                           "columns before it, so no model was fitted. Rescaling the column, to other units for example, lets it be "
                           "fitted.\n");
    }
}

// Values far below the others' size (a handful of costs near 1e-40 among
// costs near 1, the only rows where a covariate has a value) lie below the
// fit's floor in any units: the model's starting values take no mean there,
// and the run is refused in one line that says so, exit 1.
TEST(QxmedCli, ValuesFarBelowTheOthersAreRefusedAsTooSmall) {
    ScratchFolder folder;
    std::string csv = "cost,smoke,sbp,age,rare\n";
    for (int i = 0; i < 40; ++i) {
        const int smoke = i % 2, age = 20 + i;
        const bool tiny = i < 20;
        const double cost = (tiny ? 1e-40 : 1.0) * std::exp(0.3 * smoke + 0.02 * (age - 40));
        char row[128];
        std::snprintf(row, sizeof row, "%.6g,%d,%d,%d,%d\n", cost, smoke, 120 + (i * 7) % 13, age,
                      tiny ? 1 + i % 3 : 0);
        csv += row;
    }
    const std::string file = folder.write("far_below.csv", csv);
    const std::string model =
        "--outcome cost --exposure smoke --mediator sbp --covariates age,rare --outcome-family gamma "
        "--outcome-link log";
    // Half the binary exponents -134 or -133, half 0: their mean is -66.7,
    // and the unit 2^-67.
    const std::string said =
        "the outcome response (column 'cost') lies below the fit's floor (6.77626e-29: the model's epsilon times "
        "6.77626e-21, the size of its typical value) in 20 of the 40 rows the outcome model uses: values so small "
        "beside the others that its starting values take no mean there, and the other rows are too few to judge "
        "which of the model's columns are estimable, so no model was fitted.\n";
    for (const char* json : {"", " --json"}) {
        const CliRun run = run_qxmed("--data " + file + " " + model + json);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qxmed: " + file + ": " + said);
    }
}

namespace {

// R's fits in the columns' own units, tests/oracles/qxmed_edge_units.R:
// each model's coefficients in qxmed's order, then its scale, by name.
std::vector<double> edge_units_fit(const std::string& name) {
    std::istringstream in(read_file(FIXTURES + "/edge_units_fits.txt"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.substr(0, colon) != name) continue;
        std::istringstream numbers(line.substr(colon + 1));
        std::vector<double> fit;
        for (double x = 0.0; numbers >> x;) fit.push_back(x);
        return fit;
    }
    ADD_FAILURE() << "no fit named " << name;
    return {};
}

// value * factor^power, formed in long double, whose range holds the
// factor's powers where the doubles' does not.
double times_power(double value, double factor, int power) {
    return static_cast<double>(static_cast<long double>(value) * std::pow(static_cast<long double>(factor), power));
}

// The first setting's effects of a JSON report are those of the base run
// to 1e-9 of their standard errors, and so are the standard errors
// (relative), or the report has none when `errors` is false.
void expect_same_effects(const nlohmann::json& doc, const nlohmann::json& base, bool errors) {
    const nlohmann::json& effects = doc["settings"][0]["effects"];
    const nlohmann::json& base_effects = base["settings"][0]["effects"];
    ASSERT_EQ(effects.size(), base_effects.size());
    for (size_t i = 0; i < effects.size(); ++i) {
        const double se = base_effects[i]["std_error"].get<double>();
        EXPECT_LE(std::fabs(effects[i]["estimate"].get<double>() - base_effects[i]["estimate"].get<double>()),
                  1e-9 * se)
            << effects[i]["name"];
        if (!errors)
            EXPECT_TRUE(effects[i]["std_error"].is_null()) << effects[i]["name"];
        else if (effects[i]["std_error"].is_null())
            ADD_FAILURE() << effects[i]["name"] << ": no standard error";
        else
            expect_relative(effects[i]["std_error"].get<double>(), se, 1e-9, effects[i]["name"]);
    }
}

}  // namespace

// Responses whose values lie near the ends of the doubles (R's data sets in
// units where they lie near 1e80 to 1e150 or 1e-80 to 1e-299,
// tests/oracles/qxmed_edge_units.R) are fitted as in their own units: the
// scaled model's coefficients carry the factor by their link's power (a log
// link's intercept takes its logarithm), its scale by its own, to 1e-9 of
// the run in the columns' units (the same data rounded), whose fit is R's
// to 1e-10 of the standard errors; effects in the outcome's log-link units
// do not move. Where the covariance matrix of the estimates cannot hold the
// variance of a normal variance (the factor's fourth power) or of an
// inverse-square link's coefficient (its inverse fourth power) in the
// data's units, a line before the model's numbers says so and what follows
// for the effects. Before: Cars93's price near 1e80 to 1e125 on the normal
// log link stopped short of its maximum (a variance 17% high, no covariance
// matrix); near 1e150 it was refused as "the values of the design column
// 'Weight' are too large"; near 1e-110 on the log link and 1e-100 on the
// identity link, like its horsepower near 1e-80 as a normal mediator, it
// failed with "the likelihood is not finite at the starting values"; the
// cats' body weight near 1e-120 as an inverse Gaussian mediator on the log
// link was fitted to a wrong maximum (a sex coefficient of 1e-14 for 0.206),
// exit 0; their heart weight near 1e-150 on the inverse Gaussian identity
// link and Boston's home values near 1e-120 on the normal inverse-square
// link were refused as outside the range of their link; the heart weight
// near 1e-299 on the gamma log link was refused as values "so small beside
// the others" below a floor that quoted 3.05e-151 as their size.
TEST(QxmedCli, ResponsesNearTheEndsOfTheDoublesAreFittedAsInTheirOwnUnits) {
    const std::string cars = " --exposure nonusa --mediator Horsepower --covariates Weight --outcome Price --m 140";
    const std::string cats = " --exposure male --mediator Bwt --outcome Hwt";
    const std::string boston = " --exposure chas --mediator rm --covariates lstat --outcome medv";
    const std::string scale_beyond =
        "variances or covariances of the scale lie beyond double precision in the data's units, where the covariance "
        "matrix of the estimates holds infinities or numbers short of their digits for them: the standard errors, "
        "taken in the own units of the response and the weights, are exact, ";
    // The effects take neither the outcome's scale nor, on the additive
    // scale, the mediator's.
    const std::string scale_not_taken = scale_beyond + "and so are the effects', which do not take these";
    const std::string both_beyond =
        "variances or covariances of the coefficients and of the scale lie beyond double precision in the data's "
        "units, where the covariance matrix of the estimates holds infinities or numbers short of their digits for "
        "them: the standard errors, taken in the own units of the response and the weights, are exact, but the effects have no standard "
        "errors";
    struct Case {
        const char* name;
        const char* fixture;
        std::string model;
        const char* column;
        bool outcome;  // the outcome is the column scaled, else the mediator
        double factor;
        int power;        // of the factor in the coefficients: the link's degree
        bool log_link;    // the intercept takes ln factor instead
        int scale_power;  // of the factor in the scale
        const char* r_fit;
        std::string warning;  // none when empty
    } cases[] = {
        {"Cars93 price near 1e81, normal log link", "cars93_edges.csv",
         cars + " --outcome-family normal --outcome-link log", "Price", true, 1e80, 0, true, 2,
         "cars93 normal log outcome", scale_not_taken},
        {"Cars93 price near 1e126, normal log link", "cars93_edges.csv",
         cars + " --outcome-family normal --outcome-link log", "Price", true, 1e125, 0, true, 2,
         "cars93 normal log outcome", scale_not_taken},
        {"Cars93 price near 1e151, normal log link", "cars93_edges.csv",
         cars + " --outcome-family normal --outcome-link log", "Price", true, 1e150, 0, true, 2,
         "cars93 normal log outcome", scale_not_taken},
        {"Cars93 price near 1e-109, normal log link", "cars93_edges.csv",
         cars + " --outcome-family normal --outcome-link log", "Price", true, 1e-110, 0, true, 2,
         "cars93 normal log outcome", scale_not_taken},
        {"Cars93 price near 1e-99, normal identity link", "cars93_edges.csv", cars, "Price", true, 1e-100, 1, false, 2,
         "cars93 normal identity outcome", scale_not_taken},
        {"Cars93 horsepower near 1e-78, a normal mediator", "cars93_edges.csv", cars, "Horsepower", false, 1e-80, 1,
         false, 2, "cars93 normal mediator", scale_not_taken},
        {"cats' body weight near 1e-120, inverse Gaussian log link", "cats_edges.csv",
         cats + " --mediator-family igaussian --mediator-link log", "Bwt", false, 1e-120, 0, true, -1,
         "cats inverse Gaussian log mediator", ""},
        {"cats' body weight near 1e-150, inverse Gaussian log link", "cats_edges.csv",
         cats + " --mediator-family igaussian --mediator-link log", "Bwt", false, 1e-150, 0, true, -1,
         "cats inverse Gaussian log mediator", ""},
        {"cats' heart weight near 1e-149, inverse Gaussian identity link", "cats_edges.csv",
         cats + " --outcome-family igaussian --outcome-link identity", "Hwt", true, 1e-150, 1, false, -1,
         "cats inverse Gaussian identity outcome", ""},
        {"cats' heart weight near 1e-298, gamma log link", "cats_edges.csv",
         cats + " --outcome-family gamma --outcome-link log", "Hwt", true, 1e-299, 0, true, 0,
         "cats gamma log outcome", ""},
        {"Boston's home values near 1e-119, normal inverse-square link", "boston_edges.csv",
         boston + " --outcome-family normal --outcome-link inverse-square", "medv", true, 1e-120, -2, false, 2,
         "boston normal inverse-square outcome", both_beyond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const char* role = c.outcome ? "outcome" : "mediator";
        const CliRun base_run = run_qxmed("--data " + std::string(c.fixture) + c.model + " --json --threads 2");
        ASSERT_EQ(base_run.status, 0) << base_run.err;
        const nlohmann::json base = nlohmann::json::parse(base_run.out);
        const ModelNumbers want = model_numbers(base["models"][role]);
        // The run in the columns' own units is R's fit.
        const std::vector<double> r = edge_units_fit(c.r_fit);
        ASSERT_EQ(r.size(), want.estimates.size());
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_LE(std::fabs(want.estimates[i] - r[i]), 1e-10 * want.std_errors[i])
                << "R's " << i << ": " << want.estimates[i] << " vs " << r[i];

        const std::string scaled = scaled_fixture(folder, c.fixture, c.column, c.factor);
        const CliRun run = run_qxmed("--data '" + scaled + "'" + c.model + " --json --threads 2");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        const nlohmann::json warnings = doc["models"][role]["warnings"];
        EXPECT_EQ(warnings, c.warning.empty() ? nlohmann::json::array() : nlohmann::json::array({c.warning}));
        const ModelNumbers got = model_numbers(doc["models"][role]);
        ASSERT_EQ(got.estimates.size(), want.estimates.size());
        for (size_t i = 0; i < got.estimates.size(); ++i) {
            const bool scale = i + 1 == got.estimates.size();
            const int power = scale ? c.scale_power : c.power;
            const double estimate = !scale && i == 0 && c.log_link ? got.estimates[i] - std::log(c.factor)
                                                                  : times_power(got.estimates[i], c.factor, -power);
            const double error = times_power(got.std_errors[i], c.factor, -power);
            EXPECT_LE(std::fabs(estimate - want.estimates[i]), 1e-9 * want.std_errors[i])
                << i << ": " << estimate << " vs " << want.estimates[i];
            expect_relative(error, want.std_errors[i], 1e-9, "standard error " + std::to_string(i));
        }
        // Differences on a scaled outcome's log link do not move.
        if (c.outcome && c.log_link) expect_same_effects(doc, base, true);
    }
}

// A normal mediator in units where the variance of its variance lies
// beyond the doubles (Cars93's horsepower near 1e82, the covariance's
// element near 1e326) keeps the effects' standard errors where their
// formulas do not take the mediator's variance: a normal identity outcome's
// additive effects are those of the run in the horsepower's own units, the
// mediator level carried over, to 1e-9, and the mediator's line says they
// keep theirs; a Poisson outcome's ratios take the variance, and the line
// says they have none. Before: both runs gave every effect without its
// standard error, with the line that the effects have none.
TEST(QxmedCli, EffectsKeepTheirStandardErrorsWhereTheyDoNotTakeAScaleBeyondTheDoubles) {
    const std::string cars = " --exposure nonusa --mediator Horsepower --covariates Weight --outcome Price";
    const std::string beyond =
        "variances or covariances of the scale lie beyond double precision in the data's units, where the covariance "
        "matrix of the estimates holds infinities or numbers short of their digits for them: the standard errors, "
        "taken in the own units of the response and the weights, are exact, ";
    const struct {
        const char* name;
        std::string outcome;
        bool kept;  // the effects keep their standard errors
    } cases[] = {
        {"normal identity outcome, additive effects", "", true},
        {"Poisson outcome, ratios", " --outcome-family poisson", false},
    };
    const double factor = 1e80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const CliRun base_run = run_qxmed("--data cars93_edges.csv" + cars + c.outcome + " --m 140 --json --threads 2");
        ASSERT_EQ(base_run.status, 0) << base_run.err;
        const nlohmann::json base = nlohmann::json::parse(base_run.out);
        const std::string scaled = scaled_fixture(folder, "cars93_edges.csv", "Horsepower", factor);
        const CliRun run = run_qxmed("--data '" + scaled + "'" + cars + c.outcome + " --m 1.4e82 --json --threads 2");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json doc = nlohmann::json::parse(run.out);
        const std::string said = beyond + (c.kept ? "and so are the effects', which do not take these"
                                                  : "but the effects have no standard errors");
        EXPECT_EQ(doc["models"]["mediator"]["warnings"], nlohmann::json::array({said}));
        expect_same_effects(doc, base, c.kept);
        const std::string dropped = "effects are given without standard errors because of a model problem";
        const nlohmann::json& notes = doc["notes"];
        EXPECT_EQ(std::find(notes.begin(), notes.end(), dropped) != notes.end(), !c.kept);
    }
}

// Values too small or too large for double precision in their model are
// refused in one line naming the file, the column, their typical size (2 to
// the mean of their binary exponents) and what in the model would leave
// the doubles, or what of a fit carried over from the response's own unit
// left them (which number, of what, and which way), exit 1: the cats' heart
// weight near 1e-307 (normal doubles below the units the fit takes;
// subnormal numbers are refused as they are read) on the gamma log link and
// on the gamma inverse-square link, whose coefficients would lie beyond the
// doubles, Cars93's price near 1e-159 as a normal outcome, whose variance
// would lie below them, veteran's times below 3e-148 in censored models
// fitted in the data's units, whose coefficients' curvature would
// overflow, and fits whose carried standard errors fall below the normal
// doubles.
// Before, such values were measured in a unit clamped at 2^-500 and
// refused as "so small beside the others" below a floor that quoted 3.05e-151
// as the size of their typical value, or refused with a floating-point
// exception (the price; the heart weight on the inverse-square link).
TEST(QxmedCli, ValuesBeyondTheDoublesOfTheirModelAreRefusedAsSuch) {
    const std::string veteran =
        " --exposure trt --mediator karno --covariates age --time time --status status --m 70 --threads 2";
    const std::string cars =
        " --exposure nonusa --mediator Horsepower --covariates Weight --outcome Price --threads 2";
    const std::string boston = " --exposure chas --mediator rm --covariates lstat --outcome medv --m 6 --threads 2 "
                               "--outcome-family normal --outcome-link inverse-square";
    const std::string too_near = "would come too near the largest double for the design's squares summed over the rows";
    const auto censored = [](const std::string& size, const std::string& curvature) {
        return "the outcome response (column 'time') has values of typical size " + size +
               ", too small for double precision in the outcome model: it is fitted in the data's units, where its "
               "sigma follows the unit and the curvature of its coefficients the unit's inverse square; that "
               "curvature, near " +
               curvature + " (the model takes values of typical size from 2^-490, 3.13e-148). No model was fitted.";
    };
    const auto carried = [](const std::string& which, const std::string& size, const std::string& left) {
        return "the " + which + " response (column " + size + " for double precision in the " + which +
               " model: fitted in a unit of that size, " + left;
    };
    const struct {
        const char* name;
        const char* fixture;
        std::string model;
        const char* column;
        double factor;
        std::string said;
    } cases[] = {
        {"gamma log link near 1e-307", "cats_edges.csv",
         " --exposure male --mediator Bwt --outcome Hwt --outcome-family gamma --outcome-link log", "Hwt", 1e-308,
         "the outcome response (column 'Hwt') has values of typical size 4.45e-308 (2^-1021), too small for double "
         "precision in the outcome model: values of that size lie at the end of the doubles, beyond the units the "
         "fit takes (2^-1020 to 2^1020, 8.9e-308 to 1.12e+307). No model was fitted."},
        {"normal log link near 1e-159", "cars93_edges.csv",
         " --exposure nonusa --mediator Horsepower --covariates Weight --outcome Price --m 140 --outcome-family normal "
         "--outcome-link log",
         "Price", 1e-160,
         "the outcome response (column 'Price') has values of typical size 1.14e-159 (2^-528), too small for double "
         "precision in the outcome model: the fit measures the response in a unit of that size, and its variance in "
         "the data's units, which follows the unit squared, would lie beyond the doubles (the model takes values of "
         "typical size 2^-510 to 2^510, 2.98e-154 to 3.35e+153). No model was fitted."},
        // Said before the start's sums, whose working responses near 1e600
        // in the clamped unit overflowed.
        {"gamma inverse-square link near 1e-307", "cats_edges.csv",
         " --exposure male --mediator Bwt --outcome Hwt --outcome-family gamma --outcome-link inverse-square", "Hwt",
         1e-308,
         "the outcome response (column 'Hwt') has values of typical size 4.45e-308 (2^-1021), too small for double "
         "precision in the outcome model: the fit measures the response in a unit of that size, and its coefficients "
         "in the data's units, which follow the unit's inverse square, would lie beyond the doubles (the model takes "
         "values of typical size 2^-510 to 2^510, 2.98e-154 to 3.35e+153). No model was fitted."},
        // Censored models of the time itself, fitted in the data's units:
        // before, a floating-point exception's line (1e-164, 3e-154, the
        // logistic at 8.5e-154) or "the likelihood is not finite at the
        // starting values" (1.5e-154), exit 3.
        {"censored normal near 1e-162", "veteran_times.csv", veteran + " --outcome-family censored-normal", "time",
         1e-164, censored("2.78e-163 (2^-540)", "2^1080, would lie beyond the doubles")},
        {"censored normal near 1e-152", "veteran_times.csv", veteran + " --outcome-family censored-normal", "time",
         3e-154, censored("9.55e-153 (2^-505)", "2^1010, " + too_near)},
        {"censored logistic near 1e-152", "veteran_times.csv", veteran + " --outcome-family censored-logistic",
         "time", 1.5e-154, censored("4.77e-153 (2^-506)", "2^1012, " + too_near)},
        {"censored logistic near 3e-152", "veteran_times.csv", veteran + " --outcome-family censored-logistic",
         "time", 8.5e-154, censored("1.91e-152 (2^-504)", "2^1008, " + too_near)},
        // Fits in the response's own unit whose carried numbers leave the
        // doubles: before, each said "its variance in the data's units ...
        // lies beyond the doubles", of a variance near 1e-307 or 8e303,
        // where a standard error had left them.
        {"normal price near 1e-153, its variance's standard error", "cars93_edges.csv", cars + " --m 140", "Price",
         7e-155,
         carried("outcome", "'Price') has values of typical size 5.97e-154 (2^-509), too small",
                 "the standard error of its variance in the data's units, which follows the unit squared, falls below "
                 "the normal doubles. No estimate of either model is given.")},
        // A mediator is a design column of the outcome, whose sums refuse it
        // first at this size.
        {"normal mediator near 1e-153, a design column of the outcome", "cars93_edges.csv", cars + " --m 1.54e-153",
         "Horsepower", 1.1e-155,
         "the values of the design column 'Horsepower' are too small for double precision: their squares lie so near "
         "the bottom of the doubles that the sums of squares and products of the outcome model's rows cannot tell "
         "the column from a combination of the columns before it, so no model was fitted. Rescaling the column, to "
         "other units for example, lets it be fitted."},
        {"normal inverse-square near 1e-153, its variance's standard error", "boston_edges.csv", boston, "medv",
         1.2e-154,
         carried("outcome", "'medv') has values of typical size 1.19e-153 (2^-508), too small",
                 "the standard error of its variance in the data's units, which follows the unit squared, falls below "
                 "the normal doubles. No estimate of either model is given.")},
        {"normal inverse-square near 1e152, a coefficient's standard error", "boston_edges.csv", boston, "medv",
         1.9e151,
         carried("outcome", "'medv') has values of typical size 2.09e+152 (2^506), too large",
                 "the standard error of a coefficient in the data's units, which follows the unit's inverse square, "
                 "falls below the normal doubles. No estimate of either model is given.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string scaled = scaled_fixture(folder, c.fixture, c.column, c.factor);
        for (const char* json : {"", " --json"}) {
            const CliRun run = run_qxmed("--data '" + scaled + "'" + c.model + json);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "qxmed: " + scaled + ": " + c.said + "\n");
        }
    }
}

// A column of numbers other than 0 below the smallest normal double is
// refused as it is read, in the line that names the row and the column, exit
// 1, whatever the model: the cats' heart weights written as 7E-330 and the
// like, veteran's times as 72E-330 or 72E-323. Before, the reader took the
// first as 0 and the second as subnormal numbers of a digit or two: a gamma
// outcome said "0 is not positive", and a normal outcome of zeros, a Cox
// model whose times all read as 0 and a Weibull model of times 1e-323 apart
// exited 0 with numbers of data the file does not hold.
TEST(QxmedCli, NumbersBelowTheNormalDoublesAreRefusedAsTheyAreRead) {
    const std::string cats = " --exposure male --mediator Bwt --outcome Hwt --m 3 --threads 2";
    const std::string veteran =
        " --exposure trt --mediator karno --covariates age --time time --status status --m 70 --threads 2";
    const struct {
        const char* name;
        const char* fixture;
        const char* column;
        const char* exponent;
        std::string model;
        const char* first;  // the first value, as written
    } cases[] = {
        {"gamma outcome", "cats_edges.csv", "Hwt", "E-330", cats + " --outcome-family gamma", "7E-330"},
        {"normal outcome", "cats_edges.csv", "Hwt", "E-330", cats + " --outcome-family normal", "7E-330"},
        {"cox outcome", "veteran_times.csv", "time", "E-330", veteran + " --outcome-family cox", "72E-330"},
        {"weibull outcome", "veteran_times.csv", "time", "E-323", veteran + " --outcome-family weibull", "72E-323"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string data = rewritten_copy(folder, FIXTURES + "/" + c.fixture, c.column, "tiny.csv",
                                                [&](const std::string& field) { return field + c.exponent; });
        for (const char* json : {"", " --json"}) {
            const CliRun run = run_qxmed("--data '" + data + "'" + c.model + json);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "qxmed: " + data + ": row 1, column '" + c.column + "': '" + c.first +
                                   "' is too small for a double (a number other than 0 is at least 2.2e-308 in "
                                   "size)\n");
        }
    }
}

// Censored models of the time itself take times of typical size from
// 2^-490 up to where their squares overflow the data rows' sums: veteran's
// times in units of 4e-149 (near the smallest the models take) and of
// 1e150 give the run in the data's units carried over, every estimate and
// standard error the factor times the one of the unscaled times.
TEST(QxmedCli, CensoredTimesInsideTheirUnitsGiveTheFitCarriedOver) {
    for (const std::string family : {"censored-normal", "censored-logistic"}) {
        SCOPED_TRACE(family);
        const auto args = [&](const std::string& data) {
            return "--data " + data + " --exposure trt --mediator karno --covariates age --time time --status status "
                   "--m 70 --threads 2 --json --outcome-family " + family;
        };
        const CliRun base_run = run_qxmed(args(FIXTURES + "/veteran_times.csv"));
        ASSERT_EQ(base_run.status, 0) << base_run.err;
        const ModelNumbers base = model_numbers(nlohmann::json::parse(base_run.out)["models"]["outcome"]);
        ScratchFolder folder;
        for (double factor : {4e-149, 1e150}) {
            SCOPED_TRACE(factor);
            const CliRun run = run_qxmed(args(scaled_fixture(folder, "veteran_times.csv", "time", factor)));
            ASSERT_EQ(run.status, 0) << run.err;
            const ModelNumbers outcome = model_numbers(nlohmann::json::parse(run.out)["models"]["outcome"]);
            ASSERT_EQ(outcome.estimates.size(), base.estimates.size());
            for (size_t i = 0; i < outcome.estimates.size(); ++i) {
                expect_near(outcome.estimates[i] / factor, base.estimates[i], base.std_errors[i], 1e-9,
                            "estimate " + std::to_string(i));
                expect_relative(outcome.std_errors[i] / factor, base.std_errors[i], 1e-9,
                                "std error " + std::to_string(i));
            }
        }
    }
}

// A scaled mediator is a design column of the outcome. Its values are
// refused, naming it, where the passes after the shared sweep cannot sum
// them: the outcome's Hessian takes the squares over its variance (0.3 for
// Cars93's price, 0.03 for the cats' heart weight in their own units), and
// the sweep's pivots need the sums of squares at least the smallest normal
// double over its tolerance (1e-8). Inside, the runs fit: the horsepower
// near 1.4e152 gives the effects of the run in its own units (1e-9). Before:
// Cars93's horsepower x6e150 (a normal mediator) and the cats' body weight
// x1.5e152 (a gamma or inverse Gaussian log-link mediator) were refused
// with a floating-point exception's line (the merge of the outcome's
// Hessian overflowed), x9e150 and x2e152 to x4e152 failed with "the
// likelihood is not finite at the starting values" (a worker's Hessian sum
// overflowed), and the body weight x4e-155 was refused with a
// floating-point exception's line (the sweep's pivot on the interaction,
// 4.7e-309, had a reciprocal beyond the doubles).
TEST(QxmedCli, DesignColumnsNearTheEndsOfTheDoublesAreRefusedNamingThemWhereTheFitCannotSumThem) {
    const std::string cars = " --exposure nonusa --mediator Horsepower --covariates Weight --outcome Price";
    const std::string cats = " --exposure male --mediator Bwt --outcome Hwt";
    const std::string gamma = cats + " --mediator-family gamma --mediator-link log";
    const std::string igaussian = cats + " --mediator-family igaussian --mediator-link log";
    const std::string too_large =
        "are too large for double precision: the sums of squares and products of the outcome model's rows, with the "
        "weights its fit gives them, would overflow, so no model was fitted. Rescaling the column, to other units "
        "for example, lets it be fitted.";
    const std::string too_small =
        "are too small for double precision: their squares lie so near the bottom of the doubles that the sums of "
        "squares and products of the outcome model's rows cannot tell the column from a combination of the columns "
        "before it, so no model was fitted. Rescaling the column, to other units for example, lets it be fitted.";
    const struct {
        const char* fixture;
        std::string model;
        const char* column;
        double factor;
        std::string said;  // none: fitted
    } cases[] = {
        {"cars93_edges.csv", cars, "Horsepower", 6e150, too_large},
        {"cars93_edges.csv", cars, "Horsepower", 9e150, too_large},
        {"cats_edges.csv", gamma, "Bwt", 1.5e152, too_large},
        {"cats_edges.csv", gamma, "Bwt", 3e152, too_large},
        {"cats_edges.csv", igaussian, "Bwt", 2e152, too_large},
        {"cats_edges.csv", gamma, "Bwt", 4e-155, too_small},
        {"cats_edges.csv", igaussian, "Bwt", 4e-155, too_small},
        {"cars93_edges.csv", cars, "Horsepower", 1e150, ""},
        {"cats_edges.csv", gamma, "Bwt", 1e151, ""},
        {"cats_edges.csv", gamma, "Bwt", 1e-151, ""},
    };
    const CliRun base_run = run_qxmed("--data cars93_edges.csv" + cars + " --m 140 --json --threads 2");
    ASSERT_EQ(base_run.status, 0) << base_run.err;
    const nlohmann::json base = nlohmann::json::parse(base_run.out);
    for (const auto& c : cases) {
        char factor[32];
        std::snprintf(factor, sizeof factor, " x%g", c.factor);
        SCOPED_TRACE(c.column + std::string(factor) + c.model);
        ScratchFolder folder;
        const std::string scaled = scaled_fixture(folder, c.fixture, c.column, c.factor);
        const bool on_cars = std::string(c.fixture) == "cars93_edges.csv";
        char level[40] = "";
        if (on_cars) std::snprintf(level, sizeof level, " --m %.17g", 140 * c.factor);
        const CliRun run = run_qxmed("--data '" + scaled + "'" + c.model + level + " --json --threads 2");
        if (c.said.empty()) {
            ASSERT_EQ(run.status, 0) << run.err;
            if (on_cars) expect_same_effects(nlohmann::json::parse(run.out), base, true);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "qxmed: " + scaled + ": the values of the design column '" + c.column + "' " + c.said + "\n");
    }
}
