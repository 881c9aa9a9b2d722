// The real program sending the result mail from an unattended run, as a
// scheduler runs it: no display, a calling sequence, the logs beside it, the
// reason of a failed mail on standard error. The host is named "vm" and has
// no domain; its look-ups stay on loopback.
#include "LoopbackPeers.h"
#include "ProgramFolder.h"
#include "SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

class TestUnattendedMail : public QObject {
    Q_OBJECT
    QString m_unconfined; // why the host could not be set up

private slots:
    void initTestCase() { confineMailHost(&m_unconfined); }
    void init()
    {
        if (!m_unconfined.isEmpty())
            QSKIP(qPrintable(m_unconfined));
    }
    void cleanup() { setMailName({}); }
    void mailStep_data();
    void mailStep();
    void netrcSafety_data();
    void netrcSafety();
    void silentResolverDoesNotHoldTheRun();
};

void TestUnattendedMail::mailStep_data()
{
    QTest::addColumn<QStringList>("server"); // smtp_server.py's options; none: a port that refuses
    QTest::addColumn<QByteArray>("mailFrom"); // OSTREL_MAIL_FROM
    QTest::addColumn<QByteArray>("mailName"); // what /etc/mailname holds
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QStringList>("sender"); // the MAIL FROM lines the server saw
    QTest::addColumn<QString>("standardError"); // %1: the server's port
    const QStringList exim { "--exim" };
    QTest::newRow("server down") << QStringList() << QByteArray() << QByteArray() << "ops@test" << QStringList()
                                 << "mail: Connection refused (127.0.0.1:%1)\n";
    QTest::newRow("a recipient refused") << QStringList { "--reject-recipient", "nobody@test" } << QByteArray()
                                         << QByteArray() << "nobody@test,ops@test"
                                         << QStringList { "MAIL FROM:<ostrel@vm>" }
                                         << "mail: RCPT TO:<nobody@test> refused: 550 5.1.1 unknown user\n";
    // Stock exim takes a bare host name as the sender's domain, and refuses an address literal.
    QTest::newRow("stock exim, no mail name") << exim << QByteArray() << QByteArray() << "a@example.org,b@example.org"
                                              << QStringList { "MAIL FROM:<ostrel@vm>" } << "";
    QTest::newRow("stock exim, /etc/mailname")
        << exim << QByteArray() << QByteArray("mail.ostrel-test.example\n") << "a@example.org"
        << QStringList { "MAIL FROM:<ostrel@mail.ostrel-test.example>" } << "";
    QTest::newRow("stock exim, an address literal set")
        << exim << QByteArray("ostrel@[127.0.0.1]") << QByteArray() << "a@example.org"
        << QStringList { "MAIL FROM:<ostrel@[127.0.0.1]>" }
        << "mail: MAIL FROM:<ostrel@[127.0.0.1]> refused: 501 <ostrel@[127.0.0.1]>: domain literals not allowed "
           "(set OSTREL_MAIL_FROM)\n";
}

void TestUnattendedMail::mailStep()
{
    QFETCH(QStringList, server);
    QFETCH(QByteArray, mailFrom);
    QFETCH(QByteArray, mailName);
    QFETCH(QString, recipients);
    QFETCH(QStringList, sender);
    QFETCH(QString, standardError);
    QVERIFY(setMailName(mailName));
    const LoopbackPort device = LoopbackPort::open(), down = LoopbackPort::refused();
    std::optional<SmtpServer> smtp;
    if (!server.isEmpty())
        QVERIFY2(smtp.emplace(server).isRunning(), qPrintable(smtp->failure()));
    const quint16 port = smtp ? smtp->port() : down.port();
    QProcessEnvironment environment = ProgramFolder::headless();
    if (!mailFrom.isEmpty())
        environment.insert(QStringLiteral("OSTREL_MAIL_FROM"), QString::fromLatin1(mailFrom));
    ProgramFolder program;
    const auto run = program.run(
        { QStringLiteral("127.0.0.1,%1,5,PASS,,,127.0.0.1:%2,%3").arg(device.port()).arg(port).arg(recipients) }, 60000,
        environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(run.standardError), standardError.replace("%1", QString::number(port)));
    QCOMPARE(program.logMessages(QStringLiteral("error.log")),
        standardError.isEmpty() ? std::nullopt : std::optional(QStringList { "Error sending SMTP email." }));

    QStringList seen = smtp ? smtp->lines().filter(QRegularExpression("^MAIL FROM:")) : QStringList();
    for (const auto &message : smtp ? smtp->messages() : QList<SmtpServer::Message>()) {
        QCOMPARE(message.parseError, QString());
        QCOMPARE(
            message.body.trimmed(), QStringLiteral("Port %1 on device 127.0.0.1 is available.").arg(device.port()));
        seen << "MAIL FROM:<" + message.mailFrom + ">";
    }
    QCOMPARE(seen, sender);
}

// A .netrc that others can read, that is not the user's or is no plain file
// gives no password: the server that wants a login refuses the sender.
void TestUnattendedMail::netrcSafety_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("readable by others") << "0644"
                                        << "mail: ~/.netrc is readable by others (chmod 600)\n";
    QTest::newRow("someone else's") << "nobody"
                                    << "mail: ~/.netrc is not owned by you\n";
    QTest::newRow("a FIFO that nobody writes") << "fifo"
                                               << "";
}

void TestUnattendedMail::netrcSafety()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    const LoopbackPort device = LoopbackPort::open();
    SmtpServer smtp({ "--tls", "implicit", "--login", "alerts:s3cret" });
    QVERIFY2(smtp.isRunning(), qPrintable(smtp.failure()));
    QTemporaryDir home;
    const QByteArray netrc = QFile::encodeName(home.filePath(".netrc"));
    QFile file(home.filePath(".netrc"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(netrc.constData(), 0600), 0);
    else
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("machine 127.0.0.1 login alerts password s3cret\n") > 0);
    file.close();
    QCOMPARE(::chmod(netrc.constData(), kind == QLatin1String("0644") ? 0644 : 0600), 0);
    if (kind == QLatin1String("nobody"))
        QCOMPARE(::chown(netrc.constData(), 65534, 65534), 0);
    QProcessEnvironment environment = ProgramFolder::headless();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("SSL_CERT_FILE"), smtp.caFile());
    ProgramFolder program;
    const auto run = program.run(
        { QStringLiteral("127.0.0.1,%1,5,PASS,,,smtps://127.0.0.1:%2,ops@test").arg(device.port()).arg(smtp.port()) },
        20000, environment);
    QVERIFY(run.finished);
    QCOMPARE(QString::fromLocal8Bit(run.standardError),
        warning + "mail: MAIL FROM:<ostrel@vm> refused: 530 5.7.0 Authentication required (set OSTREL_MAIL_FROM)\n");
}

// A mail server whose name the resolver never answers: the run ends once the
// mail step gives up (100 ms with the bounds scaled), not when the look-up would.
void TestUnattendedMail::silentResolverDoesNotHoldTheRun()
{
    const LoopbackPort device = LoopbackPort::open(), down = LoopbackPort::refused();
    ProgramFolder program;
    QProcessEnvironment environment = ProgramFolder::headless();
    environment.insert(QStringLiteral("OSTREL_TEST_MAIL_TIME_SCALE"), QStringLiteral("100"));
    const auto timed = [&](const QString &mailServer) {
        const auto run
            = program.run({ QStringLiteral("127.0.0.1,%1,5,PASS,,,%2,ops@test").arg(device.port()).arg(mailServer) },
                30000, environment);
        return run.finished && run.exitCode == 0 ? run.elapsedMs : -1;
    };
    // A server that refuses at once gives the start-up costs.
    const qint64 baseline = timed(QStringLiteral("127.0.0.1:%1").arg(down.port()));
    const qint64 elapsed = timed(QStringLiteral("mail.ostrel-test.example"));
    QVERIFY(baseline >= 0 && elapsed >= 0);
    QVERIFY2(
        elapsed < baseline + 100 + 300, qPrintable(QStringLiteral("%1 ms, baseline %2 ms").arg(elapsed).arg(baseline)));
    QCOMPARE(program.logMessages(QStringLiteral("error.log")), QStringList { "Error sending SMTP email." });
}

QTEST_GUILESS_MAIN(TestUnattendedMail)
#include "tst_unattendedmail.moc"
