// qadj-appserver: serves "KorvantaServer.CoStoreProduct" to remote clients, one
// server object (and database session) per client activation; or prepares a
// database (--init-schema, --init-demo).
// Exit status: 0 after a clean stop; 1 for what may pass (a database that does not
// answer, a port another process holds); 2 for an option error; kExitConfiguration
// (78) for a set-up only the administrator can mend (no such database, no schema, a
// role with too many privileges, a token or key file missing or not private).
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "metrics_endpoint.h"
#include "qadj/appserver/costore_product.h"
#include "qadj/appserver/daemon_options.h"
#include "qadj/appserver/database.h"
#include "qadj/appserver/dates.h"
#include "qadj/appserver/demo.h"
#include "qadj/appserver/save_record.h"
#include "qadj/appserver/schema.h"
#include "qadj/appserver/version.h"
#include "qadj/com/object_server.h"
#include "qadj/platform/server_log.h"
#include "qadj/protocol/appserver.h"

namespace {

using namespace qadj::appserver;
using qadj::LogPriority;

// One line of the daemon's log at a priority, written when the statement ends:
// Say(LogPriority::Error) << "text " << value;
class Say {
 public:
  explicit Say(LogPriority priority) : priority_(priority) { text_ << "qadj-appserver: "; }
  ~Say() { qadj::logLine(priority_, text_.str()); }
  Say(const Say&) = delete;
  Say& operator=(const Say&) = delete;
  template <class T>
  Say& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  LogPriority priority_;
  std::ostringstream text_;
};

// Where the password of a database URL lies: {start, length}, or {npos, 0} when it
// carries none. Found in "scheme://user:PASSWORD@host...", in a URL parameter
// "?password=..." and in libpq's keyword form "host=a,b password=... dbname=q" (a
// quoted value without its quotes).
std::pair<std::size_t, std::size_t> passwordIn(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
    const auto colon = url.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) return {colon + 1, at - colon - 1};
  }
  for (auto key = url.find("password"); key != std::string::npos;
       key = url.find("password", key + 1)) {
    auto value = url.find_first_not_of(' ', key + 8);
    const bool starts =
        key == 0 || url[key - 1] == ' ' || url[key - 1] == '?' || url[key - 1] == '&';
    if (!starts || value == std::string::npos || url[value] != '=') continue;
    value = std::min(url.find_first_not_of(' ', value + 1), url.size());
    if (value < url.size() && url[value] == '\'') {
      auto end = value + 1;
      while (end < url.size() && url[end] != '\'') end += url[end] == '\\' ? 2 : 1;
      return {value + 1, std::min(end, url.size()) - value - 1};
    }
    return {value, std::min(url.find_first_of(" &", value), url.size()) - value};
  }
  return {std::string::npos, 0};
}

// The URL with any password replaced, for the log.
std::string redacted(const std::string& url) {
  const auto [start, length] = passwordIn(url);
  return start == std::string::npos ? url
                                    : url.substr(0, start) + "***" + url.substr(start + length);
}

// A password given on the command line is shown to every local user (ps, /proc): it is
// overwritten in the process's own arguments at once, and the administrator told
// where it belongs.
void hidePasswordInArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto [start, length] = passwordIn(argv[i]);
    if (start == std::string::npos || length == 0) continue;
    std::fill(argv[i] + start, argv[i] + start + length, '*');
    Say(LogPriority::Warning) << "the database password was given on the command line, where "
                                 "every user of this computer can read it; put it in a "
                                 "passfile (PGPASSFILE, docs/deployment.md)";
  }
}

// Every connection takes a descriptor, and the connections the daemon accepts are
// bounded by what the limit leaves: the soft limit is raised to the hard one (the unit
// sets both).
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    Say(LogPriority::Warning) << "cannot raise the descriptor limit";
}

// What the PostgreSQL role the daemon logged in as may do beyond the window's needs
// ("is a superuser or may become one", "may create roles", "may create databases",
// "owns the window's tables"), empty when nothing. The session user counts, and every
// role it may become (SET ROLE), not the role a session starts in: a login role of a
// superuser with another default role is still a superuser.
std::string extraPrivileges(Database& db) {
  const auto rs = db.query(
      "SELECT"
      " EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolsuper"
      " AND pg_has_role(session_user, r.oid, 'MEMBER'))::int,"
      " EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolcreaterole"
      " AND pg_has_role(session_user, r.oid, 'MEMBER'))::int,"
      " EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolcreatedb"
      " AND pg_has_role(session_user, r.oid, 'MEMBER'))::int,"
      " EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
      " WHERE n.nspname = ANY (current_schemas(false))"
      " AND c.relname IN ('xstxlgl01', 'qadj_save_id', 'qadj_transfer_journal')"
      " AND pg_has_role(session_user, c.relowner, 'MEMBER'))::int");
  if (rs.rows.empty()) return {};
  std::string out;
  const char* names[] = {"is a superuser or may become one", "may create roles",
                         "may create databases", "owns the window's tables"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* flag = std::get_if<double>(&rs.rows[0][i]);
    if (flag && *flag != 0) out += (out.empty() ? "" : ", ") + std::string(names[i]);
  }
  return out;
}

// The limits a PostgreSQL session cannot set for itself: the role's temp_file_limit
// (a superuser's setting). Printed as a warning when the role has none.
void warnOfUnboundedTempFiles(Database& db) {
  const auto rs = db.query("SELECT current_setting('temp_file_limit')");
  const auto* limit = rs.rows.empty() ? nullptr : std::get_if<std::string>(&rs.rows[0][0]);
  if (limit && *limit == "-1")
    Say(LogPriority::Warning)
        << "the database role has no temp_file_limit; set one "
           "as a superuser (ALTER ROLE ... SET temp_file_limit = '1GB', docs/deployment.md)";
}

// SIGHUP: the token file is read again, and calls must carry its token from now on. A
// file that cannot be used leaves the token as it was.
void rereadToken(qadj::com::RemoteObjectServer& server, const std::string& tokenFile) {
  if (tokenFile.empty()) {
    Say(LogPriority::Warning) << "SIGHUP received; no --token-file to read again";
    return;
  }
  try {
    server.setToken(readTokenFile(tokenFile));
    Say(LogPriority::Notice) << "SIGHUP received, token read again from " << tokenFile
                             << "; calls with the old token are refused from now on";
  } catch (const std::exception& e) {
    Say(LogPriority::Error) << "SIGHUP received, the token stays as it was: " << e.what();
  }
}

// --probe: 0 when the daemon at target serves, 1 otherwise.
int probe(const std::string& target) {
  const auto answer = qadj::com::ProbeHealth(target, std::chrono::seconds(5));
  std::cout << target << ": " << answer.status << "\n";
  return answer.serving ? 0 : 1;
}

// Checks that the database at o.dbUrl can be served: the role's privileges, the schema,
// the record of saves and the guards; purges expired save ids. Returns 0, or the exit
// status after saying why it cannot be served.
int checkDatabase(const DaemonOptions& o) {
  auto db = openDatabase(o.dbUrl, OpenMode::Existing);
  // The server's statements run with the role's privileges: behind the statement
  // templates, the role is the last line. A superuser could read and write files and
  // run programs on the database server; the owner could change the journal.
  if (db->dialect() == "postgresql" && !o.allowSuperuser) {
    if (const std::string extra = extraPrivileges(*db); !extra.empty()) {
      Say(LogPriority::Error) << "the database role " << extra
                              << "; serve through a role with only the window's grants (see "
                                 "docs/deployment.md), or start with --allow-superuser";
      return kExitConfiguration;
    }
  }
  if (db->dialect() == "postgresql") warnOfUnboundedTempFiles(*db);
  if (!schemaExists(*db)) {
    Say(LogPriority::Error) << "the database has no schema; run qadj-appserver --db URL "
                               "--init-schema first";
    return kExitConfiguration;
  }
  try {
    ensureSaveRecord(*db);
  } catch (const DatabaseError& e) {
    Say(LogPriority::Error) << "the database has no record of saves and this role cannot "
                               "create it ("
                            << e.what()
                            << "); run qadj-appserver --db URL --init-schema as its owner";
    return kExitConfiguration;
  }
  purgeSaveIds(*db, saveIdCutoff());
  if (!ensureSchemaGuards(*db))
    Say(LogPriority::Warning) << "the database does not refuse a quota that is not a "
                                 "finite number; run qadj-appserver --db URL --init-schema as "
                                 "its owner";
  return 0;
}

// The object server's settings from the daemon's options. Throws ConfigurationError
// when the token, certificate or key file cannot be used.
qadj::com::RemoteServerOptions serverOptions(const DaemonOptions& o) {
  qadj::com::RemoteServerOptions ro;
  ro.listen = o.listen;
  ro.logRequests = o.logRequests;
  ro.logStatementText = o.logStatementText;
  ro.countRequests = !o.metricsListen.empty();
  ro.healthy = [url = o.dbUrl] { return databaseAnswers(url); };
  ro.healthInterval = std::chrono::seconds(o.healthIntervalSeconds);
  if (!o.tokenFile.empty()) ro.token = readTokenFile(o.tokenFile);
  ro.tlsCertFile = o.tlsCert;
  ro.tlsKeyFile = o.tlsKey;
  if (!o.tlsKey.empty()) {
    requireReadableFile(o.tlsCert, "TLS certificate file");
    requireReadableFile(o.tlsKey, "TLS key file");
    requirePrivateFile(o.tlsKey, "TLS key file");
  }
  ro.lease = std::chrono::seconds(o.leaseSeconds);
  ro.maxObjectsPerClient = static_cast<std::size_t>(o.maxObjectsPerClient);
  ro.maxObjectsPerHost = static_cast<std::size_t>(o.maxObjectsPerHost);
  ro.maxObjectsTotal = static_cast<std::size_t>(o.maxObjectsTotal);
  ro.maxRequestBytes = static_cast<std::size_t>(o.maxRequestMiB) << 20;
  ro.maxMessageBytes = static_cast<std::size_t>(o.maxMessageMiB) << 20;
  ro.maxCallsPerHost = static_cast<std::size_t>(o.maxCallsPerHost);
  ro.maxReplyBytes = static_cast<std::size_t>(o.maxRepliesMiB) << 20;
  ro.maxReplyBytesPerClient = ro.maxReplyBytes / 4;
  ro.replyTimeout = std::chrono::seconds(o.replyTimeoutSeconds);
  ro.maxConnections = static_cast<std::size_t>(o.maxConnections);
  return ro;
}

// Takes the blocked signals on this thread until SIGTERM or SIGINT, which shut server
// down; SIGHUP rereads the token file.
void takeSignals(const sigset_t& signals, qadj::com::RemoteObjectServer& server,
                 const std::string& tokenFile) {
  for (;;) {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig == SIGHUP) {
      rereadToken(server, tokenFile);
      continue;
    }
    Say(LogPriority::Notice) << (sig == SIGTERM ? "SIGTERM" : "SIGINT")
                             << " received, shutting down";
    sd_notify(0, "STOPPING=1");
    server.shutdown();
    return;
  }
}

int serve(const DaemonOptions& o) {
  if (const int status = checkDatabase(o)) return status;
  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const qadj::com::RemoteServerOptions ro = serverOptions(o);
  raiseDescriptorLimit();
  qadj::com::RemoteObjectServer server(ro);
  const std::string url = o.dbUrl;
  const std::size_t maxResult = static_cast<std::size_t>(o.maxResultMiB) << 20;
  const int statementTimeoutMs = o.statementTimeoutSeconds * 1000;
  server.registerClass(qadj::CLSID_CoStoreProduct, qadj::kCoStoreProductProgId,
                       [url, maxResult, statementTimeoutMs] {
                         return createCoStoreProduct(url, maxResult, statementTimeoutMs);
                       });
  server.start();
  Say(LogPriority::Notice) << "serving " << qadj::kCoStoreProductProgId << " on "
                           << o.listen.substr(0, o.listen.rfind(':')) << ":" << server.port()
                           << ", database " << redacted(o.dbUrl)
                           << (ro.token.empty() ? "" : ", token required")
                           << (ro.tlsCertFile.empty() ? "" : ", TLS");
  std::unique_ptr<MetricsEndpoint> metrics;
  if (!o.metricsListen.empty()) {
    metrics = std::make_unique<MetricsEndpoint>(
        o.metricsListen, [&server] { return qadj::metrics::exposition(server.gauges()); });
    Say(LogPriority::Notice) << "metrics on "
                             << o.metricsListen.substr(0, o.metricsListen.rfind(':')) << ":"
                             << metrics->port() << "/metrics";
  }
  // Ready: the database answered above and the port listens. Without a service manager
  // (no NOTIFY_SOCKET) this does nothing.
  sd_notifyf(0, "READY=1\nSTATUS=serving on port %d", server.port());

  std::thread signalTaker([&] { takeSignals(signals, server, o.tokenFile); });
  server.wait();
  signalTaker.join();
  Say(LogPriority::Notice) << "stopped";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  DaemonOptions o;
  try {
    const char* environmentDbUrl = std::getenv("QADJ_DB_URL");
    o = parseDaemonOptions(std::vector<std::string>(argv + 1, argv + argc),
                           environmentDbUrl ? environmentDbUrl : "");
    hidePasswordInArguments(argc, argv);
  } catch (const std::invalid_argument& e) {
    Say(LogPriority::Error) << e.what() << " (qadj-appserver --help lists the options)";

    return 2;
  }
  try {
    switch (o.action) {
      case DaemonOptions::Action::Help:
        std::cout << daemonUsage();
        return 0;
      case DaemonOptions::Action::Version:
        std::cout << versionReport("qadj-appserver");
        return 0;
      case DaemonOptions::Action::Probe:
        return probe(o.probeTarget);
      case DaemonOptions::Action::InitSchema: {
        auto db = openDatabase(o.dbUrl);
        createSchema(*db);
        std::cout << "Schema ready in " << redacted(o.dbUrl) << "\n";
        return 0;
      }
      case DaemonOptions::Action::InitDemo: {
        auto db = openDatabase(o.dbUrl);
        const auto s = seedDemoData(*db, dates::today());
        std::cout << "Demo data written to " << redacted(o.dbUrl) << ": warehouse "
                  << s.warehouseCode << ", " << s.salespersons << " visit-salespersons, "
                  << s.products << " products, quota documents for " << s.today << " and "
                  << s.yesterday << ".\nOperator code to use: " << s.operatorCode << " ("
                  << s.operatorName << ")\n";
        return 0;
      }
      case DaemonOptions::Action::Journal: {
        auto db = openDatabase(o.dbUrl, OpenMode::Existing);
        const JournalQuery query{o.journalSince, o.journalOperator, o.journalProduct};
        printJournal(readJournal(*db, query), o.journalCsv, std::cout);
        return 0;
      }
      case DaemonOptions::Action::Serve:
        return serve(o);
    }
  } catch (const ConfigurationError& e) {
    Say(LogPriority::Error) << e.what();
    return kExitConfiguration;
  } catch (const UnusableDatabase& e) {
    Say(LogPriority::Error) << e.what();
    return kExitConfiguration;
  } catch (const std::exception& e) {
    Say(LogPriority::Error) << e.what();
    return 1;
  }
  return 0;
}
