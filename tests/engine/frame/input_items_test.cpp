// The input items: codes, sizes and refusals, the model nodes and their
// selection, and the evaluation rows checked against the block they live in.
#include <cstring>
#include <vector>

#include "common/table.h"
#include "intake_fixture.h"

namespace {

using InputItemsTest = IntakeTest;

// Puts the flag into both controls_only and log_response. The id and the next link hold values the
// instance must replace; the tests expect its own id and a null link.
ModelNode node_with(int32_t family, uint8_t flag) {
    ModelNode node{};
    node.id = 77;  // the instance sets its own
    node.controls_only = flag;
    node.log_response = flag;
    node.family = family;
    node.next = reinterpret_cast<ModelNode*>(0x1234);  // so is the link
    return node;
}

// The current node's id and flag bytes, read back as the host reads them.
struct NodeHead {
    // Laid out to match the size of RESULT_CURRENT_NODE: the id, then four flag bytes, of which
    // flags[0] and flags[3] are checked.
    int32_t id;
    uint8_t flags[4];
};
// Reads the item by the two-call protocol. On a size mismatch the expectation fails and a zeroed
// head is returned instead of copying.
NodeHead current_head(IntakeTest& t) {
    NodeHead head{};
    const std::vector<uint8_t> bytes = t.fetch(RESULT_CURRENT_NODE);
    EXPECT_EQ(bytes.size(), sizeof head);
    if (bytes.size() == sizeof head) std::memcpy(&head, bytes.data(), sizeof head);
    return head;
}

TEST_F(InputItemsTest, CodesSizesAndMissingData) {
    make_instance();
    const std::vector<uint8_t> record(200, 0);
    struct Case {
        int32_t item;
        bool with_data;
        int64_t size;
        int32_t expected;
    };
    // Item codes 12, -1 and INT32_MIN, and null data, give QX_BAD_ARGUMENT. A known item with the
    // wrong size gives -1: for example 167 or 169 bytes for a node, 3 bytes for a count, 23 for a
    // row. INPUT_ALLOCATE_ROWS needs no data or size.
    const Case cases[] = {
        {12, true, 4, qx_status(QX_BAD_ARGUMENT)},
        {-1, true, 4, qx_status(QX_BAD_ARGUMENT)},
        {INT32_MIN, true, 4, qx_status(QX_BAD_ARGUMENT)},
        {INPUT_OUTCOME_NODE, false, 168, qx_status(QX_BAD_ARGUMENT)},
        {INPUT_CURRENT_ROW, false, 4, qx_status(QX_BAD_ARGUMENT)},
        {INPUT_OUTCOME_NODE, true, 167, -1},
        {INPUT_MEDIATOR_NODE, true, 169, -1},
        {INPUT_EXTRA_NODE, true, 0, -1},
        {INPUT_DATA_SUMMARY, true, 71, -1},
        {INPUT_DATA_DESCRIPTOR, true, 87, -1},
        {INPUT_BOOTSTRAP_OPTIONS, true, 29, -1},
        {INPUT_SELECT_NODE, true, 8, -1},
        {INPUT_EVALUATION_COVARIATES, true, -4, -1},
        {INPUT_EVALUATION_COUNT, true, 3, -1},
        {INPUT_CURRENT_ROW, true, 2, -1},
        {INPUT_EVALUATION_ROW, true, 23, -1},
        {INPUT_ALLOCATE_ROWS, false, 0, 0},
        {INPUT_ALLOCATE_ROWS, true, 12345, 0},
    };
    for_each_case(cases, [&](const Case& c) {
        const int32_t blocks = static_cast<int32_t>(qxhost_pool_live_blocks(instance->pool));
        EXPECT_EQ(handle->methods->set_input_item(handle, c.item, c.with_data ? record.data() : nullptr, c.size),
                  c.expected);
        // A refused item must leave the pool's live-block count as it was before the call.
        if (c.expected != 0) {
            EXPECT_EQ(qxhost_pool_live_blocks(instance->pool), blocks);
        }
    });
    EXPECT_EQ(instance->outcome_node, nullptr);
    EXPECT_EQ(instance->extra_nodes, nullptr);
    // A zero-initialised handle and a null handle are both refused through the direct entry point,
    // not the methods table.
    InstanceHandle empty{};
    EXPECT_EQ(eng_set_input_item(&empty, INPUT_CURRENT_ROW, record.data(), 4), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(eng_set_input_item(nullptr, INPUT_CURRENT_ROW, record.data(), 4), qx_status(QX_BAD_ARGUMENT));
}

// A second hand-over of the outcome node reuses the first block, keeping the same pointer and
// block count. It takes the new family and flags, clears the link, and makes this node current.
TEST_F(InputItemsTest, ModelNodeHandedOverTwiceKeepsOneBlockWithTheSecondContents) {
    make_instance();
    ASSERT_EQ(set_item(INPUT_OUTCOME_NODE, node_with(FAMILY_POISSON, 0)), 0);
    ModelNode* first = instance->outcome_node;
    const int64_t blocks = qxhost_pool_live_blocks(instance->pool);
    ASSERT_EQ(set_item(INPUT_OUTCOME_NODE, node_with(FAMILY_GAMMA, 1)), 0);
    EXPECT_EQ(instance->outcome_node, first);
    EXPECT_EQ(qxhost_pool_live_blocks(instance->pool), blocks);
    EXPECT_EQ(first->family, FAMILY_GAMMA);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(instance->current_node, first);
    const NodeHead head = current_head(*this);
    // The outcome node is numbered -1 and the mediator -2; these same numbers select them below.
    EXPECT_EQ(head.id, -1);
    EXPECT_EQ(head.flags[0], 1);  // controls_only
    EXPECT_EQ(head.flags[3], 1);  // log_response

    ASSERT_EQ(set_item(INPUT_MEDIATOR_NODE, node_with(FAMILY_NORMAL, 0)), 0);
    EXPECT_EQ(current_head(*this).id, -2);
    EXPECT_EQ(instance->mediator_node->next, nullptr);
}

TEST_F(InputItemsTest, ExtraNodesAreNumberedInOrderAndSelectable) {
    make_instance();
    ASSERT_EQ(set_item(INPUT_OUTCOME_NODE, node_with(FAMILY_NORMAL, 0)), 0);
    ASSERT_EQ(set_item(INPUT_MEDIATOR_NODE, node_with(FAMILY_NORMAL, 0)), 0);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(set_item(INPUT_EXTRA_NODE, node_with(FAMILY_BINOMIAL, 0)), 0);
    std::vector<int32_t> ids;
    for (ModelNode* n = instance->extra_nodes; n; n = n->next) ids.push_back(n->id);
    // Extra nodes take ids 0, 1, 2 in the order handed over, and the last one handed over becomes
    // current.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(instance->extra_node_count, 3);
    EXPECT_EQ(current_head(*this).id, 2);

    // Selector, then the id of the current node after it.
    struct Case {
        int32_t selector;
        int32_t current;
    };
    // Cases run in order, so each unchanged row expects the id left by the row before it, here 1.
    constexpr Case cases[] = {
        {-2, -2}, {-1, -1}, {1, 1},   // mediator, outcome, extra node 1
        {0, 1},   {-3, 1},  {7, 1},   // nothing, another negative value, no such id: unchanged
        {2, 2},   {-2, -2},
    };
    for_each_case(cases, [&](const Case& c) {
        EXPECT_EQ(set_item(INPUT_SELECT_NODE, c.selector), 0);
        EXPECT_EQ(current_head(*this).id, c.current);
    });
}

TEST_F(InputItemsTest, SelectingAnAbsentModelNodeLeavesTheCurrentNode) {
    make_instance();
    // With no nodes at all, a selection leaves the current node null.
    EXPECT_EQ(set_item(INPUT_SELECT_NODE, int32_t{-1}), 0);
    EXPECT_EQ(instance->current_node, nullptr);
    ASSERT_EQ(set_item(INPUT_EXTRA_NODE, node_with(FAMILY_NORMAL, 0)), 0);
    EXPECT_EQ(set_item(INPUT_SELECT_NODE, int32_t{-2}), 0);
    // Selecting the absent mediator keeps extra node 0 current.
    EXPECT_EQ(current_head(*this).id, 0);
}

TEST_F(InputItemsTest, RefusedNodeBlockReturnsOne) {
    make_instance();
    for (int32_t item : {INPUT_OUTCOME_NODE, INPUT_MEDIATOR_NODE, INPUT_EXTRA_NODE}) {
        // Fails the next allocation. Each node item must then return 1 and link, count or select
        // nothing.
        qxhost_fail_allocation(services, 1);
        EXPECT_EQ(set_item(item, node_with(FAMILY_NORMAL, 0)), 1);
        qxhost_fail_allocation(services, 0);
    }
    EXPECT_EQ(instance->outcome_node, nullptr);
    EXPECT_EQ(instance->mediator_node, nullptr);
    EXPECT_EQ(instance->extra_nodes, nullptr);
    EXPECT_EQ(instance->extra_node_count, 0);
    EXPECT_EQ(instance->current_node, nullptr);
}

TEST_F(InputItemsTest, DescriptorAndBootstrapOptionsAreCopied) {
    make_instance();
    const DataDescriptor d = intake_layout(50, 6, 1, 2, 3);
    ASSERT_EQ(set_item(INPUT_DATA_DESCRIPTOR, d), 0);
    // The descriptor is copied byte for byte and descriptor_given is set; the bootstrap options go
    // into the instance's params.
    EXPECT_EQ(std::memcmp(&instance->descriptor, &d, sizeof d), 0);
    EXPECT_EQ(instance->descriptor_given, 1);
    BootstrapOptions options{};
    options.replicates = 500;
    options.want_normal = 1;
    options.seed = 42;
    ASSERT_EQ(set_item(INPUT_BOOTSTRAP_OPTIONS, options), 0);
    EXPECT_EQ(std::memcmp(&instance->params->bootstrap, &options, sizeof options), 0);
}

class EvaluationRowsTest : public IntakeTest {
public:
    // Covariates and count are set before INPUT_ALLOCATE_ROWS, since the allocation sizes its
    // block from the values in force.
    void allocate(int32_t count, int32_t covariates) {
        ASSERT_EQ(set_item(INPUT_EVALUATION_COVARIATES, covariates), 0);
        ASSERT_EQ(set_item(INPUT_EVALUATION_COUNT, count), 0);
        ASSERT_EQ(handle->methods->set_input_item(handle, INPUT_ALLOCATE_ROWS, nullptr, 0), 0);
    }
    // Selects the row index first. The byte size comes from the vector's length, so wrong-length
    // rows reach the size check.
    int32_t write_row(int32_t index, const std::vector<double>& values) {
        EXPECT_EQ(set_item(INPUT_CURRENT_ROW, index), 0);
        return handle->methods->set_input_item(handle, INPUT_EVALUATION_ROW, values.data(),
                                               static_cast<int64_t>(values.size() * sizeof(double)));
    }
};

TEST_F(EvaluationRowsTest, RowsOfKPlusThreeValuesLandAtTheCurrentIndex) {
    make_instance();
    allocate(3, 2);
    // Each row is k + 3 = 5 doubles. Four or six values are refused with -1. Row 1 fills offsets 5
    // to 9 of the 15-double block, and the rest stays zero.
    EXPECT_EQ(write_row(1, {0.0, 1.0, 0.5, 7.0, 8.0}), 0);  // k = 2: exactly 40 bytes
    EXPECT_EQ(write_row(2, {1.0, 2.0, 3.0, 4.0}), -1);
    EXPECT_EQ(write_row(2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}), -1);
    const std::vector<double> expected = {0, 0, 0, 0, 0, 0.0, 1.0, 0.5, 7.0, 8.0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<double>(instance->evaluation_rows, instance->evaluation_rows + 15), expected);
}

// Every way the host could point a row outside the block is refused and
// leaves the block as it was.
TEST_F(EvaluationRowsTest, RowsOutsideTheAllocatedBlockAreRefused) {
    make_instance();
    // Before any allocation even a correctly sized row is refused.
    EXPECT_EQ(write_row(0, {1.0, 2.0, 3.0}), qx_status(QX_BAD_ARGUMENT));  // nothing allocated
    // D = 2 and k = 1 give 4-double rows in an 8-double block, so only indices 0 and 1 exist.
    allocate(2, 1);
    const std::vector<double> row = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(write_row(-1, row), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(write_row(2, row), qx_status(QX_BAD_ARGUMENT));
    // D raised without a new allocation.
    ASSERT_EQ(set_item(INPUT_EVALUATION_COUNT, int32_t{5}), 0);
    // The block still holds 2 rows, so index 4 is refused. Index 1 is accepted and fills offsets 4
    // to 7 with 1 to 4.
    EXPECT_EQ(write_row(4, row), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(write_row(1, row), 0);
    // k changed without a new allocation: the size follows k, the block does not.
    ASSERT_EQ(set_item(INPUT_EVALUATION_COVARIATES, int32_t{3}), 0);
    // Six doubles is 48 bytes, right for k = 3, yet the write is refused; the block keeps its
    // contents.
    EXPECT_EQ(write_row(0, {1, 2, 3, 4, 5, 6}), qx_status(QX_BAD_ARGUMENT));
    // A negative k whose row size comes out as 0 bytes.
    ASSERT_EQ(set_item(INPUT_EVALUATION_COVARIATES, int32_t{-3}), 0);
    // (k + 3) * 8 comes out as 0 bytes, and a zero-byte row is refused.
    EXPECT_EQ(handle->methods->set_input_item(handle, INPUT_EVALUATION_ROW, row.data(), 0),
              qx_status(QX_BAD_ARGUMENT));
    const std::vector<double> expected = {0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<double>(instance->evaluation_rows, instance->evaluation_rows + 8), expected);
}

TEST_F(EvaluationRowsTest, AllocationChecksCountsAndReplacesTheBlock) {
    make_instance();
    allocate(2, 1);
    double* const before = instance->evaluation_rows;
    ASSERT_EQ(write_row(0, {1, 2, 3, 4}), 0);
    struct Case {
        int32_t count, covariates, expected;
    };
    // 65536 * (32768 + 3) = 2147680256, which is above INT32_MAX (2147483647), so the product
    // check refuses it as well as the INT32_MAX row.
    constexpr Case refused[] = {
        {-1, 1, qx_status(QX_BAD_ARGUMENT)},
        {2, -1, qx_status(QX_BAD_ARGUMENT)},
        {INT32_MAX, INT32_MAX - 3, qx_status(QX_BAD_ARGUMENT)},  // D(k+3) beyond 32 bits
        {65536, 32768, qx_status(QX_BAD_ARGUMENT)},
    };
    for_each_case(refused, [&](const Case& c) {
        ASSERT_EQ(set_item(INPUT_EVALUATION_COVARIATES, c.covariates), 0);
        ASSERT_EQ(set_item(INPUT_EVALUATION_COUNT, c.count), 0);
        EXPECT_EQ(handle->methods->set_input_item(handle, INPUT_ALLOCATE_ROWS, nullptr, 0), c.expected);
        // A refused allocation keeps the old block and the value 2.0 written at offset 1.
        EXPECT_EQ(instance->evaluation_rows, before);  // the old block stays
        EXPECT_EQ(instance->evaluation_rows[1], 2.0);
    });
    // Three rows of 0 + 3 doubles: 9 zeros in a new block, with rows_allocated 3.
    allocate(3, 0);  // a fresh zero-filled block
    EXPECT_EQ(instance->rows_allocated, 3);
    EXPECT_EQ(std::vector<double>(instance->evaluation_rows, instance->evaluation_rows + 9), std::vector<double>(9));
    // With no rows allocated, the block is null, so any row write is refused.
    allocate(0, 0);  // D = 0: no rows
    EXPECT_EQ(instance->evaluation_rows, nullptr);
    EXPECT_EQ(write_row(0, {1, 2, 3}), qx_status(QX_BAD_ARGUMENT));
}

TEST_F(EvaluationRowsTest, RefusedBlockLeavesNoRows) {
    make_instance();
    allocate(2, 1);
    qxhost_fail_allocation(services, 1);
    // A refused replacement block returns 1, and the old block is gone as well.
    EXPECT_EQ(handle->methods->set_input_item(handle, INPUT_ALLOCATE_ROWS, nullptr, 0), 1);
    qxhost_fail_allocation(services, 0);
    EXPECT_EQ(instance->evaluation_rows, nullptr);
    EXPECT_EQ(write_row(0, {1, 2, 3, 4}), qx_status(QX_BAD_ARGUMENT));
}

}  // namespace
