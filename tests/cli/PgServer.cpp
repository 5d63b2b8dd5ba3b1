#include "PgServer.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgtest {

namespace fs = std::filesystem;

namespace {

std::string ServerBin() {
    std::error_code error;
    std::string found;
    for (fs::directory_iterator it("/usr/lib/postgresql", error), end; !error && it != end;
         it.increment(error))
        if (fs::exists(it->path() / "bin" / "initdb") && (found.empty() || it->path().string() > found))
            found = it->path().string();
    if (found.empty())
        throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql (scripts/setup installs the "
                                 "postgresql package): the database tests cannot run");
    return found + "/bin";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TPgServer::TPgServer(bool durable) : Bin_(ServerBin()), Durable_(durable) {
    char name[] = "/tmp/vantrel-pg-XXXXXX";
    if (!::mkdtemp(name))
        throw std::runtime_error("mkdtemp failed");
    Folder_ = name;
    Data_ = Folder_ + "/data";
    Log_ = Folder_ + "/server.log";
    ::chmod(Folder_.c_str(), 0755);
    const std::string pwfile = Folder_ + "/pw";
    std::ofstream(pwfile) << kPassword << "\n";
    if (::geteuid() == 0) {
        // initdb and the server refuse root: the folder is the postgres user's.
        const passwd* pg = ::getpwnam("postgres");
        if (!pg)
            throw std::runtime_error("running as root, and there is no postgres user to run the server as");
        if (::chown(Folder_.c_str(), pg->pw_uid, pg->pw_gid) != 0 ||
            ::chown(pwfile.c_str(), pg->pw_uid, pg->pw_gid) != 0)
            throw std::runtime_error("cannot hand the server's folder to the postgres user");
    }
    Run(Bin_ + "/initdb -D " + Data_ + " -U " + kUser + " --pwfile=" + pwfile +
        " --auth=scram-sha-256 -E UTF8 --no-locale --no-sync > " + Folder_ + "/initdb.log 2>&1");
    Start();
    Query(std::string("CREATE DATABASE ") + kDatabase);
}

TPgServer::~TPgServer() {
    try {
        if (Running_)
            Run(Bin_ + "/pg_ctl -D " + Data_ + " -m immediate -w stop > /dev/null 2>&1");
    } catch (...) {
    }
    std::error_code error;
    fs::remove_all(Folder_, error);
}

std::string TPgServer::Run(const std::string& command) const {
    const std::string line =
        ::geteuid() == 0 ? "runuser -u postgres -- sh -c '" + command + "'" : "sh -c '" + command + "'";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("failed: " + command + "\n" + ReadAll(Folder_ + "/initdb.log") +
                                 ReadAll(Log_));
    return {};
}

void TPgServer::Start() {
    Run(Bin_ + "/pg_ctl -D " + Data_ + " -l " + Log_ + " -w -t 120 -o \"-k " + Folder_ +
        " -c listen_addresses=" + (Durable_ ? "" : " -c fsync=off") + "\" start > /dev/null");
    Running_ = true;
}

void TPgServer::Stop() {
    Run(Bin_ + "/pg_ctl -D " + Data_ + " -m fast -w -t 120 stop > /dev/null");
    Running_ = false;
}

std::string TPgServer::Uri() const {
    return std::string("postgresql://") + kUser + "@/" + kDatabase + "?host=" + Folder_;
}

std::string TPgServer::PassFile(const std::string& password) const {
    static int made = 0;
    const std::string path = Folder_ + "/pgpass-" + std::to_string(++made);
    std::ofstream(path) << Folder_ << ":5432:*:" << kUser << ":" << password << "\n";
    ::chmod(path.c_str(), 0600);
    return path;
}

std::vector<std::vector<std::string>> TPgServer::Query(const std::string& sql,
                                                       const std::vector<std::string>& params) const {
    const std::string conninfo = std::string("host=") + Folder_ + " user=" + kUser +
                                 " password=" + kPassword +
                                 " dbname=" + (sql.rfind("CREATE DATABASE", 0) == 0 ? "postgres" : kDatabase);
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(conn.get()));
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexecParams(conn.get(), sql.c_str(),
                                                                 static_cast<int>(values.size()), nullptr,
                                                                 values.data(), nullptr, nullptr, 0),
                                                    &PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(r.get()));
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        rows.emplace_back();
        for (int column = 0; column < PQnfields(r.get()); ++column)
            rows.back().push_back(PQgetisnull(r.get(), row, column) ? "<null>"
                                                                    : PQgetvalue(r.get(), row, column));
    }
    return rows;
}

std::string TPgServer::Scalar(const std::string& sql, const std::vector<std::string>& params) const {
    const auto rows = Query(sql, params);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

} // namespace pgtest
