// The channel between launchers of one user, display and store, without widgets: its names,
// the directory it lives in, and what a start does against what it finds there (nothing, a
// socket left behind, a launcher that answers, one that does not, one whose window is gone),
// with starts at the same moment.
#include "launcher/singlelauncher.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvalin;
using Outcome = LauncherChannel::Outcome;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Outcome)

namespace {

// A running launcher's answers, from a thread of its own as the event loop gives them.
class Answering {
public:
    Answering(LauncherChannel& channel, bool windowShown) {
        thread_ = std::thread([this, &channel, windowShown] {
            while (!stop_) {
                pollfd p{channel.listeningSocket(), POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    channel.AnswerAsking([windowShown] { return windowShown; });
            }
        });
    }
    ~Answering() {
        stop_ = true;
        thread_.join();
    }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A local socket bound at path and closed again without its name being removed, as a launcher
// that was killed leaves it.
void leaveSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(fd, 1), 0);
    ::close(fd);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

class TestSingleLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void displayNames_data();
    void displayNames();
    void channelNames();
    void channelDirectory_data();
    void channelDirectory();
    void socketPathTooLong();
    void claim_data();
    void claim();
    void endedLauncherLeavesNothingInTheWay();
    void takenOverChannelStaysTheNewOnes();
    void startsAtTheSameMoment();
    void startsWhileRunningOnesEnd();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    ChannelPaths paths_;
};

void TestSingleLauncher::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const auto paths = ChannelPathsIn(dir_->path().toStdString(), "orvalin-test");
    QVERIFY(paths);
    paths_ = *paths;
}

void TestSingleLauncher::displayNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("local display") << ":1"
                                   << ":1";
    QTest::newRow("with its screen") << ":1.0"
                                     << ":1";
    QTest::newRow("another screen, the same display") << ":12.3"
                                                      << ":12";
    QTest::newRow("the local socket named") << "unix:1.0"
                                            << ":1";
    QTest::newRow("a host with dots") << "host.example.org:0.0"
                                      << "host.example.org:0";
    QTest::newRow("a forwarded display") << "localhost:10.0"
                                         << "localhost:10";
    QTest::newRow("a host called unixbox") << "unixbox:2"
                                           << "unixbox:2";
    QTest::newRow("no colon") << "odd"
                              << "odd";
}

void TestSingleLauncher::displayNames() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(QString::fromStdString(NormalisedXDisplay(name.toStdString())), key);
}

void TestSingleLauncher::channelNames() {
    const std::string base = ChannelName(1000, "x11 :1", "/srv/orva/");
    QVERIFY(QRegularExpression("^orvalin-[0-9a-f]{16}$")
                .match(QString::fromStdString(base))
                .hasMatch());
    QCOMPARE(ChannelName(1000, "x11 :1", "/srv/orva/"), base);
    // Each part of the key tells channels apart, also where parts would run together.
    QVERIFY(ChannelName(1001, "x11 :1", "/srv/orva/") != base);
    QVERIFY(ChannelName(1000, "x11 :2", "/srv/orva/") != base);
    QVERIFY(ChannelName(1000, "wayland :1", "/srv/orva/") != base);
    QVERIFY(ChannelName(1000, "x11 :1", "/srv/orva2/") != base);
    QVERIFY(ChannelName(1000, "x11 :1/", "srv/orva/") != base);
}

void TestSingleLauncher::channelDirectory_data() {
    // runtime: the $XDG_RUNTIME_DIR given ("private", "open": mode 755, "relative", "none");
    // fallback: what stands at <tmp>/orvalin-<uid> beforehand ("none", "private", "open",
    // "link" to a private directory, "file"); otherUser: the directories belong to another
    // user than the one asking. expected: "runtime", "fallback" or "none".
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the session's runtime directory") << "private"
                                                     << "none" << false << "runtime";
    QTest::newRow("no runtime directory: one made in tmp") << "none"
                                                           << "none" << false << "fallback";
    QTest::newRow("a runtime directory others may enter") << "open"
                                                          << "none" << false << "fallback";
    QTest::newRow("a relative runtime directory") << "relative"
                                                  << "none" << false << "fallback";
    QTest::newRow("the one in tmp made before") << "none"
                                                << "private" << false << "fallback";
    QTest::newRow("one in tmp that others may enter") << "none"
                                                      << "open" << false << "none";
    QTest::newRow("a link in tmp") << "none"
                                   << "link" << false << "none";
    QTest::newRow("a plain file in tmp") << "none"
                                         << "file" << false << "none";
    QTest::newRow("another user's directories") << "private"
                                                << "private" << true << "none";
}

void TestSingleLauncher::channelDirectory() {
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(bool, otherUser);
    QFETCH(QString, expected);
    const QString base = dir_->path();
    const QString runtimeDir = base + "/run", tmp = base + "/tmp";
    QVERIFY(QDir().mkpath(runtimeDir) && QDir().mkpath(tmp));
    QCOMPARE(::chmod(QFile::encodeName(runtimeDir).constData(), runtime == "open" ? 0755 : 0700),
             0);
    // The ownership is what the directory is checked against: asking as another user shows
    // it, also where the test runs as root.
    const uid_t owner = ::geteuid();
    const uid_t uid = otherUser ? owner + 1 : owner;
    const QString made = tmp + "/orvalin-" + QString::number(uid);
    if (fallback == "private" || fallback == "open") {
        QVERIFY(QDir().mkdir(made));
        QCOMPARE(::chmod(QFile::encodeName(made).constData(), fallback == "open" ? 0755 : 0700), 0);
    } else if (fallback == "link") {
        QVERIFY(QDir().mkdir(base + "/elsewhere"));
        QCOMPARE(::chmod(QFile::encodeName(base + "/elsewhere").constData(), 0700), 0);
        QVERIFY(QFile::link(base + "/elsewhere", made));
    } else if (fallback == "file") {
        QFile f(made);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QByteArray given = runtime == "relative" ? QByteArray("run")
                             : runtime == "none"   ? QByteArray()
                                                   : QFile::encodeName(runtimeDir);
    const std::optional<std::string> dir =
        ChannelDirectory(given.isEmpty() ? nullptr : given.constData(), tmp.toStdString(), uid);
    if (expected == "none") {
        QVERIFY2(!dir, dir ? dir->c_str() : "");
        return;
    }
    QVERIFY(dir);
    QCOMPARE(QString::fromStdString(*dir), expected == "runtime" ? runtimeDir : made);
    struct stat st {};
    QCOMPARE(::lstat(dir->c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
}

void TestSingleLauncher::socketPathTooLong() {
    const std::string deep = "/" + std::string(100, 'd');
    QVERIFY(!ChannelPathsIn(deep, "orvalin-0123456789abcdef"));
    const auto paths = ChannelPathsIn("/run/user/1000", "orvalin-0123456789abcdef");
    QVERIFY(paths);
    QCOMPARE(QString::fromStdString(paths->socket),
             QStringLiteral("/run/user/1000/orvalin-0123456789abcdef.sock"));
    QCOMPARE(QString::fromStdString(paths->lock),
             QStringLiteral("/run/user/1000/orvalin-0123456789abcdef.lock"));
}

void TestSingleLauncher::claim_data() {
    // first: what a start finds: "nothing", a socket "left" by a launcher that was killed, a
    // plain "file" at the name, a launcher that "answers", one whose window is "gone" (it is
    // ending), one that is "silent" (stopped, or stuck on a share). waits: the start waits out
    // its patience before it runs.
    QTest::addColumn<QString>("first");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("waits");
    QTest::newRow("nothing there") << "nothing" << Outcome::Listening << false;
    QTest::newRow("a socket left by a launcher that was killed")
        << "left" << Outcome::Listening << false;
    QTest::newRow("a plain file at the name") << "file" << Outcome::Listening << false;
    QTest::newRow("a launcher that answers") << "answers" << Outcome::Answered << false;
    QTest::newRow("a launcher whose window is gone") << "gone" << Outcome::Listening << false;
    QTest::newRow("a launcher that does not answer") << "silent" << Outcome::Listening << true;
}

void TestSingleLauncher::claim() {
    QFETCH(QString, first);
    QFETCH(Outcome, outcome);
    QFETCH(bool, waits);
    // Long enough that an answer comes in time on a busy machine.
    constexpr auto patience = 2000ms;
    std::unique_ptr<LauncherChannel> running;
    std::unique_ptr<Answering> answering;
    if (first == "left") leaveSocket(paths_.socket);
    if (first == "file") {
        QFile f(QString::fromStdString(paths_.socket));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (first == "answers" || first == "gone" || first == "silent") {
        running = std::make_unique<LauncherChannel>(paths_, patience);
        QCOMPARE(running->outcome(), Outcome::Listening);
        if (first != "silent")
            answering = std::make_unique<Answering>(*running, first == "answers");
    }
    const auto started = std::chrono::steady_clock::now();
    LauncherChannel start(paths_, patience);
    const auto took = std::chrono::steady_clock::now() - started;
    QCOMPARE(start.outcome(), outcome);
    QCOMPARE(start.listeningSocket() >= 0, outcome == Outcome::Listening);
    if (waits)
        QVERIFY(took >= patience);
    else
        QVERIFY2(took < patience, qPrintable(QString::number(took / 1ms) + " ms"));
}

void TestSingleLauncher::endedLauncherLeavesNothingInTheWay() {
    {
        LauncherChannel first(paths_, 400ms);
        QCOMPARE(first.outcome(), Outcome::Listening);
        QVERIFY(exists(paths_.socket));
    }
    QVERIFY(!exists(paths_.socket));
    QVERIFY(!exists(paths_.lock));
    LauncherChannel next(paths_, 400ms);
    QCOMPARE(next.outcome(), Outcome::Listening);
}

// A launcher that did not answer, and was taken over, ends later: the channel stays the new
// launcher's, which answers the next start.
void TestSingleLauncher::takenOverChannelStaysTheNewOnes() {
    auto silent = std::make_unique<LauncherChannel>(paths_, 200ms);
    LauncherChannel taker(paths_, 200ms);
    QCOMPARE(taker.outcome(), Outcome::Listening);
    silent.reset();
    QVERIFY(exists(paths_.socket));
    const Answering answering(taker, true);
    LauncherChannel next(paths_, 2000ms);
    QCOMPARE(next.outcome(), Outcome::Answered);
}

// Starts at the same moment take turns at the lock: one listens, every other one is answered.
void TestSingleLauncher::startsAtTheSameMoment() {
    constexpr int kStarts = 8;
    std::latch ready(kStarts);
    std::atomic<int> listening{0}, answered{0}, finished{0};
    std::vector<std::thread> starts;
    starts.reserve(kStarts);
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([&] {
            ready.arrive_and_wait();
            LauncherChannel start(paths_, 5000ms);
            if (start.outcome() == Outcome::Answered) ++answered;
            ++finished;
            if (start.outcome() != Outcome::Listening) return;
            ++listening;
            // Answers until every other start has had its answer.
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (finished < kStarts && std::chrono::steady_clock::now() < until) {
                pollfd p{start.listeningSocket(), POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) start.AnswerAsking([] { return true; });
            }
        });
    for (std::thread& t : starts)
        t.join();
    QCOMPARE(listening.load(), 1);
    QCOMPARE(answered.load(), kStarts - 1);
}

// Starts one after the other, each running one answering for a moment and then ending (and
// removing the channel's files) while others wait at the lock: never two listen at once.
void TestSingleLauncher::startsWhileRunningOnesEnd() {
    constexpr int kThreads = 6, kStartsEach = 30;
    std::atomic<int> running{0}, most{0}, listened{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kStartsEach; ++i) {
                auto start = std::make_unique<LauncherChannel>(paths_, 5000ms);
                if (start->outcome() != Outcome::Listening) continue;
                ++listened;
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                const auto until = std::chrono::steady_clock::now() + 5ms;
                while (std::chrono::steady_clock::now() < until) {
                    pollfd p{start->listeningSocket(), POLLIN, 0};
                    if (::poll(&p, 1, 1) > 0) start->AnswerAsking([] { return true; });
                }
                --running;
                start.reset();
            }
        });
    for (std::thread& t : threads)
        t.join();
    QVERIFY(listened > 1);
    QCOMPARE(most.load(), 1);
    QVERIFY(!exists(paths_.socket));
    QVERIFY(!exists(paths_.lock));
}

QTEST_GUILESS_MAIN(TestSingleLauncher)
#include "test_singlelauncher.moc"
