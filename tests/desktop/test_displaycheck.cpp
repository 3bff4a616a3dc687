// The check both programs make that the display opens, before their application object
// exists, as it meets Qt's own connection on a private X server: its connection is held until
// Qt has connected (closed before, it can leave the server resetting, or the server resets
// Qt's new connection now and then) and closed then (kept, it would sit beside Qt's for the
// program's life). A connection the server resets is tried again.
#include "platform/desktop/cmdline.h"
#include "platform/desktop/x11display.h"
#include "tests/common/xsession.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

std::unique_ptr<orva::test::XSession> g_session;
std::string g_problem;

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

int unixSocket(const QString& path, bool listen) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), std::min<std::size_t>(p.size(), sizeof a.sun_path - 1));
    auto* addr = reinterpret_cast<sockaddr*>(&a);
    const bool ok = listen ? ::bind(fd, addr, sizeof a) == 0 && ::listen(fd, 8) == 0
                           : ::connect(fd, addr, sizeof a) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A display of its own in front of the private server that resets its first `resets`
// connections, as the server does now and then, and passes the later ones through.
class ResettingDisplay {
public:
    ResettingDisplay(const QString& upstream, int resets)
        : upstream_(QStringLiteral("/tmp/.X11-unix/X") + upstream.mid(1)), resets_(resets) {
        for (int n = 70; n < 90 && listen_ < 0; ++n) {
            path_ = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(path_) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            listen_ = unixSocket(path_, true);
            if (listen_ >= 0) display = QStringLiteral(":%1").arg(n);
        }
        if (listen_ >= 0 && ::pipe2(stop_, O_CLOEXEC) == 0)
            thread_ = std::thread([this] { run(); });
    }
    ~ResettingDisplay() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        if (listen_ >= 0) {
            ::close(listen_);
            QFile::remove(path_);
        }
    }
    QString display; // empty where none could be made
    std::atomic<int> accepted{0};

private:
    // Waits for fd (and the stop pipe): false once told to stop.
    bool wait(pollfd* fds, nfds_t n) {
        std::vector<pollfd> all(fds, fds + n);
        all.push_back({stop_[0], POLLIN, 0});
        if (::poll(all.data(), all.size(), -1) < 0 || all.back().revents) return false;
        std::copy_n(all.begin(), n, fds);
        return true;
    }
    void run() {
        for (;;) {
            pollfd l{listen_, POLLIN, 0};
            if (!wait(&l, 1)) return;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (++accepted <= resets_) {
                ::close(client);
                continue;
            }
            const int server = unixSocket(upstream_, false);
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            bool open = server >= 0;
            while (open) {
                if (!wait(both, 2)) open = false;
                for (int i = 0; open && i < 2; ++i) {
                    if (!both[i].revents) continue;
                    char buf[65536];
                    const ssize_t got = ::read(both[i].fd, buf, sizeof buf);
                    open = got > 0 &&
                           ::send(both[1 - i].fd, buf, std::size_t(got), MSG_NOSIGNAL) == got;
                }
            }
            if (server >= 0) ::close(server);
            ::close(client);
        }
    }
    QString upstream_, path_;
    int resets_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace

class TestDisplayCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        if (!g_session || !g_session->skipReason.isEmpty())
            QSKIP(g_session ? qPrintable(g_session->skipReason) : "no X server");
        QVERIFY2(g_problem.empty(), g_problem.c_str());
        QVERIFY(qtConnection());
    }

    void heldUntilQtConnected() {
        // A client's place on the server, freed, is the next one to connect's. Had the check
        // closed before Qt connected, Qt would hold the place the check had, and a probe
        // made now a later one; held, Qt's is the later and the probe takes the check's.
        xcb_connection_t* probe = xcb_connect(g_session->display.toLatin1().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(probe));
        const std::uint32_t probeBase = xcb_get_setup(probe)->resource_id_base;
        xcb_disconnect(probe);
        QVERIFY2(
            xcb_get_setup(qtConnection())->resource_id_base > probeBase,
            "Qt did not connect while the check held its connection (or that one is open still)");
    }

    void closedOnceQtConnected() {
        // The server's own count of this process's clients: Qt's connection only.
        xcb_connection_t* c = qtConnection();
        xcb_res_client_id_spec_t all{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto* reply =
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &all), nullptr);
        QVERIFY(reply);
        int ours = 0;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem;
             xcb_res_client_id_value_next(&it))
            if (xcb_res_client_id_value_value_length(it.data) == 1 &&
                *xcb_res_client_id_value_value(it.data) == std::uint32_t(::getpid()))
                ++ours;
        free(reply);
        QCOMPARE(ours, 1);
    }

    // The check tests the display Qt will open: the arguments read as Qt's X11 platform reads
    // them, else DISPLAY.
    void displayNameFor_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("display"); // DISPLAY; "-" = not set
        QTest::addColumn<QString>("name");
        QTest::newRow("DISPLAY alone") << QStringList{} << ":91"
                                       << ":91";
        QTest::newRow("-display over DISPLAY") << QStringList{"-display", ":92"} << ":91"
                                               << ":92";
        QTest::newRow("--display over DISPLAY") << QStringList{"--display", ":92"} << ":91"
                                                << ":92";
        QTest::newRow("-display, DISPLAY unset") << QStringList{"-display", ":92"} << "-"
                                                 << ":92";
        QTest::newRow("the last -display")
            << QStringList{"-display", ":92", "-display", ":93.1"} << "-"
            << ":93.1";
        QTest::newRow("among other options")
            << QStringList{"-style", "fusion", "-display", ":92", "-reverse"} << ":91"
            << ":92";
        QTest::newRow("past a --") << QStringList{"--", "-display", ":92"} << ":91"
                                   << ":92";
        QTest::newRow("-display=NAME is no option of Qt's") << QStringList{"-display=:92"} << ":91"
                                                            << ":91";
        QTest::newRow("-display without its value") << QStringList{"-display"} << ":91"
                                                    << ":91";
        QTest::newRow("-display empty: DISPLAY's") << QStringList{"-display", ""} << ":91"
                                                   << ":91";
        QTest::newRow("nothing at all") << QStringList{} << "-"
                                        << "";
    }
    void displayNameFor() {
        QFETCH(QStringList, args);
        QFETCH(QString, display);
        QFETCH(QString, name);
        std::vector<std::string> argv{"prog"};
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        const std::string env = display.toStdString();
        QCOMPARE(QString::fromStdString(
                     orva::desktop::XDisplayNameFor(argv, display == "-" ? nullptr : env.c_str())),
                 name);
    }

    // Qt's connection and the name of its display, as the rest of the program uses them.
    void qtDisplay() {
        QCOMPARE(orva::desktop::QtXConnection(), qtConnection());
        QCOMPARE(QString::fromStdString(orva::desktop::QtXDisplayName()), g_session->display);
    }

    // Where the reset comes before the check has written its first request, the write fails:
    // an error to try again on, not a SIGPIPE that ends the program.
    void resetConnectionTriedAgain_data() {
        QTest::addColumn<int>("resets");
        QTest::addColumn<bool>("opens");
        QTest::newRow("reset once: opens") << 1 << true;
        QTest::newRow("reset twice: opens") << 2 << true;
        QTest::newRow("reset every time: not there") << 3 << false;
    }
    void resetConnectionTriedAgain() {
        QFETCH(int, resets);
        QFETCH(bool, opens);
        ResettingDisplay front(g_session->display, resets);
        if (front.display.isEmpty()) QSKIP("no display number free for the test's own socket");
        qputenv("DISPLAY", front.display.toLatin1());
        const std::string problem = orva::desktop::DisplayProblem({"prog"});
        qputenv("DISPLAY", g_session->display.toLatin1());
        QCOMPARE(QString::fromStdString(problem),
                 opens ? QString() : QStringLiteral("cannot open the display ") + front.display);
        QCOMPARE(front.accepted.load(), std::min(resets + 1, 3));
    }
};

// As in both programs: the check first, with no application object, then the application.
int main(int argc, char** argv) {
    {
        QCoreApplication bootstrap(argc, argv); // QProcess wants an application object
        g_session = std::make_unique<orva::test::XSession>(orva::test::WindowManager::None,
                                                           QSize(640, 480), false);
    }
    if (g_session->skipReason.isEmpty()) {
        qputenv("DISPLAY", g_session->display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_problem = orva::desktop::DisplayProblem({argv[0]});
    }
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        TestDisplayCheck test;
        result = QTest::qExec(&test, argc, argv);
        g_session.reset();
    }
    return result;
}

#include "test_displaycheck.moc"
