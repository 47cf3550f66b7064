/*
 * Counts connections against a limit under one mutex and picks the waiting one that gives way when
 * the limit is reached. A connection goes from Admit through rounds of StartWork and WaitAgain to
 * BeginClose and Leave. Eviction only marks the place and shuts its socket down; the owner learns
 * of it from StartWork or Evicted, and still has to call Leave. Refusals are counted apart from
 * the places.
 */
#include "server/ConnectionBudget.h"

#include <sys/socket.h>

namespace server {

ConnectionBudget::ConnectionBudget(std::size_t limit, std::size_t refusalLimit, Clock::duration firstRequestGrace)
    : limit_(limit), refusalLimit_(refusalLimit), firstRequestGrace_(firstRequestGrace) {}

ConnectionBudget::Admission ConnectionBudget::Admit(int socket, std::string peer, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Admission admission;
    if (held_ >= limit_) {
        Ticket oldest = places_.end();
        for (auto place = places_.begin(); place != places_.end(); ++place) {
            if (place->state != State::Waiting || place->evicted) continue;
            if (!place->answeredBefore && now - place->waitingSince < firstRequestGrace_) continue;
            if (oldest == places_.end() || place->waitingSince < oldest->waitingSince) oldest = place;
        }
        if (oldest == places_.end()) return admission;
        // The socket is still open: its thread closes it only after BeginClose, which waits for
        // this lock, so the number cannot belong to another connection yet.
        oldest->evicted = true;
        ::shutdown(oldest->socket, SHUT_RDWR);
        // The evicted place stops counting here but stays listed, so held_ is back at its old
        // value after the increment below, and places_ can grow longer than limit_.
        --held_;
        admission.outcome = Outcome::AdmittedInPlaceOfAnother;
        admission.evictedPeer = oldest->peer;
        admission.evictedWaited = now - oldest->waitingSince;
    } else {
        admission.outcome = Outcome::Admitted;
    }
    places_.push_back(Place{socket, std::move(peer), State::Waiting, now, false, false});
    admission.ticket = std::prev(places_.end());
    ++held_;
    return admission;
}

bool ConnectionBudget::StartWork(Ticket ticket) {
    std::lock_guard lock(mutex_);
    // Eviction takes the same lock, so one of the two comes first: a place made Busy here is
    // passed over by Admit, and an evicted one gets no answer started.
    if (ticket->evicted) return false;
    ticket->state = State::Busy;
    return true;
}

void ConnectionBudget::WaitAgain(Ticket ticket, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    ticket->state = State::Waiting;
    ticket->waitingSince = now;
    ticket->answeredBefore = true;
}

void ConnectionBudget::BeginClose(Ticket ticket) {
    std::lock_guard lock(mutex_);
    ticket->state = State::Closing;
}

void ConnectionBudget::Leave(Ticket ticket) {
    std::lock_guard lock(mutex_);
    // Admit already took an evicted place off the count; subtracting it twice would admit more
    // connections than the limit.
    if (!ticket->evicted) --held_;
    places_.erase(ticket);
}

bool ConnectionBudget::Evicted(Ticket ticket) {
    std::lock_guard lock(mutex_);
    return ticket->evicted;
}

bool ConnectionBudget::StartRefusal() {
    std::lock_guard lock(mutex_);
    if (refusing_ >= refusalLimit_) return false;
    ++refusing_;
    return true;
}

// Call this once for each StartRefusal that returned true; the count is unsigned and would wrap
// below zero.
void ConnectionBudget::EndRefusal() {
    std::lock_guard lock(mutex_);
    --refusing_;
}

}  // namespace server
