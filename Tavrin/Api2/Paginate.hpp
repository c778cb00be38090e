// Tavrin::Api2::Paginate: the pagination of the legacy API version 2.
//
// Arguments: api2_paginate (the switch), api2_paginate_start (1-based first record) and
// api2_paginate_size (records per page). A start or size that is not a positive whole number
// gives the first record and the default page size of Tavrin::Args.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Tavrin/Value.hpp"

namespace Tavrin::Api2::Paginate {

// The template variables of the page and the fields of the pagination state (the pagination
// metadata record of the call frame) that they hold, in this order.
const std::vector<std::pair<std::string, std::string>>& tnvar_to_state();

// Cuts the data down to the page and stores the page's state (total_results, total_pages,
// start_result, results_per_page, current_page) in its template variables (Tavrin::TNVAR).
// Returns the state and whether the data from the page's start held more records than the page
// (then cut to results_per_page already).
std::pair<Map, bool> setup_pagination_vars(const Map& args, List& data);

// The page's state as the template variables hold it (set up here, or copied there by
// Tavrin::API::wrap_deprecated); only the fields whose variable is set.
Map get_state();

}  // namespace Tavrin::Api2::Paginate
