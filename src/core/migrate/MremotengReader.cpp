/*
 * Reads mRemoteNG's confCons.xml into a MigrateResult. ReadBytes checks the XML and takes the
 * root's derivation count and cipher mode. It then settles which password opens stored passwords
 * by testing the root's Protected text with the default password and then the given one. A fully
 * encrypted file is opened first and its body wrapped in a new root. NodeWalker then recurses
 * through Node elements, carrying container names and inherited credentials downward, and adds
 * each RDP connection or records it as skipped; one KeyCache and its budget serve the whole read.
 */
#include "migrate/MremotengReader.h"

#include "migrate/MigrateXml.h"

#include <QXmlStreamReader>

#include <optional>

namespace {

const QString kBroken = QStringLiteral("文件内容不完整或已损坏（第 %1 行），没有读到任何连接。");

QString TooCostly(int iterations)
{
    // Gives only the opening of a sentence; each caller appends its own ending.
    return QStringLiteral("该文件要求的密钥计算次数（%1 次）过大，为免长时间无响应，").arg(iterations);
}

// The credentials a connection inherits from the container above it.
struct Inherited
{
    QString account;
    QString password;
    QString domain;
};

class NodeWalker
{
public:
    // `lockedNote` tells why passwords stay empty when there is no password.
    NodeWalker(MigrateResult& result, std::optional<QString> password, int iterations, QString lockedNote,
               mremoteng::KeyCache& keys)
        : m_result(result), m_password(std::move(password)), m_iterations(iterations),
          m_lockedNote(std::move(lockedNote)), m_keys(keys)
    {}

    // Reads the <Node> elements below the current element, up to its end;
    // `levels` are the containers above, given back as they came.
    void ReadChildren(QXmlStreamReader& xml, QStringList& levels, const Inherited& above)
    {
        while (xml.readNextStartElement()) {
            if (xml.name() != u"Node") {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attrs = xml.attributes();
            const QString name = attrs.value(QLatin1StringView("Name")).toString();
            const Inherited own = Credentials(attrs, above);
            if (attrs.value(QLatin1StringView("Type")) == u"Container") {
                levels << name;
                // A container's own credentials become what its children inherit. Its name is
                // pushed for the nested call and popped after it, so levels always matches the
                // path of containers above the current node.
                ReadChildren(xml, levels, own);
                levels.removeLast();
                continue;
            }
            AddConnection(attrs, name, FlattenGroupPath(levels), own);
            // A connection holds no nodes; whatever is inside is not ours.
            xml.skipCurrentElement();
        }
    }

private:
    Inherited Credentials(const QXmlStreamAttributes& attrs, const Inherited& above)
    {
        // A field is inherited only when its Inherit attribute is exactly true; otherwise the
        // node's own value is taken, which is empty when absent.
        auto take = [&](QStringView field, const QString& inherited) {
            if (attrs.value(QStringLiteral("Inherit") + field.toString()) == u"true")
                return inherited;
            return attrs.value(field.toString()).toString();
        };
        Inherited own;
        own.account = take(u"Username", above.account);
        own.domain = take(u"Domain", above.domain);
        // The password is inherited as the parent already revealed it. A container's stored
        // password is therefore decrypted on reaching the container, whether or not any child
        // inherits it.
        if (attrs.value(QLatin1StringView("InheritPassword")) == u"true")
            own.password = above.password;
        else
            own.password = Reveal(attrs.value(QLatin1StringView("Password")));
        return own;
    }

    QString Reveal(QStringView stored)
    {
        if (stored.isEmpty())
            return {};
        // Without a usable password nothing is decrypted, and the reason chosen in ReadBytes is
        // noted instead.
        if (!m_password) {
            m_result.Note(m_lockedNote);
            return {};
        }
        const auto plain = mremoteng::Decrypt(stored.toLatin1(), *m_password, m_iterations, m_keys);
        if (!plain) {
            // The cache tells the failures apart: a spent budget gets a note about the remaining
            // passwords, and any other failure a note about a password that would not open.
            m_result.Note(m_keys.Exhausted()
                              ? QStringLiteral("文件中的密码太多，解开它们耗时过长，其余的密码没有导入。")
                              : QStringLiteral("有的密码无法解开，没有导入。"));
            return {};
        }
        return QString::fromUtf8(*plain);
    }

    void AddConnection(const QXmlStreamAttributes& attrs, const QString& name, QString group,
                       const Inherited& credentials)
    {
        const QString protocol = attrs.value(QLatin1StringView("Protocol")).toString();
        // Protocol is compared ignoring case. Any other protocol, or none, is skipped, and the
        // reason names it or gives a placeholder.
        if (protocol.compare(u"RDP", Qt::CaseInsensitive) != 0) {
            m_result.Skip(name, QStringLiteral("%1 连接不是远程桌面，未导入")
                                    .arg(protocol.isEmpty() ? QStringLiteral("未知") : protocol));
            return;
        }
        MigratedServer server;
        server.name = name;
        bool ok = false;
        const int port = attrs.value(QLatin1StringView("Port")).toInt(&ok);
        // The Port attribute is kept only as a number of 1 to 65535. A port written in Hostname
        // then overrides it.
        if (ok && port >= 1 && port <= 65535)
            server.port = port;
        SplitAddress(attrs.value(QLatin1StringView("Hostname")).toString(), server.address, server.port);
        if (server.address.isEmpty()) {
            m_result.Skip(name, QStringLiteral("缺少服务器地址"));
            return;
        }
        server.account = credentials.account;
        // The domain is prefixed only to a non-empty account without a backslash: domain CORP and
        // account alice give CORP\alice, while an account already holding a backslash stays as it
        // is.
        if (!credentials.domain.isEmpty() && !server.account.isEmpty() && !server.account.contains(u'\\'))
            server.account = credentials.domain + u'\\' + server.account;
        server.password = credentials.password;
        // "Res1280x800" is a fixed size; fit-to-window, full screen and smart
        // size all follow the window here.
        const QStringView resolution = attrs.value(QLatin1StringView("Resolution"));
        int width = 0;
        int height = 0;
        // For Res1280x800 the rest is 1280x800 and the x sits at index 4, giving width 1280 and
        // height 800. Any other value, or a number that does not parse, leaves 0, and the session
        // follows the tab.
        if (resolution.startsWith(u"Res")) {
            const QStringView size = resolution.sliced(3);
            const qsizetype x = size.indexOf(u'x');
            if (x > 0) {
                width = size.left(x).toInt();
                height = size.sliced(x + 1).toInt();
            }
        }
        SetDisplay(server, width, height, false,
                   attrs.value(QLatin1StringView("RedirectDiskDrives")) == u"true");
        // Connections outside every container land in the reader's top-level group.
        if (group.isEmpty())
            group = MremotengReader::TopLevelGroup();
        m_result.AddServer(group, std::move(server));
    }

    MigrateResult& m_result;
    std::optional<QString> m_password;
    int m_iterations;
    QString m_lockedNote;
    mremoteng::KeyCache& m_keys;
};

// Reads the nodes of `xml`, whose current element holds them; the result
// fails when the XML breaks off.
void ReadNodes(QXmlStreamReader& xml, NodeWalker& walker, MigrateResult& result)
{
    QStringList levels;
    walker.ReadChildren(xml, levels, {});
    // A break anywhere fails the whole result and drops the connections already read.
    if (xml.hasError())
        result.Fail(MigrateProblem::Broken, kBroken.arg(xml.lineNumber()));
}

} // namespace

QString MremotengReader::TopLevelGroup()
{
    return QStringLiteral("mRemoteNG");
}

MigrateResult MremotengReader::ReadBytes(const QByteArray& bytes, const QString& filePassword)
{
    mremoteng::KeyCache keys;
    return ReadBytes(bytes, filePassword, keys);
}

MigrateResult MremotengReader::ReadBytes(const QByteArray& bytes, const QString& filePassword,
                                         mremoteng::KeyCache& keys)
{
    MigrateResult result;
    result.format = MigrateFormat::Mremoteng;
    if (!PassesMigrateXmlCheck(bytes, kBroken, result))
        return result;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"Connections") {
        result.Fail(MigrateProblem::NotThisFormat,
                    QStringLiteral("这不是 mRemoteNG 的连接文件（confCons.xml）。"));
        return result;
    }
    const QXmlStreamAttributes attrs = xml.attributes();
    // A missing count means the default 1,000. One that does not parse becomes 0 and is then out
    // of range.
    int iterations = mremoteng::kDefaultIterations;
    if (attrs.hasAttribute(QLatin1StringView("KdfIterations")))
        iterations = attrs.value(QLatin1StringView("KdfIterations")).toInt();
    const bool countTaken = iterations >= 1 && iterations <= mremoteng::kMaxIterations;
    // Files before 2.6 name no cipher mode and use an older scheme.
    const QStringView mode = attrs.value(QLatin1StringView("BlockCipherMode"));
    // Any ConfVersion below 2.6 marks the old scheme, and a file without the attribute counts as
    // new. GCM is assumed when the mode is absent or exactly GCM.
    const bool oldFile = attrs.hasAttribute(QLatin1StringView("ConfVersion")) &&
                         attrs.value(QLatin1StringView("ConfVersion")).toDouble() < 2.6;
    const bool gcm = !oldFile && (mode.isEmpty() || mode == u"GCM");

    // The root's "Protected" text decrypts with the password in use: when
    // the default opens it, so does it open every stored password.
    std::optional<QString> password;
    const QString protectedText = attrs.value(QLatin1StringView("Protected")).toString();
    const QString defaultPassword = QString::fromLatin1(mremoteng::kDefaultPassword);
    const bool readable = gcm && countTaken;
    // An empty Protected text counts as the default password being in use. Otherwise the default
    // is tried first, then a given file password, each try spending from the same cache. When
    // neither opens it, password stays unset and stored passwords come out empty with the locked
    // note.
    if (readable && (protectedText.isEmpty() ||
                     mremoteng::Decrypt(protectedText.toLatin1(), defaultPassword, iterations, keys)))
        password = defaultPassword;
    else if (readable && !filePassword.isEmpty() &&
             mremoteng::Decrypt(protectedText.toLatin1(), filePassword, iterations, keys))
        password = filePassword;
    // The note gives the most specific reason: the old scheme first, then a count out of range,
    // else a custom master password.
    QString lockedNote = QStringLiteral("该文件的密码用自定义的主密码加密，密码没有导入。");
    if (!gcm)
        lockedNote = QStringLiteral("该文件用旧版 mRemoteNG 的方式加密，密码没有导入。");
    else if (!countTaken)
        lockedNote = TooCostly(iterations) + QStringLiteral("密码没有导入。");

    if (attrs.value(QLatin1StringView("FullFileEncryption")) == u"true") {
        const QString sealed = xml.readElementText();
        if (xml.hasError()) {
            result.Fail(MigrateProblem::Broken, kBroken.arg(xml.lineNumber()));
            return result;
        }
        // A count out of range is told as too costly rather than as a wrong password, since no key
        // would be derived for it.
        if (gcm && !countTaken) {
            result.Fail(MigrateProblem::KdfTooCostly, TooCostly(iterations) + QStringLiteral("无法打开。"));
            return result;
        }
        const QString key = filePassword.isEmpty() ? defaultPassword : filePassword;
        const auto body = gcm ? mremoteng::Decrypt(sealed.toLatin1(), key, iterations, keys) : std::nullopt;
        // Any failure asks for a password, including a file not in GCM mode; whether one was given
        // decides which problem is set.
        if (!body) {
            result.needsFilePassword = true;
            if (filePassword.isEmpty())
                result.Fail(MigrateProblem::NeedsFilePassword,
                            QStringLiteral("该文件已整体加密，请输入它的密码。"));
            else
                result.Fail(MigrateProblem::WrongFilePassword,
                            QStringLiteral("密码不正确，无法打开该文件。"));
            return result;
        }
        // The same password protects the passwords inside, and what it
        // opens is held to the same rules as the file.
        password = key;
        // The decrypted body holds only the nodes. It is wrapped in a Connections root so it is
        // checked and walked like an unencrypted file, and the inner reader steps onto that root
        // first.
        const QByteArray document =
            QByteArrayLiteral("<Connections>") + *body + QByteArrayLiteral("</Connections>");
        if (!PassesMigrateXmlCheck(document, kBroken, result))
            return result;
        QXmlStreamReader inner(document);
        inner.readNextStartElement();
        NodeWalker walker(result, password, iterations, lockedNote, keys);
        ReadNodes(inner, walker, result);
        return result;
    }
    NodeWalker walker(result, password, iterations, lockedNote, keys);
    ReadNodes(xml, walker, result);
    return result;
}
