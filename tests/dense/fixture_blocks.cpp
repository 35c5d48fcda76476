/*
 * Parses a fixture file under QX_FIXTURES_DIR into blocks. A '#' line sets the title, and every
 * later block keeps that title until the next '#' line. Any other non-blank line is a header, and
 * its first field gives how many following lines are read as pairs of doubles.
 */
#include "tests/dense/fixture_blocks.h"

#include <fstream>
#include <sstream>

std::vector<FixtureBlock> read_fixture_blocks(const std::string& name) {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/" + name);
    std::vector<FixtureBlock> blocks;
    std::string line, title;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            title = line;
            continue;
        }
        FixtureBlock block{title, {}, {}, {}};
        std::istringstream head(line);
        for (std::string field; head >> field;) block.header.push_back(field);
        const int rows = std::stoi(block.header.at(0));
        // Stops at end of file, so a short file gives a block with fewer rows than its header
        // states.
        for (int i = 0; i < rows && std::getline(in, line); ++i) {
            std::istringstream row(line);
            std::string a, b;
            row >> a >> b;
            block.a.push_back(std::stod(a));
            block.b.push_back(std::stod(b));
        }
        blocks.push_back(block);
    }
    return blocks;
}
