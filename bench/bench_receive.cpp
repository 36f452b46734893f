// Receive throughput: 1 000 000 typical server lines streamed over loopback, once into the
// session's receive loop and line splitter (a line handler that only counts) and once into
// a plain recv-and-count loop with the same 1024-byte buffer. Prints both and their ratio.

#include "irc/irc_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Both loops get the same LineCount lines and must each count exactly that many, or the run fails.
// The rounds guard against noise: only the fastest of them is reported for each side.
constexpr int LineCount = 1000000;
constexpr int Rounds = 3;

/// A realistic mix: channel talk dominates, with joins, parts, quits, numerics and pings.
QByteArray makeStream()
{
    // Each sample holds exactly one newline, at its end, so counting newlines counts lines. The
    // literals are split after \x03 and \x02 because a hex escape swallows every hex digit behind
    // it: "\x0304" would be read as one escape, and so would "\x02b".
    const char* const samples[] = {
        ":alice!~alice@host-10-0-0-1.example.net PRIVMSG #linux :has anyone tried the new "
        "kernel yet?\r\n",
        ":bob!bob@users.example.org PRIVMSG #linux :\x03"
        "04red\x03 and \x02"
        "bold\x02 text here\r\n",
        ":carol!~c@192.0.2.7 JOIN :#linux\r\n",
        ":dave!d@203.0.113.9 PART #linux :see you\r\n",
        ":erin!~erin@example.com QUIT :Ping timeout: 240 seconds\r\n",
        ":irc.example.net 372 tester :- Welcome to the example network, be nice\r\n",
        ":frank!f@h.example NOTICE tester :you have been idle a while\r\n",
        "PING :irc.example.net\r\n",
        ":gina!g@g.example PRIVMSG #linux :ok\r\n",
        ":hank!h@h.example NICK :hank_away\r\n",
    };
    QByteArray stream;
    stream.reserve(LineCount * 70);
    for (int i = 0; i < LineCount; ++i) {
        // The ten samples take turns, so each appears 100 000 times in the stream.
        stream += samples[i % std::size(samples)];
    }
    return stream;
}

class CountingHandler : public tavlo::LineHandler {
public:
    void handleLine(char*, std::size_t) override { ++lines; }
    long long lines = 0;
};

/// Listens on 127.0.0.1, accepts one client, sends `stream`, closes.
class StreamServer {
public:
    explicit StreamServer(const QByteArray& stream) : stream_(stream)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is already listening, so a client may connect as soon as
        // the constructor returns, even before accept runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamServer()
    {
        // serve() ends only after the client has closed its side, so a client must hang up before
        // the server is destroyed or this join keeps waiting. The listening socket is closed
        // afterwards because the thread accepts on it.
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve()
    {
        const int client = ::accept(fd_, nullptr, nullptr);
        const char* data = stream_.constData();
        std::size_t left = static_cast<std::size_t>(stream_.size());
        while (left > 0) {
            // One call offers at most 64 KiB and may take less, so the position moves by what was
            // really sent. MSG_NOSIGNAL turns a client that has gone into an error return, where
            // SIGPIPE would end the whole benchmark.
            const ssize_t n =
                ::send(client, data, std::min<std::size_t>(left, 65536), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        // Let the client read to the end before the socket goes.
        char sink[4096];
        // Whatever the client sent is read and dropped until it closes. Closing with unread input
        // can reset the connection and lose stream data still on its way.
        while (::recv(client, sink, sizeof sink, 0) > 0) {
        }
        ::close(client);
    }

    // Held by reference, so the stream must outlive the server.
    const QByteArray& stream_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct Result {
    double seconds = 0;
    long long lines = 0;
};

Result runSession(const QByteArray& stream)
{
    StreamServer server(stream);
    tavlo::TrafficCounters counters;
    tavlo::IrcSession session(counters);
    CountingHandler handler;
    session.setLineHandler(&handler);
    tavlo::ConnectRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.nick = "tester";
    request.user = "tester";
    request.fullName = "Bench";
    // The server is already listening here, so its setup is not timed, but connecting is, as in
    // runPlain.
    const auto start = std::chrono::steady_clock::now();
    if (session.connect(request) != tavlo::ConnectResult::Connected) {
        std::fprintf(stderr, "connect failed\n");
        return {};
    }
    session.runReceiveLoop();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), handler.lines};
}

Result runPlain(const QByteArray& stream)
{
    StreamServer server(stream);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "connect failed\n");
        ::close(fd);
        return {};
    }
    char buffer[tavlo::IrcSession::ReceiveBufferSize];
    long long lines = 0;
    for (;;) {
        // Reads one byte less than the buffer holds. A line cut in two by a read is still counted
        // once, since only its newline counts.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
        if (n <= 0) {
            break;
        }
        const char* p = buffer;
        const char* end = buffer + n;
        // For "ab\ncd\n" the search hits offset 2, resumes at 3, hits 5 and resumes at 6, where no
        // bytes remain and memchr returns null.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    const auto stop = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(stop - start).count(), lines};
}

void print(const char* name, const Result& r)
{
    // Needs nonzero lines and seconds, as both are divisors. A million lines in 0.5 s print as
    // 500.0 ms, 2000000 lines/s and 500.0 ns/line.
    std::printf("%-28s %9lld lines  %8.1f ms  %10.0f lines/s  %7.1f ns/line\n", name, r.lines,
                r.seconds * 1e3, r.lines / r.seconds, r.seconds * 1e9 / r.lines);
}

} // namespace

int main()
{
    const QByteArray stream = makeStream();
    std::printf("stream: %d lines, %lld bytes, best of %d rounds\n", LineCount,
                static_cast<long long>(stream.size()), Rounds);
    // A starting time of 1e9 seconds loses to any real run, so the first round always replaces it.
    Result session{1e9, 0};
    Result plain{1e9, 0};
    for (int round = 0; round < Rounds; ++round) {
        const Result s = runSession(stream);
        const Result p = runPlain(stream);
        // Checked before the times are compared: a failed connect returns 0 seconds and 0 lines,
        // which would otherwise win as the fastest run.
        if (s.lines != LineCount || p.lines != LineCount) {
            std::fprintf(stderr, "line count mismatch: session %lld, plain %lld\n", s.lines,
                         p.lines);
            return 1;
        }
        session = s.seconds < session.seconds ? s : session;
        plain = p.seconds < plain.seconds ? p : plain;
    }
    print("session loop + splitter", session);
    print("plain recv + count", plain);
    // The two best times may come from different rounds; 0.6 s against 0.5 s gives 1.20x. The goal
    // is only printed and does not affect the exit code.
    std::printf("ratio session/plain: %.2fx (goal: at most 1.5x)\n",
                session.seconds / plain.seconds);
    return 0;
}
