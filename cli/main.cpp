// vantrel-cli: the window's commands from the command line, for scripts and production lines.

#include "CliApp.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::RunCli(args, cli::ExecutableDir(), std::cout, std::cerr);
}
