// What a source description becomes for libpq: the server's certificate is
// always checked over TCP, and a description that would not check it (or
// that libpq would read as something else) is refused.
#include "teamstore/TeamSource.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

using teamstore::TeamSource;

namespace {

// Flattens the pairs from ConnectionParams into a map keyed by parameter name, so a test can look
// up one key directly; a repeated key would keep its last value. A refused description shows up as
// an empty map, with the reason written to error.
std::map<QByteArray, QByteArray> Params(const TeamSource& source, QString* error)
{
    std::map<QByteArray, QByteArray> params;
    for (const auto& [key, value] : teamstore::ConnectionParams(source, error))
        params[key] = value;
    return params;
}

} // namespace

TEST(TeamSourceTest, RefusesDescriptionsThatWouldNotCheckTheServerOrMeanSomethingElse)
{
    // The good description only needs a CA file that exists: its content "x" is no certificate,
    // yet the good case below still gets parameters, so only a missing file is refused here.
    TempFolder folder;
    folder.Write(QStringLiteral("ca.crt"), "x");
    TeamSource good;
    good.hosts = {QStringLiteral("db.example")};
    good.caFile = folder.File(QStringLiteral("ca.crt"));
    good.database = QStringLiteral("team");
    good.user = QStringLiteral("alice");

    struct Case
    {
        const char* what;
        std::function<void(TeamSource&)> change;
    };
    // Each case starts from a fresh copy of the good description and changes one thing, so a
    // refusal can only come from that one change.
    const Case cases[] = {
        {"no CA file",
         [](TeamSource& s) {
             s.caFile.clear();
         }},
        {"a CA file that is not there",
         [&](TeamSource& s) {
             s.caFile = folder.File(QStringLiteral("none"));
         }},
        {"no host",
         [](TeamSource& s) {
             s.hosts.clear();
         }},
        {"a host that is a socket folder",
         [](TeamSource& s) {
             // libpq reads a host that begins with a slash as a Unix socket folder, which would
             // not use TCP or check the certificate.
             s.hosts = {QStringLiteral("/tmp")};
         }},
        {"a host that is two hosts",
         [](TeamSource& s) {
             // libpq reads a comma in host as a list of hosts, so one entry holding a comma would
             // mean two servers.
             s.hosts = {QStringLiteral("a,b")};
         }},
        {"no database",
         [](TeamSource& s) {
             s.database.clear();
         }},
        {"no user",
         [](TeamSource& s) {
             s.user.clear();
         }},
        {"a relative socket folder",
         [](TeamSource& s) {
             s.transport = TeamSource::Transport::LocalSocket;
             s.socketFolder = QStringLiteral("run/pg");
         }},
    };
    for (const Case& c : cases) {
        TeamSource source = good;
        c.change(source);
        QString error;
        // Both checks must hold: a refusal gives no parameters at all and also says why, so an
        // empty error fails the case even when nothing was returned.
        EXPECT_TRUE(Params(source, &error).empty()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }

    QString error;
    auto params = Params(good, &error);
    // verify-full makes libpq check the server's certificate against sslrootcert and also check
    // that the host name matches it.
    EXPECT_EQ(params["sslmode"], "verify-full");
    EXPECT_EQ(params["sslrootcert"], good.caFile.toUtf8());
    // A single host gets no target_session_attrs; with a second host the list is joined with a
    // comma and read-write is added, so libpq connects only to a server that accepts writes.
    EXPECT_EQ(params.count("target_session_attrs"), 0u);

    good.hosts << QStringLiteral("standby.example");
    params = Params(good, &error);
    EXPECT_EQ(params["host"], "db.example,standby.example");
    EXPECT_EQ(params["target_session_attrs"], "read-write");
}
