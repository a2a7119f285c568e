#pragma once

#include "store/Records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The program another connection manager's file was written by.
enum class MigrateFormat
{
    Unknown,
    RdpFile,   // Remote Desktop Connection's .rdp files
    Remmina,   // Remmina's .remmina profiles
    Mremoteng, // mRemoteNG's confCons.xml
    Rdg,       // Remote Desktop Connection Manager's .rdg
};

// Why a file gave nothing at all. The dialog shows `MigrateResult::error`;
// the kind lets it tell a file it may ask a password for from one that
// stays unreadable.
enum class MigrateProblem
{
    None,
    Unreadable,        // missing, no permission, or a read failed
    NotAFile,          // a pipe, a device or a socket
    TooLarge,          // past what a file of its kind ever holds
    Empty,             // no bytes, or only white space
    Broken,            // cut off or not well-formed
    NotThisFormat,     // well-formed, but not this program's file
    UnacceptedXml,     // a DTD or an entity reference
    TooDeep,           // more nested elements than kMaxMigrateDepth
    NeedsFilePassword, // a fully encrypted mRemoteNG file, no password given
    WrongFilePassword, // ... and the password given does not open it
    KdfTooCostly,      // ... and its key would take far more work than any real file asks
    UnknownType,       // a file name none of the readers takes
};

// One server as read from another program, in the terms of our server
// record: what the record has no place for is already left out.
struct MigratedServer
{
    QString name;
    QString address;
    std::int32_t port = 3389;
    QString account;
    QString password;
    // Below 1: the tab area's size is taken, as for the text import.
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int64_t config = ServerConfig::kImported;

    bool LacksCredentials() const { return account.isEmpty() || password.isEmpty(); }
};

struct MigratedGroup
{
    QString name;
    std::vector<MigratedServer> servers;
};

// An entry of the file that will not be imported, and why (shown as it is).
struct MigrateSkip
{
    QString name;
    QString reason;
};

// Everything a file of another program turns into: groups with their
// servers in file order, the entries left out, and notes on what no entry
// keeps. `error` set means the file could not be read at all.
struct MigrateResult
{
    MigrateFormat format = MigrateFormat::Unknown;
    std::vector<MigratedGroup> groups;
    std::vector<MigrateSkip> skipped;
    QStringList notes;
    QString error;
    MigrateProblem problem = MigrateProblem::None;
    // A fully encrypted mRemoteNG file: read again with its password.
    bool needsFilePassword = false;

    // Appends a server to the group of that name, creating the group after
    // the others when it is new.
    void AddServer(const QString& groupName, MigratedServer server);
    void Skip(const QString& name, const QString& reason) { skipped.push_back({name, reason}); }
    void Note(const QString& note);
    // The file gives nothing: what was read so far is dropped.
    void Fail(MigrateProblem kind, const QString& message);
    // Takes over another file's groups, skips and notes (several .rdp files).
    void Merge(MigrateResult other);

    int ServerCount() const;
    int LackingCredentials() const;
    // Gives the entries without an account or a password the shared ones.
    void FillCredentials(const QString& account, const QString& password);
};

// How a problem of a whole file is told, without a full stop: as the reason
// a file among several is skipped, or (with one) as the result's error.
// Empty for the problems each reader tells in its own words (Broken,
// NotThisFormat and the file password).
QString MigrateProblemText(MigrateProblem problem);

// Builds a server's resolution fields: a fixed size keeps it (shrunk to fit
// with smart sizing, else at its size); without one the session follows
// the tab. Drives are redirected when asked.
void SetDisplay(MigratedServer& server, std::int32_t width, std::int32_t height, bool smartSizing,
                bool redirectDrives);

// Splits "host", "host:port", "[v6]:port" or a bare IPv6 address. The port
// stays as it is when none is given or it is not a number of 1–65535.
void SplitAddress(const QString& text, QString& host, std::int32_t& port);

// Group levels of other programs flattened into one group name.
QString FlattenGroupPath(const QStringList& levels);
