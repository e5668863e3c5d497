#include "Run.h"

#include "../Platform.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Vcl::Platform {

namespace {

// Read by the signal handlers, so a plain buffer, and a flag that says whether it holds a
// whole path.
char pendingTemporary[4096];
volatile sig_atomic_t pendingTemporarySet = 0;

std::atomic<TAbandonReport> abandonReport{nullptr};

void RemovePendingTemporary()
{
    if (pendingTemporarySet) {
        unlink(pendingTemporary);
    }
}

void OnStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    RemovePendingTemporary();
    // Ended by the signal as the sender meant it, so that a shell sees how the run ended.
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    errno = savedErrno;
}

// The watchdogs that live now, each with the moment it runs out. One thread watches them
// all; it is made on first use and kept for the process's life (the state it shares with
// the deadlines is never destroyed, so no static destructor can pull it away under it).
struct TWatch {
    std::mutex Lock;
    std::condition_variable Changed;
    unsigned long long NextTicket = 1;
    struct TEntry {
        std::chrono::steady_clock::time_point Due;
        std::function<String()> Describe;
    };
    std::map<unsigned long long, TEntry> Entries;
    bool Started = false;

    void Run()
    {
        std::unique_lock<std::mutex> hold(Lock);
        for (;;) {
            if (Entries.empty()) {
                Changed.wait(hold);
                continue;
            }
            auto first = Entries.begin();
            for (auto it = Entries.begin(); it != Entries.end(); ++it) {
                if (it->second.Due < first->second.Due) {
                    first = it;
                }
            }
            // A copy: the entry may go while this thread waits.
            const auto due = first->second.Due;
            if (std::chrono::steady_clock::now() < due) {
                Changed.wait_until(hold, due);
                continue;
            }
            // The lock stays held: the waiting thread cannot take its deadline back and
            // carry on while the run is being ended.
            AbandonRun(first->second.Describe());
        }
    }
};

TWatch& Watch()
{
    static TWatch* const watch = new TWatch;
    return *watch;
}

} // namespace

void SetPendingTemporary(const std::string& path)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pendingTemporarySet = 0;
    if (!path.empty() && path.size() < sizeof pendingTemporary) {
        std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
        pendingTemporarySet = 1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void InstallRunSignals()
{
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signalNumber, &stop, nullptr);
    }
    // A failure's message goes to stderr before its box; a pipe that nobody reads any
    // more must not end the run before the box is shown.
    std::signal(SIGPIPE, SIG_IGN);
}

void PrepareRun(TAbandonReport report)
{
    abandonReport = report;
    InstallRunSignals();
}

void AbandonRun(const String& text)
{
    // Whatever the report does, the file goes first: the run is over either way.
    RemovePendingTemporary();
    if (const TAbandonReport report = abandonReport.load()) {
        report(text);
    } else {
        WriteFailure(text);
    }
    std::fflush(stderr);
    // Not exit(): the libraries this is called from hold state that their own clean-up
    // would touch. An unnamed file goes with the process.
    _exit(1);
}

TWatchdog::TWatchdog(std::chrono::milliseconds limit, std::function<String()> describe)
{
    TWatch& watch = Watch();
    std::lock_guard<std::mutex> hold(watch.Lock);
    ticket_ = watch.NextTicket++;
    watch.Entries.emplace(ticket_, TWatch::TEntry{std::chrono::steady_clock::now() + limit, std::move(describe)});
    if (!watch.Started) {
        watch.Started = true;
        std::thread([&watch] { watch.Run(); }).detach();
    }
    watch.Changed.notify_all();
}

TWatchdog::~TWatchdog()
{
    TWatch& watch = Watch();
    std::lock_guard<std::mutex> hold(watch.Lock);
    watch.Entries.erase(ticket_);
    watch.Changed.notify_all();
}

} // namespace Vcl::Platform
