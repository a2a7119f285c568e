#!/usr/bin/env python3
"""Writes the migration test files. The mRemoteNG texts are sealed here with
Python's cryptography package, independently of the program's own code, so
the tests check the program against known answers. Fixed salts and nonces
keep the files stable; run again after changing this script."""
import base64
import hashlib
import os

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = os.path.dirname(os.path.abspath(__file__))


def write(rel, data):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


def seal(plain, password, salt, nonce, iterations=1000):
    key = hashlib.pbkdf2_hmac("sha1", password.encode("utf-8"), salt, iterations, dklen=32)
    body = AESGCM(key).encrypt(nonce, plain.encode("utf-8"), salt)  # cipher text | tag
    return base64.b64encode(salt + nonce + body).decode("ascii")


SALT = bytes(range(16))
NONCE = bytes(range(16, 32))


def crlf(text):
    return text.replace("\n", "\r\n")


# --- .rdp files -------------------------------------------------------------
write("rdp/机房甲/网关服务器.rdp", b"\xff\xfe" + crlf(
    "screen mode id:i:2\n"
    "desktopwidth:i:1600\n"
    "desktopheight:i:900\n"
    "smart sizing:i:1\n"
    "full address:s:10.1.2.3:33890\n"
    "username:s:运维\n"
    "domain:s:CORP\n"
    "drivestoredirect:s:*\n"
    "password 51:b:01000000D08C9DDF0115D1118C7A00C04FC297EB\n"
    "gatewayhostname:s:gw.example.com\n").encode("utf-16-le"))
write("rdp/机房甲/动态分辨率.rdp", (
    "full address:s:[fe80::1]:4489\n"
    "dynamic resolution:i:1\n"
    "desktopwidth:i:1024\n"
    "desktopheight:i:768\n").encode("utf-8"))
write("rdp/机房甲/缺地址.rdp", b"\xef\xbb\xbf" + "username:s:admin\ndesktopwidth:i:800\n".encode("utf-8"))
write("rdp/单机.rdp", b"\xef\xbb\xbf" + crlf(
    "full address:s:host.example\n"
    "server port:i:5000\n"
    "username:s:管理员\n").encode("utf-8"))
# Not an .rdp file at all: bytes that are no text in any encoding.
write("rdp/损坏.rdp", bytes([0x00, 0xff, 0x13, 0x80, 0xfe, 0x3a, 0x3a, 0x00]) * 64)

# --- Remmina profiles -------------------------------------------------------
write("remmina/web.remmina", (
    "[remmina]\n"
    "name=前端服务器\n"
    "protocol=RDP\n"
    "server=192.168.10.5:3390\n"
    "username=张三\n"
    "password=c2VjcmV0LWJ5LXJlbW1pbmE=\n"
    "group=华东/上海//一号机房\n"
    "resolution_mode=0\n"
    "resolution_width=1280\n"
    "resolution_height=720\n"
    "[other]\n"
    "name=不是这个\n").encode("utf-8"))
write("remmina/shell.remmina", "[remmina]\nname=跳板机\nprotocol=SSH\nserver=10.0.0.9\n".encode("utf-8"))
write("remmina/noname.remmina", "[remmina]\nprotocol=RDP\nserver=10.0.0.7\nresolution_mode=2\n"
      "resolution_width=1920\nresolution_height=1080\n".encode("utf-8"))
write("remmina/noserver.remmina", "[remmina]\nname=空地址\nprotocol=RDP\nusername=x\n".encode("utf-8"))
write("remmina/broken.remmina", "这不是配置文件\nname=孤立\n".encode("utf-8"))

# --- mRemoteNG --------------------------------------------------------------
protected_default = seal("ThisIsNotProtected", "mR3m", SALT, NONCE)
pw_db = seal("库密码!", "mR3m", bytes(range(100, 116)), bytes(range(200, 216)))
pw_parent = seal("父级密码", "mR3m", bytes(range(50, 66)), bytes(range(70, 86)))
nodes = (
    '<Node Name="生产环境" Type="Container" Username="ops" Password="%s">\n'
    '  <Node Name="数据库" Type="Container" InheritUsername="true" InheritPassword="true">\n'
    '    <Node Name="主库" Type="Connection" Protocol="RDP" Hostname="db1.corp" Port="13389"'
    ' Username="dba" Domain="CORP" Password="%s" Resolution="Res1366x768" RedirectDiskDrives="true"/>\n'
    '    <Node Name="从库" Type="Connection" Protocol="RDP" Hostname="db2.corp" Port="3389"'
    ' InheritUsername="true" InheritPassword="true" Resolution="FitToWindow"/>\n'
    '  </Node>\n'
    '  <Node Name="终端" Type="Connection" Protocol="SSH2" Hostname="10.0.0.22" Port="22"/>\n'
    '  <Node Name="无地址" Type="Connection" Protocol="RDP" Hostname="" Port="3389"/>\n'
    '</Node>\n'
    '<Node Name="散户" Type="Connection" Protocol="RDP" Hostname="10.9.9.9:65000" Username="" Password=""/>\n'
) % (pw_parent, pw_db)
write("mremoteng/confCons.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n'
    '<mrng:Connections xmlns:mrng="http://mremoteng.org" Name="Connections" Export="false"'
    ' EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="1000" FullFileEncryption="false"'
    ' Protected="%s" ConfVersion="2.6">\n%s</mrng:Connections>\n') % (protected_default, nodes))
write("mremoteng/custom.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n'
    '<Connections Name="Connections" EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="1000"'
    ' FullFileEncryption="false" Protected="%s" ConfVersion="2.6">\n'
    '<Node Name="自定义" Type="Connection" Protocol="RDP" Hostname="10.1.1.1" Username="u" Password="%s"/>\n'
    '</Connections>\n') % (seal("ThisIsProtected", "主密码", SALT, NONCE),
                           seal("p", "主密码", bytes(range(1, 17)), NONCE)))
full_password = "整个文件"
write("mremoteng/full.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n'
    '<Connections Name="Connections" EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="1000"'
    ' FullFileEncryption="true" Protected="%s" ConfVersion="2.6">%s</Connections>\n') % (
        seal("ThisIsProtected", full_password, SALT, NONCE),
        seal('<Node Name="加密的" Type="Container"><Node Name="机器" Type="Connection" Protocol="RDP"'
             ' Hostname="172.16.0.1" Port="3390" Username="root" Password="%s"/></Node>'
             % seal("内层", full_password, bytes(range(3, 19)), NONCE),
             full_password, bytes(range(9, 25)), bytes(range(40, 56)))))
# Before 2.6: no cipher mode named, passwords in an older scheme.
write("mremoteng/old.xml", '<?xml version="1.0" encoding="utf-8"?>\n'
      '<Connections Name="Connections" Protected="b2xkLXNjaGVtZS1ub3QtcmVhZA==" ConfVersion="2.5">\n'
      '<Node Name="老版本" Type="Connection" Protocol="RDP" Hostname="10.2.2.2" Username="old"'
      ' Password="b2xkLXNjaGVtZQ=="/>\n</Connections>\n')
# Cut off in the middle of a node.
write("mremoteng/broken.xml", ('<?xml version="1.0" encoding="utf-8"?>\n<Connections Name="Connections">\n'
                               '<Node Name="半截" Type="Container">\n<Node Name="x" Type="Conn').encode("utf-8"))

# A known answer for the cipher test: "密码123" under mR3m, salt 0..15, nonce 16..31.
write("mremoteng/vector.txt", (seal("密码123", "mR3m", SALT, NONCE) + "\n").encode("ascii"))

# --- RDCMan ---------------------------------------------------------------
write("rdg/servers.rdg", """<?xml version="1.0" encoding="utf-8"?>
<RDCMan programVersion="2.7" schemaVersion="3">
  <file>
    <credentialsProfiles />
    <properties><expanded>True</expanded><name>运维</name></properties>
    <server>
      <properties><name>10.8.0.1</name></properties>
    </server>
    <group>
      <properties><expanded>True</expanded><name>北京</name></properties>
      <group>
        <properties><expanded>False</expanded><name>亦庄</name></properties>
        <server>
          <properties><displayName>网站一号</displayName><name>web1.bj</name></properties>
          <logonCredentials inherit="None">
            <profileName scope="Local">Custom</profileName>
            <userName>admin</userName>
            <password>AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA</password>
            <domain>BJ</domain>
          </logonCredentials>
          <connectionSettings inherit="None"><connectToConsole>False</connectToConsole><port>3391</port></connectionSettings>
          <remoteDesktop inherit="None"><sameSizeAsClientArea>False</sameSizeAsClientArea><size>1280 x 1024</size></remoteDesktop>
        </server>
        <server>
          <properties><displayName>没有主机名</displayName></properties>
        </server>
      </group>
      <smartGroup>
        <properties><name>全部网站</name></properties>
        <ruleGroup operator="All"><rule><property>DisplayName</property><operator>Matches</operator><value>网站</value></rule></ruleGroup>
      </smartGroup>
    </group>
  </file>
  <connected /><favorites /><recentlyUsed />
</RDCMan>
""".encode("utf-8"))
write("rdg/old.rdg", """<?xml version="1.0" encoding="utf-8"?>
<RDCMan schemaVersion="1">
  <version>2.2</version>
  <file>
    <properties><name>旧文件</name></properties>
    <group>
      <properties><name>老机器</name></properties>
      <server><name>old1:3392</name><displayName>老一</displayName></server>
    </group>
  </file>
</RDCMan>
""".encode("utf-8"))
write("rdg/broken.rdg", "<?xml version=\"1.0\"?>\n<RDCMan><file><group><properties><name>断".encode("utf-8"))
write("rdg/other.rdg", "<?xml version=\"1.0\"?>\n<Settings><name>不是</name></Settings>\n".encode("utf-8"))
# Credentials set on the file and on groups, inherited by servers that say
# so or name none; a group that inherits its parent's; a named profile.
write("rdg/inherit.rdg", """<?xml version="1.0" encoding="utf-8"?>
<RDCMan programVersion="2.7" schemaVersion="3">
  <file>
    <credentialsProfiles>
      <credentialsProfile inherit="None">
        <profileName scope="Local">运维账号</profileName>
        <userName>opsuser</userName>
        <password>AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA</password>
        <domain>OPS</domain>
      </credentialsProfile>
    </credentialsProfiles>
    <properties><name>总部</name></properties>
    <logonCredentials inherit="None">
      <profileName scope="Local">Custom</profileName>
      <userName>rdadmin</userName>
      <password />
      <domain>HQ</domain>
    </logonCredentials>
    <server>
      <properties><name>hq1</name></properties>
      <logonCredentials inherit="FromParent" />
    </server>
    <server>
      <properties><name>hq2</name></properties>
    </server>
    <group>
      <properties><name>分行</name></properties>
      <logonCredentials inherit="None">
        <profileName scope="Local">Custom</profileName>
        <userName>branchops</userName>
        <password>AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA</password>
        <domain>BR</domain>
      </logonCredentials>
      <server>
        <properties><name>br1</name></properties>
        <logonCredentials inherit="FromParent" />
      </server>
      <group>
        <properties><name>网点</name></properties>
        <logonCredentials inherit="FromParent" />
        <server>
          <properties><name>br2</name></properties>
        </server>
        <server>
          <properties><name>br3</name></properties>
          <logonCredentials inherit="None">
            <profileName scope="File">运维账号</profileName>
          </logonCredentials>
        </server>
        <server>
          <properties><name>br4</name></properties>
          <logonCredentials inherit="None">
            <profileName scope="Local">Custom</profileName>
            <userName>own@corp.example</userName>
            <password />
            <domain />
          </logonCredentials>
        </server>
      </group>
    </group>
  </file>
</RDCMan>
""".encode("utf-8"))

# --- Hostile files ------------------------------------------------------------
# An external entity for a server's name, and a DTD no entity uses.
write("rdg/entity.rdg", """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE RDCMan [<!ENTITY xxe SYSTEM "file:///etc/hostname">]>
<RDCMan programVersion="2.7" schemaVersion="3">
  <file>
    <properties><name>外部</name></properties>
    <server><properties><displayName>&xxe;</displayName><name>10.6.6.6</name></properties></server>
  </file>
</RDCMan>
""".encode("utf-8"))
write("rdg/dtd.rdg", """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE RDCMan>
<RDCMan programVersion="2.7" schemaVersion="3">
  <file>
    <properties><name>带 DTD</name></properties>
    <server><properties><name>10.6.6.7</name></properties></server>
  </file>
</RDCMan>
""".encode("utf-8"))
# Entities that expand a billion times over.
lol = ['<!ENTITY l0 "lol">'] + ['<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10) for i in range(1, 10)]
write("mremoteng/bomb.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE Connections [\n%s\n]>\n'
    '<Connections Name="Connections" ConfVersion="2.6">\n'
    '<Node Name="&l9;" Type="Connection" Protocol="RDP" Hostname="10.7.7.7"/>\n'
    '</Connections>\n') % "\n".join(lol))
# A key count far past what any real file asks: a million iterations, the
# passwords under one salt so the fixture is quick to write.
costly_salt = bytes(range(60, 76))
write("mremoteng/costly.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n'
    '<Connections Name="Connections" EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="1000000"'
    ' FullFileEncryption="false" Protected="%s" ConfVersion="2.6">\n'
    '<Node Name="昂贵一" Type="Connection" Protocol="RDP" Hostname="10.3.3.1" Username="a" Password="%s"/>\n'
    '<Node Name="昂贵二" Type="Connection" Protocol="RDP" Hostname="10.3.3.2" Username="b" Password="%s"/>\n'
    '</Connections>\n') % (seal("ThisIsNotProtected", "mR3m", costly_salt, NONCE, 1000000),
                           seal("一号", "mR3m", costly_salt, bytes(range(1, 17)), 1000000),
                           seal("二号", "mR3m", costly_salt, bytes(range(2, 18)), 1000000)))
write("mremoteng/costly-full.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n'
    '<Connections Name="Connections" EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="1000000"'
    ' FullFileEncryption="true" Protected="%s" ConfVersion="2.6">%s</Connections>\n') % (
        seal("ThisIsNotProtected", "mR3m", costly_salt, NONCE, 1000000),
        seal('<Node Name="x" Type="Connection" Protocol="RDP" Hostname="10.3.3.3"/>', "mR3m", costly_salt,
             bytes(range(5, 21)), 1000000)))
