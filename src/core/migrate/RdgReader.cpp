#include "migrate/RdgReader.h"

#include "migrate/MigrateXml.h"

#include <QHash>
#include <QXmlStreamReader>

namespace {

// %1 is filled with the XML reader's line number where parsing stopped.
const QString kBroken = QStringLiteral("文件内容不完整或已损坏（第 %1 行），没有读到任何服务器。");

// The account a level of the file logs on with. The password is sealed to
// the Windows account that saved it: only whether there is one counts.
struct Credentials
{
    QString userName;
    QString domain;
    bool hasPassword = false;

    QString Account() const
    {
        if (!domain.isEmpty() && !userName.isEmpty() && !userName.contains(u'\\'))
            return domain + u'\\' + userName;
        return userName;
    }
};

// The text elements below a server, by "parent/name" and by "name" alone
// (older files keep the name beside the credentials, newer ones inside
// <properties>); the first of a key wins. Each element's "inherit"
// attribute is kept under "parent/name@", which also tells it is there.
QHash<QString, QString> ReadFields(QXmlStreamReader& xml)
{
    // The server element's own name, used as the parent of its direct children:
    // <server><displayName> gives the key "server/displayName".
    const QString root = xml.name().toString();
    QHash<QString, QString> fields;
    // Names of the open elements below the server, innermost last; it is empty once the reader is
    // back at the server's level.
    QStringList path;
    auto keyOf = [&] {
        const QString& parent = path.size() > 1 ? path[path.size() - 2] : root;
        return parent + u'/' + path.last();
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            path << xml.name().toString();
            // The "@" entry is written at every start tag, even for an element without text, so it
            // records presence; a missing inherit attribute stores an empty string.
            const QString key = keyOf() + u'@';
            if (!fields.contains(key))
                fields.insert(key, xml.attributes().value(QLatin1StringView("inherit")).toString());
        } else if (token == QXmlStreamReader::Characters && !xml.isWhitespace() && !path.isEmpty()) {
            const QString text = xml.text().toString().trimmed();
            const QString key = keyOf();
            if (!fields.contains(key))
                fields.insert(key, text);
            // The bare name is kept too, so a caller finds e.g. displayName wherever it sits; the
            // first occurrence anywhere below the server wins.
            if (!fields.contains(path.last()))
                fields.insert(path.last(), text);
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.isEmpty())
                break; // the server's own end
            path.removeLast();
        }
    }
    return fields;
}

class RdgWalker
{
public:
    explicit RdgWalker(MigrateResult& result) : m_result(result) {}

    // Reads a <file> or <group> element's content; `levels` are the groups
    // above (given back as they came), `above` their credentials.
    void ReadContainer(QXmlStreamReader& xml, QStringList& levels, const Credentials& above, bool isFile)
    {
        QString name;
        bool named = false;
        // Starts as the parent's credentials. A <logonCredentials> child replaces them only for
        // the children read after it, so a group or server placed before that element gets the
        // parent's credentials.
        Credentials own = above;
        while (xml.readNextStartElement()) {
            const QStringView kind = xml.name();
            if (kind == u"properties") {
                name = PropertyName(xml);
                // Only a group's first <properties> adds a level. The file's own name never
                // becomes a level; it only names the group of servers directly under the file.
                if (!isFile && !named) {
                    levels << name;
                    named = true;
                }
            } else if (kind == u"logonCredentials") {
                own = ReadCredentials(xml, above);
            } else if (kind == u"credentialsProfiles") {
                ReadProfiles(xml);
            } else if (kind == u"group") {
                ReadContainer(xml, levels, own, false);
            } else if (kind == u"server") {
                // A server with no group above goes to the file's name, or to "RDCMan" when the
                // file has none.
                ReadServer(xml,
                           levels.isEmpty() ? (name.isEmpty() ? QStringLiteral("RDCMan") : name)
                                            : FlattenGroupPath(levels),
                           own);
            } else if (kind == u"smartGroup") {
                m_result.Skip(SmartGroupName(xml),
                              QStringLiteral("智能分组按条件列出服务器，本身不是服务器，未导入"));
            } else {
                xml.skipCurrentElement();
            }
        }
        // Pops this group's name so `levels` is back as the caller passed it.
        if (named)
            levels.removeLast();
    }

private:
    static QString PropertyName(QXmlStreamReader& xml)
    {
        QString name;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"name")
                name = xml.readElementText().trimmed();
            else
                xml.skipCurrentElement();
        }
        return name;
    }

    static QString SmartGroupName(QXmlStreamReader& xml)
    {
        const QHash<QString, QString> fields = ReadFields(xml);
        return fields.value(QStringLiteral("properties/name"));
    }

    // <logonCredentials> or <credentialsProfile>: user name, domain,
    // password and the profile it names.
    static Credentials ReadOwnCredentials(QXmlStreamReader& xml, QString& profile)
    {
        Credentials own;
        while (xml.readNextStartElement()) {
            const QStringView field = xml.name();
            if (field == u"userName")
                own.userName = xml.readElementText().trimmed();
            else if (field == u"domain")
                own.domain = xml.readElementText().trimmed();
            else if (field == u"password")
                own.hasPassword = !xml.readElementText().trimmed().isEmpty();
            else if (field == u"profileName")
                profile = xml.readElementText().trimmed();
            else
                xml.skipCurrentElement();
        }
        return own;
    }

    // A level's credentials: its own, the parent's when it says so, or a
    // profile of the file it names instead of a user name.
    Credentials ReadCredentials(QXmlStreamReader& xml, const Credentials& above)
    {
        // The content is still read after the attribute is taken, so the reader ends past the
        // element; with FromParent that content is thrown away.
        const bool fromParent = xml.attributes().value(QLatin1StringView("inherit")) == u"FromParent";
        QString profile;
        const Credentials own = ReadOwnCredentials(xml, profile);
        if (fromParent)
            return above;
        return Resolve(own, profile);
    }

    Credentials Resolve(const Credentials& own, const QString& profile) const
    {
        // A profile stands in only when no user name is given and a profile of that name has
        // already been read; otherwise the level's own fields are used, even if they are empty.
        if (own.userName.isEmpty() && m_profiles.contains(profile))
            return m_profiles.value(profile);
        return own;
    }

    void ReadProfiles(QXmlStreamReader& xml)
    {
        while (xml.readNextStartElement()) {
            if (xml.name() != u"credentialsProfile") {
                xml.skipCurrentElement();
                continue;
            }
            QString profile;
            const Credentials credentials = ReadOwnCredentials(xml, profile);
            // Unnamed profiles are dropped and the first profile of a name wins. The map lives for
            // the whole file, so a profile is known only to levels read after it.
            if (!profile.isEmpty() && !m_profiles.contains(profile))
                m_profiles.insert(profile, credentials);
        }
    }

    void ReadServer(QXmlStreamReader& xml, const QString& group, const Credentials& above)
    {
        const QHash<QString, QString> fields = ReadFields(xml);
        // The host comes from <properties><name>, or else from a <name> directly under <server>,
        // as in older files.
        const QString host =
            fields.value(QStringLiteral("properties/name"), fields.value(QStringLiteral("server/name")));
        MigratedServer server;
        server.name = fields.value(QStringLiteral("displayName"));
        if (server.name.isEmpty())
            server.name = host;
        // The port is set before SplitAddress sees the host. A missing, unparsable or out-of-range
        // value leaves server.port as MigratedServer starts it.
        const int port = fields.value(QStringLiteral("connectionSettings/port")).toInt();
        if (port >= 1 && port <= 65535)
            server.port = port;
        SplitAddress(host, server.address, server.port);
        if (server.address.isEmpty()) {
            m_result.Skip(server.name.isEmpty() ? QStringLiteral("（无名称）") : server.name,
                          QStringLiteral("缺少服务器地址"));
            return;
        }
        const Credentials credentials = ServerCredentials(fields, above);
        server.account = credentials.Account();
        if (credentials.hasPassword)
            m_result.Note(QStringLiteral("RDCMan 的密码只能由保存它的 Windows 帐户解开，没有导入。"));
        // "1024 x 768"; a session the size of the client area follows the tab.
        int width = 0;
        int height = 0;
        const QString size = fields.value(QStringLiteral("remoteDesktop/size"));
        // For example, "1024 x 768" splits at 'x' into "1024 " and " 768", which are trimmed to
        // 1024 and 768. When sameSizeAsClientArea is True, in any letter case, both stay 0.
        if (fields.value(QStringLiteral("remoteDesktop/sameSizeAsClientArea"))
                    .compare(u"True", Qt::CaseInsensitive) != 0 &&
            size.contains(u'x')) {
            width = size.section(u'x', 0, 0).trimmed().toInt();
            height = size.section(u'x', 1, 1).trimmed().toInt();
        }
        SetDisplay(server, width, height, false, false);
        m_result.AddServer(group, std::move(server));
    }

    // A server without <logonCredentials>, or with one that says so, logs on
    // as its group does.
    Credentials ServerCredentials(const QHash<QString, QString>& fields, const Credentials& above) const
    {
        // ReadFields stores this key whenever a <logonCredentials> opens directly under <server>,
        // so its presence shows the server has its own element.
        const QString presence = QStringLiteral("server/logonCredentials@");
        if (!fields.contains(presence) || fields.value(presence) == u"FromParent")
            return above;
        Credentials own;
        // Looked up by "parent/name", so only fields directly inside <logonCredentials> count.
        own.userName = fields.value(QStringLiteral("logonCredentials/userName"));
        own.domain = fields.value(QStringLiteral("logonCredentials/domain"));
        own.hasPassword = !fields.value(QStringLiteral("logonCredentials/password")).isEmpty();
        return Resolve(own, fields.value(QStringLiteral("logonCredentials/profileName")));
    }

    MigrateResult& m_result;
    // The file's named credentials, by profile name.
    QHash<QString, Credentials> m_profiles;
};

} // namespace

MigrateResult RdgReader::ReadBytes(const QByteArray& bytes)
{
    MigrateResult result;
    result.format = MigrateFormat::Rdg;
    // On refusal, the result is returned as PassesMigrateXmlCheck left it.
    if (!PassesMigrateXmlCheck(bytes, kBroken, result))
        return result;
    QXmlStreamReader xml(bytes);
    // Any first element other than <RDCMan> is reported as another format, not as a broken file.
    if (!xml.readNextStartElement() || xml.name() != u"RDCMan") {
        result.Fail(MigrateProblem::NotThisFormat,
                    QStringLiteral("这不是远程桌面连接管理器（RDCMan）的 .rdg 文件。"));
        return result;
    }
    RdgWalker walker(result);
    while (xml.readNextStartElement()) {
        if (xml.name() == u"file") {
            QStringList levels;
            walker.ReadContainer(xml, levels, {}, true);
        } else {
            xml.skipCurrentElement();
        }
    }
    // A parse error ends the walk early. Servers already added stay in the result, and the failure
    // names the line where the reader stopped.
    if (xml.hasError())
        result.Fail(MigrateProblem::Broken, kBroken.arg(xml.lineNumber()));
    return result;
}
