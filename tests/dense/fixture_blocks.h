// Fixtures of blocks of numbers: a comment line ('#') that names the block,
// a header line whose first field is the number of rows, then that many rows
// of two doubles (C99 hex floats, exact). Blank lines are skipped.
#pragma once

#include <string>
#include <vector>

struct FixtureBlock {
    std::string title;                // the last comment line before the header
    std::vector<std::string> header;  // the header's fields, the row count first
    std::vector<double> a, b;         // the rows' two columns
};

// The blocks of QX_FIXTURES_DIR/name.
std::vector<FixtureBlock> read_fixture_blocks(const std::string& name);
