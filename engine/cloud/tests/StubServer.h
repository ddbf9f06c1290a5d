/*
 * Lets a test answer real socket requests from a callback and look at them afterwards. The
 * constructor opens the port and starts one thread, which accepts a connection, reads the request,
 * records it, calls the handler and sends its reply. The test's thread and the server's thread
 * share the recorded requests under a mutex and the stop flag as an atomic. Destroying the server
 * sets that flag and waits for the thread.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for scripted answers: one connection
// at a time, "Connection: close" after every answer, bounded waits
// everywhere so a broken test cannot hang the run.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

struct StubRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as received
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Ignores case and returns the first match when a header is repeated. An absent header and one
    // with no value both give an empty result; count() tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [n, v] : headers)
            if (n.toLower() == name.toLower())
                return v;
        return {};
    }
    int count(const QByteArray& name) const
    {
        int n = 0;
        for (const auto& h : headers)
            n += h.first.toLower() == name.toLower();
        return n;
    }
};

struct StubReply {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The wait comes after the handler has returned and ends early when the server is being
    // destroyed.
    std::chrono::milliseconds stallBeforeAnswer{0};
};

class StubServer {
public:
    using Handler = std::function<StubReply(const StubRequest&)>;

    explicit StubServer(Handler handler) : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so parallel runs do not collide. getsockname
        // below finds out which one it was.
        address.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0)
            throw std::runtime_error("stub server cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and all members, including those declared
        // after thread_, are built.
        thread_ = std::thread([this] { serve(); });
    }

    ~StubServer()
    {
        // The join must come before the close, so that the thread never polls a closed descriptor.
        // It can take as long as the request in hand, up to 10 s if a client has gone silent.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    quint16 port() const { return port_; }

    std::vector<StubRequest> requests() const
    {
        // Returns a copy made under the lock, so the caller can read it while the thread records
        // more.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms limit brings an idle server back to the check of stop_.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // Whether or not a reply was sent, the connection is closed next; a client whose
            // request broke off sees only the close.
            handle(connection);
            ::close(connection);
        }
    }

    // Appends what one recv delivers, at most 64 KiB. False means silence, an error or the
    // client's close, and the caller then drops the request.
    bool readMore(int fd, QByteArray& buffer)
    {
        // At most 10 s of silence from the client.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
        return true;
    }

    void handle(int fd)
    {
        QByteArray buffer;
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0)
            if (!readMore(fd, buffer))
                return;
        StubRequest request;
        // Splitting at the newline leaves a carriage return on each line, which trimmed() removes.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            if (line.left(colon).trimmed().toLower() == "content-length")
                contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        // Body bytes may have arrived together with the headers, so the rest of the buffer is kept
        // and only the shortfall is read.
        request.body = buffer.mid(end + 4);
        while (request.body.size() < contentLength) {
            QByteArray more;
            if (!readMore(fd, more))
                return;
            request.body.append(more);
        }
        {
            // Recorded before the handler runs, and only when complete. The lock ends with this
            // block, so a handler may call requests() without a deadlock.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // Runs on the server's thread: data it shares with the test needs its own protection, and
        // an exception leaving it would end the process.
        const StubReply reply = handler_(request);
        const auto until = std::chrono::steady_clock::now() + reply.stallBeforeAnswer;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
        for (const auto& [name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        // Content-Length is always added here, so a handler that sets it too would send it twice.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        qsizetype sent = 0;
        while (sent < out.size()) {
            // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has hung up into an error instead of a SIGPIPE that would kill the test run.
            const ssize_t n = ::send(fd, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    Handler handler_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<StubRequest> requests_;
};
