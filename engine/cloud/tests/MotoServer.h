/*
 * Runs a moto server as a child process for the life of the test program and hands out its
 * endpoint and key pair. The first call to instance() does all the work in the constructor: pick a
 * port, start the process on a background thread, poll until it answers, then run a set-up script
 * that prints the keys. A failure at any step leaves ready_ false and a reason in failure(), and
 * the outcome is kept, so later calls do not try again. The destructor raises stop_, which the
 * process runner polls, and then joins the thread.
 */
#pragma once

// A moto S3 server of our own on a free loopback port, started on first use
// and stopped when the test program ends. Signature checking is on: only
// requests signed with the key pair it hands out are accepted.

#include "foundation/ProcessRunner.h"

#include <curl/curl.h>

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

class MotoServer {
public:
    // The one server of this test program, or null with the reason in why().
    static MotoServer* instance()
    {
        static std::unique_ptr<MotoServer> server = [] {
            auto s = std::unique_ptr<MotoServer>(new MotoServer);
            return s;
        }();
        // A server that failed to start stays in the static pointer, which still owns its thread;
        // callers just get null.
        return server->ready_ ? server.get() : nullptr;
    }
    // Calling instance() first makes sure the constructor has run before its reason is read.
    static QString why() { return instance() ? QString() : failure(); }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString accessKey() const { return accessKey_; }
    QString secret() const { return secret_; }
    static QString bucket() { return QStringLiteral("tolvane-test"); }

    ~MotoServer()
    {
        // The flag must be set before the join, because the thread sits in ProcessRunner::run
        // until the process ends. After an early failure no thread was started, hence the
        // joinable() check.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    static QString& failure()
    {
        static QString text;
        return text;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialised, so sin_port is 0 and bind lets the kernel choose a free port, which
        // getsockname then reads back. If any call fails the result is 0.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        int port = 0;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
        // Closed before returning so that the server process can bind the same port.
        if (fd >= 0)
            ::close(fd);
        return port;
    }

    bool answers() const
    {
        CURL* c = curl_easy_init();
        const QByteArray url = (endpoint() + QStringLiteral("/moto-api/")).toUtf8();
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 2L);
        // Without CURLOPT_FAILONERROR, curl reports CURLE_OK for any HTTP status, so even an error
        // page proves that the server is listening. The 2-second timeout keeps one probe from
        // holding up the deadline check in the constructor.
        const bool ok = curl_easy_perform(c) == CURLE_OK;
        curl_easy_cleanup(c);
        return ok;
    }

    MotoServer()
    {
        using namespace tolvane;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const auto python = ProcessRunner::findOnPath(QStringLiteral("python3"));
        if (!python) {
            failure() = QStringLiteral("python3 is not on PATH");
            return;
        }
        port_ = freePort();
        ProcessRequest request;
        if (const auto moto = ProcessRunner::findOnPath(QStringLiteral("moto_server"))) {
            request.program = *moto;
        } else {
            request.program = *python;
            request.arguments << QStringLiteral("-m") << QStringLiteral("moto.server");
        }
        request.arguments << QStringLiteral("-H") << QStringLiteral("127.0.0.1") << QStringLiteral("-p")
                          << QString::number(port_);
        // Captures this, which stays valid because the object lives on the heap and its destructor
        // joins the thread.
        request.shouldStop = [this] { return stop_.load(); };
        request.outputLimit = 1 << 20;
        thread_ = std::thread([this, request] {
            result_ = ProcessRunner::run(request).has_value();
            // Lets the polling loop give up as soon as the process ends, instead of waiting out
            // the 60 seconds.
            exited_ = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answers()) {
            if (exited_ || std::chrono::steady_clock::now() > deadline) {
                failure() = QStringLiteral("moto server did not start on port %1").arg(port_);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ProcessRequest setup;
        setup.program = *python;
        // TOLVANE_TEST_DATA must be a string literal, as it is joined to the file name at compile
        // time.
        setup.arguments << QStringLiteral(TOLVANE_TEST_DATA "/moto_setup.py") << endpoint() << bucket();
        setup.timeout = std::chrono::seconds(60);
        const auto prepared = ProcessRunner::run(setup);
        if (!prepared || !prepared->succeeded()) {
            // Keeps the last 2000 bytes of the error output, where a Python traceback names its
            // exception.
            failure() = QStringLiteral("moto set-up failed: ")
                + (prepared ? QString::fromUtf8(prepared->standardError.right(2000)) : prepared.error().message);
            return;
        }
        // The script must print exactly two words separated by one space, access key first; a
        // second space would yield an extra empty word and be refused.
        const QStringList words = QString::fromUtf8(prepared->standardOutput).trimmed().split(u' ');
        if (words.size() != 2) {
            failure() = QStringLiteral("moto set-up printed no key pair");
            return;
        }
        accessKey_ = words[0];
        secret_ = words[1];
        // Set only here, after every step has succeeded; instance() relies on that.
        ready_ = true;
    }

    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> exited_{false};
    bool result_ = false;
    bool ready_ = false;
    QString accessKey_;
    QString secret_;
    std::thread thread_;
};

// Skips here, fails in CI, when no server could be had.
#define REQUIRE_MOTO(server)                                                                                     \
    MotoServer* server = MotoServer::instance();                                                                 \
    if (!server) {                                                                                               \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                 \
            FAIL() << "moto server unavailable: " << MotoServer::why().toStdString();                            \
        GTEST_SKIP() << "moto server unavailable: " << MotoServer::why().toStdString();                          \
    }
