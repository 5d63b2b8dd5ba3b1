#pragma once
// One walk over a command's arguments, shared by every parser of vantrel-cli (cli/CliArgs.h,
// cli/BatchArgs.h).
//
// An option is an argument of "-" and at least one more character; an option's value is glued on with "="
// (--port=/dev/ttyUSB0) or is the next argument, whatever it looks like (--set -x=1). The first "--" ends the
// options: it is taken by Next() and every argument after it is positional, "--" included.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A mistake on the command line: a one-line reason, which the tool reports with exit status 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TArgCursor {
public:
    explicit TArgCursor(const std::vector<std::string>& args) : Args_(args) {}

    // Steps to the next argument (past the first "--", which only ends the options); false at the end.
    bool Next();
    // The argument Next() stepped to.
    const std::string& Arg() const { return *Current_; }

    // The current argument is an option: it looks like one and comes before "--".
    bool IsOption() const;
    // When the current argument is not an option, keeps it among the positional arguments and returns true.
    bool TakePositional();
    // The positional arguments taken so far, in command-line order.
    const std::vector<std::string>& Positional() const { return Positional_; }

    // When the current argument is the option `name`, alone or as name=value, returns its value: the text
    // after "=", or the next argument (EUsage "NAME needs a value" when there is none); nullopt for any
    // other argument.
    std::optional<std::string> Value(const std::string& name);

    // The arguments after the current one, unread and as given ("--" included); the cursor ends.
    std::vector<std::string> Rest();

private:
    const std::vector<std::string>& Args_;
    std::size_t Pos_ = 0;
    const std::string* Current_ = nullptr;
    bool OptionsEnded_ = false;
    std::vector<std::string> Positional_;
};

} // namespace cli
