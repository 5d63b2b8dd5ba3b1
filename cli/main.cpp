// vantrel-cli: the window's commands from the command line, for scripts and production lines.

#include "CliApp.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A closed pipe (`| head`) or a file size limit must not kill a run half way with a record torn or an
    // upload cut short: the write then fails with EPIPE or EFBIG, and every command handles that as the
    // failure it is.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = cli::RunCli(args, cli::ExecutableDir(), std::cout, std::cerr);
    // The last bytes of stdout leave only now: a failure here is a failed run too.
    errno = 0;
    if (std::fclose(stdout) != 0 && status == cli::kExitOk) {
        std::cerr << cli::OutputErrorText(errno != 0 ? errno : EIO) << std::endl;
        status = cli::kExitFailed;
    }
    return status;
}
