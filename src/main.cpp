// jox_manage: the management back end of the storage-mining pool. No arguments; see README.md.
#include "app/startup.hpp"

int main() { return jox::app::run(); }
