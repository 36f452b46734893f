// A first start of the whole client in this process against a real ngircd on 127.0.0.1 over
// TLS (a throwaway CA this process trusts): the sheet's own-server choice with TLS left on,
// a nickname and two channels; Connect reaches the server, joins both channels and keeps the
// choice for the next start. Only this loopback server is ever pressed Connect for.

#include "app/app.h"
#include "app/main_window.h"
#include "dialogs/first_start_sheet.h"
#include "platform/app_paths.h"
#include "support/ngircd_server.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"
#include "support/tls_certs.h"
#include "tabs/tab_list.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace tavlo {
namespace {

constexpr int WaitMs = 15000;

TEST(ClientFirstStart, TheSheetsOwnServerOverTlsConnectsAndJoins)
{
    const QString folder = test::makeTempDir(QStringLiteral("first"));
    test::TestCertificateAuthority ca(folder, QStringLiteral("Tavlo First Start Test CA"));
    ASSERT_TRUE(ca.isValid());
    const test::CertificateFiles cert =
        ca.issue(QStringLiteral("server"), {QStringLiteral("127.0.0.1")});
    test::NgircdOptions options;
    options.tlsCertFile = cert.certFile;
    options.tlsKeyFile = cert.keyFile;
    test::NgircdServer server(options);
    ASSERT_TRUE(server.isRunning()) << server.log();
    setenv("SSL_CERT_FILE", ca.caFile().toLocal8Bit().constData(), 1);

    const QString trace = folder + QStringLiteral("/trace.txt");
    {
        App app(AppOptions{trace});
        ASSERT_TRUE(app.start());
        FirstStartSheet* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = app.window()->findChild<FirstStartSheet*>()) != nullptr; },
            WaitMs));
        sheet->networkBox()->setCurrentIndex(sheet->networkBox()->count() - 1);
        QTest::keyClicks(sheet->hostEdit(), QStringLiteral("127.0.0.1"));
        QTest::keyClicks(sheet->portEdit(), QString::number(server.tlsPort()));
        sheet->nickEdit()->selectAll();
        QTest::keyClicks(sheet->nickEdit(), QStringLiteral("firsty"));
        QTest::keyClicks(sheet->channelsEdit(), QStringLiteral("first #second"));
        ASSERT_TRUE(sheet->tlsBox()->isChecked()) << "TLS is on unless turned off";
        QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);

        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return app.tabs().findTab(QStringLiteral("#first")) >= 0 &&
                       app.tabs().findTab(QStringLiteral("#second")) >= 0;
            },
            WaitMs));
        EXPECT_TRUE(app.connection().connected);
        EXPECT_EQ(app.session().ownNick(), QByteArray("firsty"));
    }
    unsetenv("SSL_CERT_FILE");

    // Kept for the next start, which asks nothing.
    const QSettings stored(paths::settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("aserv")).toInt(), CustomServerEntry);
    EXPECT_EQ(stored.value(QStringLiteral("Server4")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored.value(QStringLiteral("Port4")).toInt(), server.tlsPort());
    EXPECT_EQ(stored.value(QStringLiteral("SSL4")).toInt(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("Nick")).toString(), QStringLiteral("firsty"));
    EXPECT_EQ(stored.value(QStringLiteral("Server0")).toString(),
              QStringLiteral("irc.libera.chat"));
    App again(AppOptions{});
    ASSERT_TRUE(again.start());
    QTest::qWait(100);
    EXPECT_EQ(again.window()->findChild<FirstStartSheet*>(), nullptr);
}

} // namespace
} // namespace tavlo
