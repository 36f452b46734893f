// The idle inhibitor against a stand-in ScreenSaver service on the test's own session bus
// (no system bus, so logind is absent), and with no bus at all.

#include "app/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <cstdlib>

namespace tavlo {
namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");

/// Answers Inhibit with a cookie and records every call.
class FakeScreenSaver final : public QDBusVirtualObject {
public:
    FakeScreenSaver()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-screensaver")))
    {
    }
    ~FakeScreenSaver() override
    {
        m_bus.unregisterService(Service);
        m_bus.unregisterObject(Path);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool start()
    {
        return m_bus.registerVirtualObject(Path, this) && m_bus.registerService(Service);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls << message.member() + QLatin1Char(' ') +
                     (message.arguments().isEmpty() ? QString()
                                                    : message.arguments().first().toString());
        if (message.member() == QStringLiteral("Inhibit")) {
            connection.send(message.createReply(QVariant::fromValue(uint(42))));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }

    QStringList calls;

private:
    QDBusConnection m_bus;
};

class SleepInhibitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No system bus: the logind inhibitor is not there, as on a desktop without it.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavlo-test-bus", 1);
    }
};

TEST_F(SleepInhibitorTest, HeldWhileOnThroughTheScreenSaver)
{
    FakeScreenSaver fake;
    ASSERT_TRUE(fake.start());
    SleepInhibitor inhibitor;
    inhibitor.setActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isHeld(); }, 5000));
    ASSERT_EQ(fake.calls.size(), 1);
    EXPECT_EQ(fake.calls.first(), QStringLiteral("Inhibit Tavlo"));

    inhibitor.setActive(true); // already held: nothing more
    inhibitor.setActive(false);
    EXPECT_FALSE(inhibitor.isHeld());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.calls.size() == 2; }, 5000));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("UnInhibit 42"));
}

TEST_F(SleepInhibitorTest, OffBeforeTheAnswerReleasesIt)
{
    FakeScreenSaver fake;
    ASSERT_TRUE(fake.start());
    SleepInhibitor inhibitor;
    inhibitor.setActive(true);
    inhibitor.setActive(false); // the call is still under way
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.calls.size() == 2; }, 5000));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("UnInhibit 42"));
    EXPECT_FALSE(inhibitor.isHeld());
}

TEST_F(SleepInhibitorTest, WithoutAnyServiceNothingFails)
{
    SleepInhibitor inhibitor; // nobody owns the ScreenSaver name on this bus
    inhibitor.setActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inhibitor.isPending(); }, 5000));
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.setActive(false);
    EXPECT_FALSE(inhibitor.isHeld());
}

} // namespace
} // namespace tavlo
