// Codes shared by the library, its host and its tests. Every value is part of
// the binary interface: hosts compare against these numbers.
#pragma once

#include <cstdint>

// Model families (ModelNode.family).
enum Family : int32_t {
    FAMILY_NORMAL = 0,
    FAMILY_POISSON = 1,
    FAMILY_BINOMIAL = 2,
    FAMILY_BINOMIAL_TRIALS = 3,
    FAMILY_GAMMA = 4,
    FAMILY_INVERSE_GAUSSIAN = 5,
    FAMILY_NEGATIVE_BINOMIAL = 6,
    FAMILY_NONE = 10,
    FAMILY_EXPONENTIAL = 16,
    FAMILY_CENSORED_NORMAL = 17,
    FAMILY_GENERALIZED_GAMMA = 18,
    FAMILY_CENSORED_LOGISTIC = 19,
    FAMILY_WEIBULL = 20,
    FAMILY_PROPORTIONAL_HAZARDS = 21,
};

// Link functions (ModelNode.link).
enum Link : int32_t {
    LINK_DEFAULT = 0,
    LINK_IDENTITY = 1,
    LINK_LOGIT = 2,
    LINK_PROBIT = 3,
    LINK_LOG = 4,
    LINK_CLOGLOG = 5,
    LINK_LOGLOG = 6,
    LINK_RECIPROCAL = 7,
    LINK_INVERSE_SQUARE = 8,
    LINK_NONE = 10,
};

// Jobs the run thread hands to its workers.
enum Job : int32_t {
    JOB_OBJECTIVE = 5,
    JOB_GRADIENT = 6,
    JOB_HESSIAN = 7,
    JOB_CROSSPRODUCTS = 9,
    JOB_REPLICATES = 23,
};

// Censoring status values, after truncation toward zero.
enum Censor : int32_t {
    CENSOR_EXACT = 0,
    CENSOR_RIGHT = -1,
    CENSOR_LEFT = -2,
    CENSOR_INTERVAL = -3,
};

// Results of the dense and sparse linear algebra.
enum LaStatus : int32_t {
    LA_OK = 0,
    LA_NO_MEMORY = 1,
    LA_NOT_ALL_FOUND = 2,
    LA_SINGULAR = 5,
    LA_OVERFLOW = 8,
    LA_EMPTY = 9,
    LA_NO_CONVERGENCE = 10,
    LA_RESTART_LIMIT = 11,
};

// Host status codes; they double as message catalogue codes.
enum QxStatus : uint32_t {
    QX_OK = 0,
    QX_OUT_OF_MEMORY = 0x803FC002u,
    QX_FAILED = 0x803FC009u,
    QX_BAD_ARGUMENT = 0x803FC264u,
    QX_BUFFER_TOO_SMALL = 0x803FC268u,
    QX_NOT_FOUND = 0x803FC26Au,
    QX_RECORDS_UNAVAILABLE = 0x913FD001u,
    QX_COMPONENT_UNAVAILABLE = 0x913FD004u,
};

// Messages the library writes to the instance journal on its own account;
// like the status codes, their texts are in the host's catalogue.
enum LibraryMessage : uint32_t {
    // A note: the mediator model is of a family the effect formulas do not
    // cover and is taken as a normal model.
    EFF_NOTE_MEDIATOR_AS_NORMAL = 0x913FD101u,
    // A warning: rows whose response the model's family does not take as
    // given (skipped, or a binomial response counted as a success); the
    // model ("outcome" or "mediator", ASCII) and the count follow.
    ENG_WARN_RESPONSES_NOT_TAKEN = 0x913FD102u,
    // An error that ends the run before any fit: the model's link cannot
    // start from the response of some rows its likelihood uses, and the
    // rows it can start from are too few to judge which of its columns are
    // estimable; the model ("outcome" or "mediator", ASCII), its link (ASCII),
    // the rows whose response the start cannot take and the rows the
    // likelihood uses follow. A plain line names the response column.
    ENG_ERR_RESPONSES_OUTSIDE_LINK = 0x913FD103u,
    // An error that ends the run: the model's starting values cannot take
    // the response of some rows its likelihood uses because their mean
    // there lies below the fit's floor, where the family's starting variance
    // is missing (the model's epsilon, in the response's own unit where the
    // model follows the response's units: values far below the others'
    // size), and the rows they can take are too few: for the outcome,
    // before any fit, to judge which of its columns are estimable; for the
    // mediator, to start a fit that then failed or ended where the
    // optimiser's checks doubt a maximum. The model ("outcome" or
    // "mediator", ASCII), the rows below the floor, the rows the likelihood
    // uses and the floor (double) follow. A plain line names the response
    // column.
    ENG_ERR_RESPONSES_BELOW_FLOOR = 0x913FD104u,
    // A warning before the fits: a model whose link takes its response as a
    // probability (logit, probit, cloglog, loglog; log for a binomial model)
    // is fitted on rows whose response no mean on the link reaches: at or
    // beyond 0 or 1 (for a binomial model, a response below 0 or above 1,
    // which its likelihood counts as a success). The estimates describe a
    // mean held inside the link's range. The model ("outcome" or
    // "mediator", ASCII), its link (ASCII), those rows and the rows the
    // likelihood uses follow. A plain line names the response column.
    ENG_WARN_RESPONSES_OUTSIDE_LINK_FITTED = 0x913FD105u,
    // An error that ends the run: a design column holds values other than
    // 0, all so small that their squares times the sweep's tolerance (the
    // model's epsilon) underflow, and a model's sums of squares and products
    // hold for it less than the smallest normal double over that tolerance
    // (or a mean term below that double), so that the sweep could not tell
    // it from a combination of the columns before it (values too small for
    // double precision, which the column rescaled would pass). The outcome's sums, which judge both
    // models, refuse it before any fit; the mediator's own, whose weights
    // are its own, before the mediator's fit. The model ("outcome" or
    // "mediator", ASCII) whose sums they are and the column's position in
    // the data row (int64) follow. A plain line names the column.
    ENG_ERR_DESIGN_VALUES_TOO_SMALL = 0x913FD106u,
    // An error that ends the run before any fit: an estimable design column
    // of the outcome model whose sums of squares, with the weights the fit's
    // Hessian gives the rows (the start's working weights over the model's
    // dispersion at the start, with room for the fit's passes), would
    // overflow (values too large for double precision, which the column
    // rescaled would pass). The model ("outcome", ASCII) and the column's
    // position in the data row (int64) follow. A plain line names the column.
    ENG_ERR_DESIGN_VALUES_TOO_LARGE = 0x913FD109u,
    // A warning after a binomial model's fit: its fitted probabilities are
    // numerically 0 or 1 (within 10 DBL_EPSILON of them) in some of the rows
    // its likelihood uses, as when its columns separate the response's 1s
    // from its 0s, or nearly (no maximum at finite estimates). The model
    // ("outcome" or "mediator", ASCII), those rows and the rows the
    // likelihood uses follow. A plain line names the response column.
    ENG_WARN_FITTED_PROBABILITIES_EXTREME = 0x913FD107u,

    // An error that ends the run: a model's response has values too large or
    // too small for double precision in that model. Either their typical
    // size (2 to the mean of their binary exponents) lies beyond the own
    // units the model takes, where its estimates in the data's units, the
    // unit's powers times numbers of order 1, would not be doubles; or the
    // model is a censored one of the response itself, fitted in the data's
    // units, and their typical size lies so far below 1 that the curvature
    // of its coefficients, which follows the unit's inverse square, would
    // come near the largest double or pass it; or the model was fitted in
    // their own unit and an estimate or standard error carried over to the
    // data's units is none. The model ("outcome" or
    // "mediator", ASCII) and the typical size's binary exponent (int64)
    // follow. A plain line names the response column.
    ENG_ERR_RESPONSE_BEYOND_DOUBLES = 0x913FD108u,
};

// Status codes travel through int32 return values; compare them this way.
constexpr int32_t qx_status(QxStatus s) { return static_cast<int32_t>(s); }

// Message severities and print levels.
enum Severity : int32_t {
    QX_SEV_PLAIN = 0,
    QX_SEV_TRACE = 1,
    QX_SEV_NOTE = 2,
    QX_SEV_WARNING = 3,
    QX_SEV_ERROR = 4,
};

// Run status codes reported through qxRunReportStatus.
enum RunStatus : int32_t {
    RUN_FIT_FAILED = 11,
    RUN_COVARIANCE_FAILED = 12,
    RUN_GRADIENT_CHECK = 13,
    RUN_OPTIMIZER_FLAG = 14,
    RUN_RELATIVE_CHECK = 15,
    RUN_NOT_POSITIVE_DEFINITE = 16,
    RUN_COVARIANCE_UNCHECKED = 17,
    // The model was fitted in its response's own unit and its covariance,
    // carried over to the data's units, has entries beyond the doubles there
    // (infinities, or numbers below the normal doubles): those of the
    // coefficients (value1 1), of the scale (value1 2), or both (3); value2
    // is 1 when the effects' standard errors take them (and the effects are
    // then given without), 0 when they do not (the outcome's scale, and the
    // mediator's where the effects' formulas do not take it). The
    // estimates and standard errors are the own-unit fit's, carried over.
    RUN_COVARIANCE_BEYOND_DOUBLES = 18,
    RUN_EFFECTS_AFTER_PROBLEM = 21,
    RUN_BOOTSTRAP_SKIPPED = 22,
    // A setting's standard errors of which some are missing because their
    // delta-method variances, or variances they are formed from, lie beyond
    // the doubles while their values do not (a survival model's covariance
    // follows one over its weights' factor). The values, and the standard
    // errors that are doubles, stand. value1 is the setting's index (from 0,
    // as INPUT_CURRENT_ROW selects it); value2 has bit 16 s + p set for
    // position p of set s (0 effects, 1 proportions, 2 excess, 3 ratios).
    RUN_STANDARD_ERRORS_BEYOND_DOUBLES = 23,
};

// Closing messages of the bootstrap (qxRunReportMessage).
enum BootMessage : int32_t {
    BOOT_MSG_NO_BIAS_CORRECTED = 30,
    BOOT_MSG_NO_PERCENTILE = 31,
    BOOT_MSG_NO_NORMAL = 32,
    BOOT_MSG_NO_RESULTS = 33,
    BOOT_MSG_INCOMPLETE = 34,
    BOOT_MSG_COMPLETE = 35,
};

// Input items of InstanceMethods.set_input_item.
enum InputItem : int32_t {
    INPUT_SELECT_NODE = 0,
    INPUT_OUTCOME_NODE = 1,
    INPUT_MEDIATOR_NODE = 2,
    INPUT_EXTRA_NODE = 3,
    INPUT_DATA_SUMMARY = 4,
    INPUT_DATA_DESCRIPTOR = 5,
    INPUT_BOOTSTRAP_OPTIONS = 6,
    INPUT_EVALUATION_ROW = 7,
    INPUT_EVALUATION_COVARIATES = 8,
    INPUT_EVALUATION_COUNT = 9,
    INPUT_ALLOCATE_ROWS = 10,
    INPUT_CURRENT_ROW = 11,
};
constexpr int32_t INPUT_ITEM_LAST = INPUT_CURRENT_ROW;

// Result items of InstanceMethods.get_result_item.
enum ResultItem : int32_t {
    RESULT_JOURNAL = 0,
    RESULT_MAX_SEVERITY = 1,
    RESULT_CURRENT_NODE = 5,
    RESULT_STORE_HANDLE = 6,
    RESULT_ROW_STATUS = 7,
    RESULT_EFFECTS = 8,
    RESULT_PROPORTIONS = 9,
    RESULT_EXCESS = 10,
    RESULT_RATIOS = 11,
    RESULT_EFFECTS_SE = 12,
    RESULT_PROPORTIONS_SE = 13,
    RESULT_EXCESS_SE = 14,
    RESULT_RATIOS_SE = 15,
    RESULT_REPLICATES_USED = 16,
    RESULT_BOOT_EFFECTS_STD_ERROR = 17,
    RESULT_BOOT_PROPORTIONS_STD_ERROR = 18,
    RESULT_BOOT_EXCESS_STD_ERROR = 19,
    RESULT_BOOT_RATIOS_STD_ERROR = 20,
    // Six limit arrays per set, in the order percentile lower/upper,
    // normal lower/upper, bias-corrected lower/upper.
    RESULT_BOOT_EFFECTS_LIMITS = 21,
    RESULT_BOOT_PROPORTIONS_LIMITS = 27,
    RESULT_BOOT_EXCESS_LIMITS = 33,
    RESULT_BOOT_RATIOS_LIMITS = 39,
    RESULT_OUTCOME_ALIASING = 45,
    RESULT_OUTCOME_PARAM_COUNT = 46,
    RESULT_OUTCOME_ESTIMATES = 47,
    RESULT_OUTCOME_STD_ERRORS = 48,
    RESULT_MEDIATOR_ALIASING = 49,
    RESULT_MEDIATOR_PARAM_COUNT = 50,
    RESULT_MEDIATOR_ESTIMATES = 51,
    RESULT_MEDIATOR_STD_ERRORS = 52,
    RESULT_OUTCOME_HAS_SCALE = 53,
    RESULT_OUTCOME_HAS_SHAPE = 54,
    RESULT_MEDIATOR_HAS_SCALE = 55,
    RESULT_MEDIATOR_HAS_SHAPE = 56,
    RESULT_BOOT_SEED = 57,
    RESULT_MEDIATOR_FITTED = 58,
    RESULT_OUTCOME_FITTED = 59,
    RESULT_BOOT_DRAWN = 60,
    RESULT_BOOT_SUCCEEDED = 61,
    RESULT_BOOT_FIT_FAILURES = 62,
    RESULT_BOOT_OTHER_FAILURES = 63,
    RESULT_BOOT_ALIASING_FAILURES = 64,
    RESULT_BOOT_COVARIATES_ONLY = 65,
    RESULT_BOOT_WORKERS = 66,
    RESULT_OUTCOME_COVARIANCE = 67,
    RESULT_MEDIATOR_COVARIANCE = 68,
    // One int32 of BOOT_EXTREME_* bits per position of the effects,
    // proportions, excess and ratio sets: which percentile and
    // bias-corrected limits are formed from the smallest or the largest
    // replicate value. Present when either kind was enabled.
    RESULT_BOOT_EFFECTS_EXTREMES = 69,
    RESULT_BOOT_PROPORTIONS_EXTREMES = 70,
    RESULT_BOOT_EXCESS_EXTREMES = 71,
    RESULT_BOOT_RATIOS_EXTREMES = 72,
};
constexpr int32_t RESULT_ITEM_LAST = RESULT_BOOT_RATIOS_EXTREMES;

// Offsets within each block of six bootstrap limit items.
// Plain integers, since they are added to the first item of a block.
constexpr int32_t BOOT_LIMIT_PERCENTILE_LOWER = 0;
constexpr int32_t BOOT_LIMIT_PERCENTILE_UPPER = 1;
constexpr int32_t BOOT_LIMIT_NORMAL_LOWER = 2;
constexpr int32_t BOOT_LIMIT_NORMAL_UPPER = 3;
constexpr int32_t BOOT_LIMIT_BC_LOWER = 4;
constexpr int32_t BOOT_LIMIT_BC_UPPER = 5;

// Bits of the RESULT_BOOT_*_EXTREMES items: the limit is an extreme order
// statistic (the smallest or largest replicate value, alone or averaged with
// its neighbour), where a bootstrap says little.
constexpr int32_t BOOT_EXTREME_PERCENTILE_LOWER = 1;
constexpr int32_t BOOT_EXTREME_PERCENTILE_UPPER = 2;
constexpr int32_t BOOT_EXTREME_BC_LOWER = 4;
constexpr int32_t BOOT_EXTREME_BC_UPPER = 8;

// Typed option values of the host's name-value store.
enum QxValueType : int32_t {
    QX_TYPE_DOUBLE = 2,
    QX_TYPE_INT64 = 3,
    QX_TYPE_WSTRING = 4,
};

// Host system queries: request numbers and selectors.
enum QxQuery : int32_t {
    QX_QUERY_SYSINFO = 8,
    QX_QUERY_CLOCK = 16,
    QX_QUERY_PROCESSOR = 16,
    QX_QUERY_AFTER_TRAP = 33,
};
constexpr uint32_t QX_SELECT_SYSINFO = 0x10000000u;
constexpr uint32_t QX_SELECT_AFTER_TRAP = 0x10000000u;
constexpr uint32_t QX_SELECT_CLOCK = 0x10800000u;
constexpr uint32_t QX_SELECT_PROCESSOR = 0x10200000u;

// Record store queries.
enum QxStoreQueryWhat : int32_t {
    QX_STORE_STRIDE = 0,
    QX_STORE_ROW_COUNT = 1,
    QX_STORE_WINDOW_ROWS = 2,
    QX_STORE_WINDOW = 3,
};

// Pool allocation flag: the block comes back zero-filled.
constexpr uint32_t QX_ALLOC_ZERO = 0x80000000u;

// The text encoding a new instance uses when it does not read the host option.
constexpr int32_t QX_ENCODING_DEFAULT = 29;

// Optimiser status recorded when the optimiser has no run method.
constexpr int32_t QX_OPT_NO_RUN = -100000;

// Condition codes that reach task handlers: the hardware floating-point
// exceptions and the library's own domain condition.
enum QxCondition : uint32_t {
    EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
    EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
    EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
    SF_DOMAIN_EXCEPTION = 0xE0000001u,
};

// What the library's condition handlers return.
constexpr int32_t QX_HANDLER_CONTINUE_SEARCH = 2;
