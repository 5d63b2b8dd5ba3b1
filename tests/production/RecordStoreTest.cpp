// What the records show of a database and a lot: the URI with its password masked wherever it is written,
// and the lot a run takes by default.

#include "production/RecordStore.h"

#include "production/BatchRun.h"

#include <gtest/gtest.h>

namespace {

using namespace production;

TEST(RecordStore, AUrisPasswordIsMaskedWhereverItIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://line@db:5432/records", "postgresql://line@db:5432/records"},
        {"postgresql://line:s3cr%40t@db:5432/records", "postgresql://line:***@db:5432/records"},
        {"postgres://line:pw@db/records?sslmode=require", "postgres://line:***@db/records?sslmode=require"},
        {"postgresql:///records?host=/run/postgresql&password=pw&user=line",
         "postgresql:///records?host=/run/postgresql&password=***&user=line"},
        {"postgresql://line@db/records?password=pw", "postgresql://line@db/records?password=***"},
        {"postgresql://db/records?application_name=no_password=x",
         "postgresql://db/records?application_name=no_password=x"},
        {"postgresql://line:pw@[::1]:5432,db2:5433/records",
         "postgresql://line:***@[::1]:5432,db2:5433/records"},
    };
    for (const auto& [uri, shown] : cases)
        EXPECT_EQ(MaskedUri(uri), shown) << uri;
}

TEST(RecordStore, TheLotIsNamedByLotElseThePlanElseTheImage) {
    TRunSetup options;
    options.Image = "/line7/golden.bin";
    EXPECT_EQ(LotOf(options), "golden.bin");
    options.Plan = "plans/line7.csv";
    EXPECT_EQ(LotOf(options), "line7.csv");
    options.Lot = "2027-w01";
    EXPECT_EQ(LotOf(options), "2027-w01");
    // A station shows the database without its password, with the lot.
    options.Report = "postgresql://line:pw@db/records";
    EXPECT_EQ(ReportPathOf(options), "postgresql://line:***@db/records (lot 2027-w01)");
    EXPECT_TRUE(IsDatabaseUri(options.Report));
    EXPECT_FALSE(IsDatabaseUri("postgresql.jsonl"));
}

} // namespace
