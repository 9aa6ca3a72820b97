// The start's time limit (plat/start_limit.h).
#include "plat/start_limit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace plat {

namespace {

std::mutex mutex;
std::condition_variable stopped;
bool running = false;
std::thread keeper;

} // namespace

void startStartLimit(double seconds, const std::string& message) {
    // Ends and joins any earlier keeper first, so assigning a new thread to keeper never replaces
    // a joinable one, which would call std::terminate.
    stopStartLimit();
    running = true;
    keeper = std::thread([seconds, message] {
        std::unique_lock<std::mutex> lock(mutex);
        // True when stopStartLimit cleared running before the time ran out: the keeper then leaves
        // without a word.
        if (stopped.wait_for(lock, std::chrono::duration<double>(seconds), [] { return !running; }))
            return;
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
        // _Exit runs no atexit handlers or static destructors.
        std::_Exit(1);
    });
}

void stopStartLimit() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    stopped.notify_all();
    if (keeper.joinable()) keeper.join();
}

} // namespace plat
