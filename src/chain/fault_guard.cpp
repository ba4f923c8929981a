/*
 * Writes out a reported fault: report_fault first prints it on standard output if a console prefix
 * is set, even an empty one, then log_fault sends the full line to one of two logs, chosen by
 * where.
 */
#include "chain/fault_guard.hpp"

#include <fmt/format.h>

#include "frame/log.hpp"
#include "frame/print_line.hpp"

namespace jox::chain {

void log_fault(std::string_view method, FaultLog where, std::string_view fault) {
    std::string line = "service matchstring recover(" + std::string(method) + ") error : " + std::string(fault);
    if (where == FaultLog::startup_file) log::file_println(line);
    else log::info(line);
}

void report_fault(const FaultReport& report, std::string_view fault) {
    if (report.console) log::print_line(fmt::format("{}{}", *report.console, fault));  // faults may quote requests
    log_fault(report.method, report.where, fault);
}

}  // namespace jox::chain
