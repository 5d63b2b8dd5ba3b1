#include "production/UnitNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace production {

std::string UnitNameProblem(const std::string& name) {
    if (name.empty())
        return "a unit needs a name";
    if (name.size() > kMaxUnitNameBytes)
        return "a unit name must be at most " + std::to_string(kMaxUnitNameBytes) + " bytes long";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return std::string("a unit name must not hold the control character ") + hex;
        }
    }
    return {};
}

// ---- Lines of standard input

TLineNamer::TLineNamer(int fd, std::function<void(const std::string&)> prompt)
    : Fd_(fd), Prompt_(std::move(prompt)) {}

void TLineNamer::Stop() {
    Stopped_ = true;
}

void TLineNamer::ReadMore(int ms) {
    pollfd p{Fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno != EINTR) {
        Ended_ = true;
        return;
    }
    if (ready <= 0)
        return;
    char buffer[4096];
    const ssize_t n = ::read(Fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        Ended_ = true;
        return;
    }
    Pending_.append(buffer, static_cast<std::size_t>(n));
    // A line far longer than a name is dropped as it comes, so that the input cannot grow without end; its
    // end still ends it, and it is then refused as too long.
    const auto end = Pending_.find('\n');
    if (end == std::string::npos && Pending_.size() > 2 * kMaxUnitNameBytes)
        Pending_.resize(kMaxUnitNameBytes + 1);
}

std::optional<std::string> TLineNamer::ReadLine() {
    for (;;) {
        const auto lf = Pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = Pending_.substr(0, lf);
            Pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (Ended_) {
            // A last line without its line end is a line too.
            if (Pending_.empty())
                return std::nullopt;
            std::string line;
            line.swap(Pending_);
            return line;
        }
        if (Stopped_)
            return std::nullopt;
        ReadMore(100);
    }
}

bool TLineNamer::NoMoreNames() {
    if (Stopped_)
        return true;
    // A jig reading now holds the input; it finds the end itself.
    std::unique_lock lock(Mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    // Input is taken only while no whole line waits, so a look never makes it grow.
    if (!Ended_ && Pending_.find('\n') == std::string::npos)
        ReadMore(0);
    return Ended_ && Pending_.empty();
}

void TLineNamer::SetCheck(TNameCheck check) {
    std::lock_guard lock(Mutex_);
    Check_ = std::move(check);
}

std::optional<std::string> TLineNamer::NameFor(std::size_t jig, const std::string& port) {
    std::lock_guard lock(Mutex_);
    for (;;) {
        if (Stopped_)
            return std::nullopt;
        Prompt_("scan the unit for " + port + ":");
        std::optional<std::string> line = ReadLine();
        if (!line)
            return std::nullopt;
        if (line->size() > kMaxUnitNameBytes)
            line->resize(kMaxUnitNameBytes + 1); // told as too long, not echoed whole
        std::string problem = UnitNameProblem(*line);
        if (problem.empty() && Check_)
            problem = Check_(*line, jig);
        if (problem.empty())
            return line;
        Prompt_("not taken: " + problem);
    }
}

// ---- Names from the Scan field

TScanQueue::TScanQueue(TNameCheck check) : Check_(std::move(check)) {}

bool TScanQueue::NoMoreNames() {
    std::lock_guard lock(Mutex_);
    return Stopped_;
}

void TScanQueue::SetCheck(TNameCheck check) {
    std::lock_guard lock(Mutex_);
    Check_ = std::move(check);
}

std::optional<std::string> TScanQueue::NameFor(std::size_t jig, const std::string& port) {
    (void)port;
    std::unique_lock lock(Mutex_);
    if (Stopped_)
        return std::nullopt;
    TWaiter waiter{jig, std::nullopt};
    Waiting_.push_back(&waiter);
    Given_.wait(lock, [&] { return waiter.Name.has_value() || Stopped_; });
    Waiting_.erase(std::remove(Waiting_.begin(), Waiting_.end(), &waiter), Waiting_.end());
    return waiter.Name;
}

void TScanQueue::Stop() {
    {
        std::lock_guard lock(Mutex_);
        Stopped_ = true;
    }
    Given_.notify_all();
}

TScanAnswer TScanQueue::Give(const std::string& name) {
    TScanAnswer answer;
    answer.Problem = UnitNameProblem(name);
    if (!answer.Problem.empty())
        return answer;
    std::unique_lock lock(Mutex_);
    if (Stopped_) {
        answer.Problem = "the run is ending";
        return answer;
    }
    if (Waiting_.empty()) {
        answer.Problem = "no jig waits for a unit name";
        return answer;
    }
    if (Check_) {
        answer.Problem = Check_(name, Waiting_.front()->Jig);
        if (!answer.Problem.empty())
            return answer;
    }
    TWaiter* first = Waiting_.front();
    Waiting_.pop_front();
    first->Name = name;
    answer.Taken = true;
    answer.Jig = first->Jig;
    lock.unlock();
    Given_.notify_all();
    return answer;
}

std::deque<std::size_t> TScanQueue::Waiting() const {
    std::lock_guard lock(Mutex_);
    std::deque<std::size_t> jigs;
    for (const TWaiter* w : Waiting_)
        jigs.push_back(w->Jig);
    return jigs;
}

} // namespace production
