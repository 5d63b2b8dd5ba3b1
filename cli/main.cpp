// vantrel-cli: the window's commands from the command line, for scripts and production lines.

#include "CliApp.h"
#include "FdOutput.h"
#include "protocol/StopSignals.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // A closed pipe (`| head`) or a file size limit must not kill a run half way with a record torn or an
    // upload cut short.
    protocol::IgnoreWriteSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    cli::TFdOutputBuf stdoutBuffer(STDOUT_FILENO);
    std::ostream out(&stdoutBuffer);
    int status = cli::RunCli(args, cli::ExecutableDir(), out, std::cerr);
    // The last bytes of stdout leave only now: a failure here is a failed run too.
    out.flush();
    if (stdoutBuffer.Error() != 0 && status == cli::kExitOk) {
        std::cerr << cli::OutputErrorText(stdoutBuffer.Error()) << std::endl;
        status = cli::kExitFailed;
    }
    return status;
}
