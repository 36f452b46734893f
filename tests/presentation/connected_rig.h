#pragma once

// A HandlerRig (or a LineRig) whose session is registered with a loopback peer as "tom", so
// a test reads the lines the handlers send. No receive loop: the test delivers the events
// itself.

#include "irc/irc_commands.h"
#include "presentation/handler_rig.h"
#include "support/loopback.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>

namespace tavlo::test {

template <class Rig> class ConnectedRigWith : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.nick = "tom";
        request.user = "tomuser";
        request.fullName = "Tom";
        // The peer is accepted after connect() returns: it never answers the CAP LS.
        rig.context.session().setCapAnswerTimeout(50);
        ASSERT_EQ(rig.context.session().connect(request), ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        ASSERT_EQ(peer->readLine(), QByteArray("NICK tom"));
        ASSERT_TRUE(peer->readLine().has_value()); // USER
    }

    void TearDown() override { rig.context.session().closeConnection(); }

    LoopbackServer server;
    Rig rig;
    std::unique_ptr<LoopbackPeer> peer;
};

class ConnectedRig : public ConnectedRigWith<HandlerRig> {};

} // namespace tavlo::test
