// jox_manage: the management back end of the storage-mining pool. No arguments; see README.md.
#include <string_view>
#include <vector>

#include "app/startup.hpp"

int main(int argc, char** argv) {
    if (argc > 1) return jox::app::answer_arguments(std::vector<std::string_view>(argv + 1, argv + argc));
    return jox::app::run();
}
