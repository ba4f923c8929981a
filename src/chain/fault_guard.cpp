#include "chain/fault_guard.hpp"

#include "frame/log.hpp"

namespace jox::chain {

void log_fault(std::string_view method, FaultLog where, std::string_view fault) {
    std::string line = "service matchstring recover(" + std::string(method) + ") error : " + std::string(fault);
    if (where == FaultLog::StartupFile)
        log::file_println(line);
    else
        log::info(line);
}

}  // namespace jox::chain
