// Rendering a report: plain text for people, one JSON document for programs.
#pragma once

#include <string>

#include "tools/qxmed/report.h"

std::string report_as_text(const Report& report);
std::string report_as_json(const Report& report);
