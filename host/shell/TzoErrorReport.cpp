// The error report stand-in.
#include "huxhost/shell/TzoErrorReport.h"

#include <mutex>

namespace {
std::mutex s_lock;
// Codes in order of arrival, duplicates included, until TakeReports empties the list.
std::vector<int> s_reports;
}  // namespace

extern "C" int tzoReportError(int code) {
    std::lock_guard guard(s_lock);
    s_reports.push_back(code);
    return 0;
}

namespace TzoErrorReportControl {
std::vector<int> TakeReports() {
    std::lock_guard guard(s_lock);
    std::vector<int> reports;
    // The swap returns and clears the list in one step, so each report is handed out once.
    reports.swap(s_reports);
    return reports;
}
}  // namespace TzoErrorReportControl
