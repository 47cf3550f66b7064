#pragma once
// The places one port has for connections. A connection holds a place from accept to close and
// is either waiting (for its TLS handshake, its request head, or its next request) or busy
// answering. When every place is taken, the connection that has waited longest for a request
// is closed to make room, so that slow or silent clients can never lock new ones out. A kept-
// alive connection between requests may be closed at once, as HTTP allows; one still on its
// first request only after a grace period, so that under plain overload new clients do not
// cut each other's handshakes short. When no place can be had, the port is full and new
// clients are told so (see HttpServer).
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace server {

class ConnectionBudget {
public:
    using Clock = std::chrono::steady_clock;

private:
    enum class State { Waiting, Busy, Closing };
    struct Place {
        int socket = -1;
        std::string peer;
        State state = State::Waiting;
        Clock::time_point waitingSince;
        bool answeredBefore = false;  // waits for a second or later request
        bool evicted = false;
    };

public:
    // A held place; valid until Leave.
    using Ticket = std::list<Place>::iterator;

    enum class Outcome { Admitted, AdmittedInPlaceOfAnother, Full };
    struct Admission {
        Outcome outcome = Outcome::Full;
        Ticket ticket{};                        // unless Full
        std::string evictedPeer;                // for AdmittedInPlaceOfAnother
        Clock::duration evictedWaited{};        // how long that one had waited for a request
    };

    // limit places, up to refusalLimit clients being told at the same time that the port is full,
    // and the grace a connection on its first request has before it may be closed to make room.
    ConnectionBudget(std::size_t limit, std::size_t refusalLimit, Clock::duration firstRequestGrace);
    ConnectionBudget(const ConnectionBudget&) = delete;
    ConnectionBudget& operator=(const ConnectionBudget&) = delete;

    // Gives the new connection a place, waiting; when none is free, shuts down the socket of
    // the connection that has waited longest and may give way (its thread then sees the end
    // and leaves). Full when none may.
    Admission Admit(int socket, std::string peer, Clock::time_point now);
    // The request head is complete: the connection is answering from now on. False when it
    // had already been closed to make room.
    bool StartWork(Ticket ticket);
    // The answer went out and the connection waits for its next request.
    void WaitAgain(Ticket ticket, Clock::time_point now);
    // The connection is about to close its socket: it is no longer closed to make room.
    void BeginClose(Ticket ticket);
    // Gives the place back; the socket must be closed by now.
    void Leave(Ticket ticket);
    // True when the connection was closed to make room for another.
    bool Evicted(Ticket ticket);

    // A client is being told that the port is full; false when too many already are.
    bool StartRefusal();
    void EndRefusal();

    std::size_t Limit() const { return limit_; }

private:
    const std::size_t limit_;
    const std::size_t refusalLimit_;
    const Clock::duration firstRequestGrace_;
    std::mutex mutex_;
    std::list<Place> places_;     // guarded by mutex_; evicted ones stay until their thread leaves
    std::size_t held_ = 0;        // places not evicted
    std::size_t refusing_ = 0;
};

}  // namespace server
