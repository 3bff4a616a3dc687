// A session manager of the test's own, for one client: it speaks XSMP over ICE (libSM's
// manager side) on local sockets only, registers the client that connects, asks it to save as
// at the end of a session, and tells it to die. The test drives it by pump(), which answers
// the client's messages while waiting for a condition.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <X11/SM/SMlib.h>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <vector>

// xtrans's switch for a transport, exported by libICE: the manager is to listen on local
// sockets, not on TCP.
extern "C" int _IceTransNoListen(const char* protocol); // NOLINT(bugprone-reserved-identifier)

namespace orva::test {

class SessionManager {
public:
    QString error;      // why there is none, else empty
    QString networkIds; // the value of SESSION_MANAGER for the client
    bool registered = false;
    int savesDone = 0;
    bool closed = false; // the client closed its connection

    SessionManager() {
        current() = this;
        char err[256] = {};
        static bool initialised = false;
        if (!initialised) {
            // A broken connection is the pump's to handle: ICE's own handler exits the process.
            IceSetIOErrorHandler([](IceConn) {});
            for (const char* transport : {"tcp", "inet", "inet6"})
                _IceTransNoListen(transport);
            if (!SmsInitialize("orva-test", "1.0", newClient, nullptr, allowHost, sizeof err,
                               err)) {
                error = QString::fromLocal8Bit(err);
                return;
            }
            initialised = true;
        }
        if (!IceListenForConnections(&listenerCount_, &listeners_, sizeof err, err)) {
            error = QString::fromLocal8Bit(err);
            return;
        }
        for (int i = 0; i < listenerCount_; ++i)
            IceSetHostBasedAuthProc(listeners_[i], allowHost);
        char* ids = IceComposeNetworkIdList(listenerCount_, listeners_);
        networkIds = QString::fromLocal8Bit(ids);
        std::free(ids);
    }
    ~SessionManager() {
        if (conn_) IceCloseConnection(conn_);
        if (listeners_) IceFreeListenObjs(listenerCount_, listeners_);
        current() = nullptr;
    }
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Answers the client until done() holds or ms have passed; whether it holds.
    bool pump(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            std::vector<pollfd> fds;
            fds.reserve(std::size_t(listenerCount_) + 1);
            for (int i = 0; i < listenerCount_; ++i)
                fds.push_back({IceGetListenConnectionNumber(listeners_[i]), POLLIN, 0});
            if (conn_) fds.push_back({IceConnectionNumber(conn_), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (int i = 0; i < listenerCount_; ++i) {
                if (!(fds[std::size_t(i)].revents & POLLIN) || conn_) continue;
                IceAcceptStatus status;
                conn_ = IceAcceptConnection(listeners_[i], &status);
            }
            if (conn_ && (fds.back().revents & (POLLIN | POLLHUP)) &&
                IceProcessMessages(conn_, nullptr, nullptr) == IceProcessMessagesIOError) {
                IceCloseConnection(conn_);
                conn_ = nullptr;
                client_ = nullptr;
                closed = true;
            }
        }
        return done();
    }

    // The end of the session: save (shutdown, the client may interact), then die.
    bool saveForShutdown() {
        if (!client_) return false;
        SmsSaveYourself(client_, SmSaveBoth, True, SmInteractStyleAny, False);
        return true;
    }
    bool die() {
        if (!client_) return false;
        SmsDie(client_);
        return true;
    }

private:
    static SessionManager*& current() {
        static SessionManager* manager = nullptr;
        return manager;
    }
    static Bool allowHost(char* /*host*/) { return True; }

    static Status newClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* cb,
                            char** /*failureReason*/) {
        if (current()) current()->client_ = conn;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
                SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        cb->register_client.callback = [](SmsConn c, SmPointer, char* previousId) -> Status {
            std::free(previousId);
            char* id = SmsGenerateClientID(c);
            SmsRegisterClientReply(c, id);
            std::free(id);
            if (current()) current()->registered = true;
            // A new client is asked for a local save at once, as the protocol has it.
            SmsSaveYourself(c, SmSaveLocal, False, SmInteractStyleNone, False);
            return 1;
        };
        cb->interact_request.callback = [](SmsConn c, SmPointer, int) { SmsInteract(c); };
        cb->interact_done.callback = [](SmsConn, SmPointer, Bool) {};
        cb->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {};
        cb->save_yourself_phase2_request.callback = [](SmsConn c, SmPointer) {
            SmsSaveYourselfPhase2(c);
        };
        cb->save_yourself_done.callback = [](SmsConn, SmPointer, Bool) {
            if (current()) ++current()->savesDone;
        };
        cb->close_connection.callback = [](SmsConn c, SmPointer, int count, char** reasons) {
            SmFreeReasons(count, reasons);
            if (current()) {
                current()->closed = true;
                current()->client_ = nullptr;
            }
            SmsCleanUp(c);
        };
        cb->set_properties.callback = [](SmsConn, SmPointer, int count, SmProp** props) {
            for (int i = 0; i < count; ++i)
                SmFreeProperty(props[i]);
            std::free(props);
        };
        cb->delete_properties.callback = [](SmsConn, SmPointer, int count, char** names) {
            for (int i = 0; i < count; ++i)
                std::free(names[i]);
            std::free(names);
        };
        cb->get_properties.callback = [](SmsConn c, SmPointer) {
            SmsReturnProperties(c, 0, nullptr);
        };
        return 1;
    }

    int listenerCount_ = 0;
    IceListenObj* listeners_ = nullptr;
    IceConn conn_ = nullptr;
    SmsConn client_ = nullptr;
};

} // namespace orva::test
