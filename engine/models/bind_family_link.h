// Fills a ModelState's function tables from its family and link codes.
#pragma once

#include <cstdint>

struct ModelState;

// Binds the family's functions, sets has_scale (the family's own value),
// has_shape for the location-scale families, replaces LINK_DEFAULT by the
// family's default link, sets canonical_link and binds the link slots.
// Family codes outside the table bind nothing; link codes 9 and above leave
// the link slots as they are. Always returns 0.
int32_t eng_bind_family_link(ModelState* model);
