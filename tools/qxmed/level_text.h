// How a table names the confidence level of its limits.
#pragma once

#include <string>

// The level 1 - alpha in percent, for 0 < alpha < 1: six significant digits
// ("95%", "10.2161%"), and more where six would round it to 100%, so that a
// level is never named as one it is not ("99.9999999%" for an alpha of
// 1e-9). A level within 5e-14% of 100% would need more than fifteen digits
// and is named by what it lacks: "(100-1e-18)%" for an alpha of 1e-20.
std::string level_percent(double alpha);
