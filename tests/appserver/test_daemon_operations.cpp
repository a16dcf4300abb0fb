// The daemon as an administrator runs it: a request log that says what ran, a health
// service that follows the database, the access token rotated by SIGHUP, --version.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qadj/appserver/dates.h"
#include "qadj/com/endpoint.h"
#include "qadj/platform/text.h"
#include "qadj/protocol/save_request.h"
#include "qadj/protocol/statements.h"
#include "qadj/testing/child_process.h"
#include "qadj/testing/com_scope.h"
#include "qadj/testing/daemon_process.h"
#include "qadj/testing/databases.h"
#include "qadj/testing/postgres_server.h"
#include "qadj/testing/scoped_env.h"
#include "qadj/testing/store_calls.h"
#include "qadj/testing/wait_until.h"
#include "qadj/testing/window_save.h"

namespace qadj::testing {
namespace {

const std::u16string kSalespersons = text::gbkToUtf16(statements::salespersonList("W1"));

// A statement of 100 conditions on a Chinese column name, each value written as given.
std::u16string longStatement(const std::u16string& value) {
  std::u16string sql = u"SELECT 数量 FROM 表 WHERE 数量=" + value;
  for (int i = 0; i < 100; ++i) sql += u" OR 数量=" + value;
  return sql;
}

// A daemon on a fresh database holding the known data.
class DaemonOperations : public ::testing::Test {
 protected:
  // Starts the daemon on a database of dialect with the extra arguments, a password
  // (which the test server's trust authentication ignores) in the URL when one is
  // given; false when the dialect is unavailable (the test is then skipped or failed).
  bool serve(const std::string& dialect, const std::vector<std::string>& extra = {},
             const std::string& password = "") {
    url_ = freshDatabaseFor(dialect, dir_);
    if (url_.empty()) return false;
    seedKnownData(*appserver::openDatabase(url_));
    std::string url = url_;
    if (!password.empty()) url.insert(url.find('@'), ":" + password);
    std::vector<std::string> args{"--db", url};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon_ = std::make_unique<DaemonProcess>(args, dir_.path());
    EXPECT_TRUE(daemon_->start()) << daemon_->error();
    return daemon_->running();
  }

  // The lines of the daemon's log that hold every one of parts.
  std::vector<std::string> linesWith(const std::vector<std::string>& parts) const {
    return qadj::testing::linesContaining(daemon_->log(), parts);
  }

  bool serving() const {
    return com::ProbeHealth(daemon_->host(), std::chrono::seconds(5)).serving;
  }

  ComScope comScope_;
  TempDir dir_;
  std::string url_;
  std::unique_ptr<DaemonProcess> daemon_;
};

// What the daemon's metrics endpoint answers, through curl and (where installed) checked
// by Prometheus's own promtool; "" when curl fails.
std::string scrapeMetrics(const std::string& log, const std::string& dir) {
  const auto at = log.find("metrics on ");
  if (at == std::string::npos) return {};
  const std::string url = "http://" + log.substr(at + 11, log.find('\n', at) - at - 11);
  const bool promtool = ::access("/usr/bin/promtool", X_OK) == 0;
  if (!promtool) std::cout << "promtool is not installed: the format is not checked\n";
  ChildProcess scrape(
      "/bin/bash", {"-c", "set -o pipefail; curl -fsS " + url + " | tee " + dir +
                              "/metrics.txt | " + (promtool ? "promtool check metrics" : "cat")});
  EXPECT_EQ(scrape.finish(), 0) << scrape.output();
  std::ostringstream text;
  text << std::ifstream(dir + "/metrics.txt").rdbuf();
  return text.str();
}

TEST_F(DaemonOperations, EachRequestIsOneLineAndOneCountNamingWhatRanWithoutTheValuesItCarried) {
  if (!serve("sqlite", {"--metrics", "127.0.0.1:0"})) return;
  const std::string saveId = newSaveId();
  {
    auto server = createServerOn(daemon_->host());
    ASSERT_TRUE(server);
    EXPECT_EQ(fetchOn(*server, kSalespersons).rows, 3u);
    EXPECT_EQ(refillOn(*server, u"0012", *appserver::dates::parseTimestamp("2026-12-08")),
              com::S_OK);
    // Refused: this server runs no DELETE.
    EXPECT_NE(executeOn(*server, u"DELETE FROM XSTXLGL01 WHERE FXRY00='0012'").hr, com::S_OK);
    // A save names its caller, save id and operator in its line, as in the journal; sent
    // again (its answer lost), it is not applied twice.
    const auto save = text::gbkToUtf16(windowSave("D1", "10000001", "0012", {{"0013", 2}}));
    for (int send = 0; send < 2; ++send)
      EXPECT_EQ(executeOn(*server, save, saveOwnerData({saveId, "0001"})).hr, com::S_OK);
    // A line break and quotes in an identifier must not break the line.
    fetchOn(*server, u"SELECT \"A\nqadj-remote \"\"forged\"\"\" FROM GSTRYGL0");
    // A long statement with Chinese names: its shape is cut after 200 characters.
    fetchOn(*server, longStatement(u"1"));
  }
  ASSERT_TRUE(daemon_->waitForLog(" Release ")) << daemon_->log();

  const auto fetch =
      linesWith({" FetchRecords provider=PUBLIC_DSP sql=\"SELECT CKDM00,RYDM00,RYMC00 FROM "
                 "GSTRYGL0 WHERE FXY000=? AND CKDM00=?\" rows=3 bytes="});
  ASSERT_EQ(fetch.size(), 1u) << daemon_->log();
  EXPECT_NE(fetch[0].find(" OK "), std::string::npos) << fetch[0];
  EXPECT_TRUE(fetch[0].starts_with("<6>qadj-remote 20")) << fetch[0];  // information, UTC time
  EXPECT_TRUE(fetch[0].ends_with(" ms")) << fetch[0];
  EXPECT_EQ(linesWith({" m_qadj ", " rows=3 ", " OK "}).size(), 1u) << daemon_->log();
  const auto refused =
      linesWith({" ExecuteCommand provider=PUBLIC_DSP sql=\"DELETE FROM XSTXLGL01 WHERE FXRY00=?\"",
                 " error hr=0x80020009 text=\"The statement is refused"});
  EXPECT_EQ(refused.size(), 1u) << daemon_->log();
  // Who changed the line, when and from where: the save's log line and its journal row
  // name the same caller, save id and operator.
  const auto save =
      linesWith({" ExecuteCommand provider=PUBLIC_DSP sql=\"BEGIN UPDATE XSTXLGL01 ",
                 " rows=2 peer=ipv4:127.0.0.1:", " save=" + saveId + " operator=0001 ", " OK "});
  ASSERT_EQ(save.size(), 1u) << daemon_->log();
  const auto peerAt = save[0].find("peer=") + 5;
  const std::string peer = save[0].substr(peerAt, save[0].find(' ', peerAt) - peerAt);
  ChildProcess journal(QADJ_APPSERVER_EXE,
                       {"--db", url_, "--journal", "--product", "10000001", "--format", "csv"});
  EXPECT_EQ(journal.finish(), 0) << journal.output();
  EXPECT_EQ(
      linesContaining(journal.output(), {",0001," + peer + ",D1,10000001,0012,0013,2,2," + saveId})
          .size(),
      1u)
      << journal.output();
  // The same requests counted, saves by outcome, in the format Prometheus reads.
  const std::string metrics = scrapeMetrics(daemon_->log(), dir_.path());
  for (const char* line :
       {"qadj_requests_total{method=\"FetchRecords\",outcome=\"ok\"} 1\n",
        "qadj_requests_total{method=\"FetchRecords\",outcome=\"error\"} 2\n",
        "qadj_requests_total{method=\"ExecuteCommand\",outcome=\"error\"} 1\n",
        "qadj_request_duration_seconds_count{method=\"ExecuteCommand\",outcome=\"ok\"} 2\n",
        "qadj_request_duration_seconds_bucket{method=\"ExecuteCommand\",outcome=\"ok\",le=\"+Inf\"}"
        " 2\n",
        "qadj_saves_total{outcome=\"applied\"} 1\n", "qadj_saves_total{outcome=\"replayed\"} 1\n",
        "qadj_saves_total{outcome=\"refused\"} 1\n", "qadj_open_objects 0\n",
        "qadj_database_up 1\n"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
  EXPECT_EQ(linesWith({"sql=\"SELECT \\\"A?qadj-remote \\\"\\\"forged"}).size(), 1u)
      << daemon_->log();
  const std::string longShape = text::utf16ToUtf8(longStatement(u"?").substr(0, 200));
  EXPECT_EQ(linesWith({" sql=\"" + longShape + "...\" "}).size(), 1u) << daemon_->log();
  EXPECT_EQ(daemon_->log().find("'W1'"), std::string::npos) << "a literal value in the log";
  EXPECT_EQ(daemon_->log().find("'0012'"), std::string::npos) << "a literal value in the log";
  // Every line carries its priority for journald; a refused statement is a notice.
  if (!refused.empty()) {
    EXPECT_TRUE(refused[0].starts_with("<5>qadj-remote ")) << refused[0];
  }
  for (const auto& line : linesWith({""}))
    EXPECT_TRUE(line.size() > 3 && line[0] == '<' && line[1] >= '3' && line[1] <= '6' &&
                line[2] == '>' &&
                (line.find("qadj-remote ") == 3 || line.find("qadj-appserver: ") == 3))
        << line;
}

TEST_F(DaemonOperations, APasswordOnTheCommandLineIsHiddenFromOtherUsersAndServes) {
  if (!serve("postgresql", {}, "Hunter2secret")) return;
  std::ifstream cmdline("/proc/" + std::to_string(daemon_->pid()) + "/cmdline");
  std::ostringstream read;
  read << cmdline.rdbuf();
  const std::string shown = read.str();
  EXPECT_EQ(shown.find("Hunter2secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find(":*************@"), std::string::npos) << shown;
  EXPECT_EQ(
      linesWith({"<4>qadj-appserver: the database password was given on the command line"}).size(),
      1u)
      << daemon_->log();
  EXPECT_EQ(daemon_->log().find("Hunter2secret"), std::string::npos) << daemon_->log();
  EXPECT_EQ(createAndFetch(daemon_->host(), kSalespersons).rows, 3u);

  // Several PostgreSQL servers, the first one not there: libpq goes on to the next, in
  // the URL form and in the keyword form, and the password is hidden in both.
  const auto at = url_.find('@'), colon = url_.find(':', at), slash = url_.find('/', at);
  const std::string port = url_.substr(colon + 1, slash - colon - 1), name = url_.substr(slash + 1);
  const std::string forms[] = {"postgresql://postgres:Hunter2secret@127.0.0.1:1,127.0.0.1:" + port +
                                   "/" + name + "?target_session_attrs=read-write",
                               "host=127.0.0.1,127.0.0.1 port=1," + port +
                                   " user=postgres dbname=" + name +
                                   " password = 'Hunter2 secret' target_session_attrs=read-write"};
  for (const std::string& form : forms) {
    const std::string logs = dir_.path() + "/" + std::to_string(&form - forms);
    std::filesystem::create_directory(logs);
    DaemonProcess several({"--db", form}, logs);
    ASSERT_TRUE(several.start()) << several.error();
    std::ifstream args("/proc/" + std::to_string(several.pid()) + "/cmdline");
    std::ostringstream text;
    text << args.rdbuf() << several.log();
    EXPECT_EQ(text.str().find("Hunter2"), std::string::npos) << text.str();
    EXPECT_EQ(createAndFetch(several.host(), kSalespersons).rows, 3u) << form;
  }
}

TEST_F(DaemonOperations, TheFullStatementIsLoggedOnlyWhenAskedAndRequestsNotAtAllWhenSilenced) {
  if (!serve("sqlite", {"--log-sql", "full"})) return;
  EXPECT_EQ(createAndFetch(daemon_->host(), kSalespersons).rows, 3u);
  ASSERT_TRUE(daemon_->waitForLog(" Release ")) << daemon_->log();
  EXPECT_EQ(linesWith({" FetchRecords ", "FXY000='Y' AND CKDM00='W1'"}).size(), 1u)
      << daemon_->log();

  DaemonProcess silent({"--db", url_, "--log-requests", "off"}, dir_.path());
  ASSERT_TRUE(silent.start()) << silent.error();
  EXPECT_EQ(createAndFetch(silent.host(), kSalespersons).rows, 3u);
  EXPECT_EQ(silent.terminate(), 0);
  EXPECT_EQ(silent.log().find("qadj-remote"), std::string::npos) << silent.log();
}

TEST_F(DaemonOperations, HealthFollowsTheSqliteFileAndTheProbeSaysSo) {
  if (!serve("sqlite", {"--health-interval", "1"})) return;
  EXPECT_TRUE(serving());
  ChildProcess probe(daemonExecutable(), {"--probe", daemon_->host()});
  EXPECT_EQ(probe.finish(), 0) << probe.output();
  EXPECT_NE(probe.output().find(": SERVING"), std::string::npos) << probe.output();

  const std::string file = *appserver::sqlitePathOf(url_);
  std::filesystem::rename(file, file + ".away");
  EXPECT_TRUE(waitUntil([&] { return !serving(); })) << daemon_->log();
  EXPECT_TRUE(daemon_->waitForLog("<3>qadj-remote ")) << daemon_->log();  // an error
  EXPECT_NE(daemon_->log().find(" health NOT_SERVING"), std::string::npos) << daemon_->log();
  EXPECT_FALSE(std::filesystem::exists(file)) << "the health check created the file";
  ChildProcess down(daemonExecutable(), {"--probe", daemon_->host()});
  EXPECT_EQ(down.finish(), 1) << down.output();
  EXPECT_NE(down.output().find(": NOT_SERVING"), std::string::npos) << down.output();

  std::filesystem::rename(file + ".away", file);
  EXPECT_TRUE(waitUntil([&] { return serving(); })) << daemon_->log();
}

TEST_F(DaemonOperations, HealthFollowsPostgresqlStoppedAndStartedAgain) {
  if (!serve("postgresql", {"--health-interval", "1"})) return;
  EXPECT_TRUE(serving());
  // The tests' role has no bound on temporary files: the daemon says so at start.
  EXPECT_NE(daemon_->log().find("<4>qadj-appserver: the database role has no temp_file_limit"),
            std::string::npos)
      << daemon_->log();
  PostgresServer& pg = PostgresServer::instance();
  ASSERT_TRUE(pg.stop());
  EXPECT_TRUE(waitUntil([&] { return !serving(); })) << daemon_->log();
  ASSERT_TRUE(pg.start()) << pg.error();
  EXPECT_TRUE(waitUntil([&] { return serving(); })) << daemon_->log();
  EXPECT_EQ(createAndFetch(daemon_->host(), kSalespersons).rows, 3u);
}

void writeToken(const std::string& path, const std::string& token) {
  std::ofstream(path) << token << "\n";
  ::chmod(path.c_str(), 0600);
}

TEST_F(DaemonOperations, SighupRotatesTheTokenWithoutARestart) {
  const std::string tokenFile = dir_.path() + "/token";
  writeToken(tokenFile, "first-token");
  if (!serve("sqlite", {"--token-file", tokenFile})) return;
  qadj::testing::ScopedEnv token("QADJ_TOKEN", "first-token");
  auto before = createServerOn(daemon_->host());  // holds the old token
  ASSERT_TRUE(before);
  EXPECT_EQ(fetchOn(*before, kSalespersons).rows, 3u);

  writeToken(tokenFile, "second-token");
  ::kill(daemon_->pid(), SIGHUP);
  ASSERT_TRUE(daemon_->waitForLog("token read again")) << daemon_->log();
  EXPECT_EQ(fetchOn(*before, kSalespersons).hr, com::E_ACCESSDENIED);
  EXPECT_EQ(createAndFetch(daemon_->host(), kSalespersons).hr, com::E_ACCESSDENIED);
  EXPECT_EQ(linesWith({"refused: access token wrong"}).size(), 2u) << daemon_->log();
  before.reset();  // its connection, and the old token with it
  token.set("second-token");
  EXPECT_EQ(createAndFetch(daemon_->host(), kSalespersons).rows, 3u);

  // A file that cannot be used leaves the token as it was.
  writeToken(tokenFile, "");
  ::kill(daemon_->pid(), SIGHUP);
  ASSERT_TRUE(daemon_->waitForLog("the token stays as it was")) << daemon_->log();
  EXPECT_EQ(createAndFetch(daemon_->host(), kSalespersons).rows, 3u);
  EXPECT_EQ(daemon_->terminate(), 0);
}

TEST(DaemonVersion, NamesTheProjectVersionAndTheLibrariesItRunsWith) {
  ChildProcess version(daemonExecutable(), {"--version"});
  EXPECT_EQ(version.finish(), 0);
  EXPECT_TRUE(version.output().starts_with("qadj-appserver " QADJ_EXPECTED_VERSION "\n"))
      << version.output();
  for (const char* library : {"gRPC 1.", "SQLite 3.", "libpq "})
    EXPECT_NE(version.output().find(library), std::string::npos) << version.output();
}

}  // namespace
}  // namespace qadj::testing
