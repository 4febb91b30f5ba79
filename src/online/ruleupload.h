// The rule report: the site and the rule of the last run, sent to the service server.
#pragma once

#include <string>

struct AppContext;

// The report's address: the list page, the rule mode and the e-mail; for the manual rule
// also every marker, the cleaning flags and the first line of the link list. Values go
// in unencoded, exactly as the controls hold them.
std::string ruleReportAddress(const AppContext& ctx);

// Sends the report as one GET and drops the reply; any failure is ignored.
void putnaviweb(AppContext& ctx);
