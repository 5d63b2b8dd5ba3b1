#pragma once
// A private PostgreSQL server for one test: initdb into a folder of its own (password authentication, UTF-8),
// listening only on a Unix socket in that folder, run as an unprivileged user when the test runs as root
// (the "postgres" user), stopped and removed at the end. The server's programs are Debian's
// (/usr/lib/postgresql/*/bin); without them the fixture throws, so a test that needs one fails loudly.

#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pgtest {

class TPgServer {
public:
    // Starts the server with the user kUser, password kPassword and the database kDatabase; `durable`: with
    // fsync as a real server has it (a benchmark), else without (a test). Throws std::runtime_error with
    // initdb's or the server's log when it cannot.
    explicit TPgServer(bool durable = false);
    ~TPgServer(); // stops the server (if running) and removes its folder
    TPgServer(const TPgServer&) = delete;
    TPgServer& operator=(const TPgServer&) = delete;

    static constexpr const char* kUser = "line";
    static constexpr const char* kPassword = "line-secret-1";
    static constexpr const char* kDatabase = "records";

    // The URI without a password (libpq takes it from the PGPASSFILE the fixture sets).
    std::string Uri() const;
    const std::string& Folder() const { return Folder_; }
    // A ~/.pgpass-style file with `password` for the server's socket, mode 0600.
    std::string PassFile(const std::string& password) const;

    void Stop();  // a fast shutdown: every connection is ended
    void Start(); // again after Stop

    // Runs one statement and returns its rows (each column as text, NULL as "<null>"). Throws
    // std::runtime_error with the server's message.
    std::vector<std::vector<std::string>> Query(const std::string& sql,
                                                const std::vector<std::string>& params = {}) const;
    // The first column of the first row.
    std::string Scalar(const std::string& sql, const std::vector<std::string>& params = {}) const;

private:
    std::string Run(const std::string& command) const; // as the server's user; throws with the output
    std::string Bin_, Folder_, Data_, Log_;
    bool Running_ = false;
    bool Durable_ = false;
};

} // namespace pgtest
