#pragma once
// The port's event thread: waits for line events of the open device and hands them to the
// owning thread through the event pump, waiting each time until the handler has returned.
// Failures: a hang-up or a failed wait goes to lineError with its code, once per watch. Start
// throws std::system_error when no thread can be made.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/EventPump.h"
#include "platform/WakeFd.h"

namespace qrv {

class TEventThread {
 public:
  // Both run on the owning thread, told which watch (open of the device) they belong to.
  struct Handlers {
    // Characters arrived. Returns whether any were taken from the device.
    std::function<bool(std::uint64_t watch)> rxData;
    // The device hung up or waiting on it failed (an errno value). Raised once per watch; the
    // device is not waited on again until the next watch.
    std::function<void(std::uint64_t watch, int code)> lineError;
  };

  TEventThread(EventPump& pump, Handlers handlers);
  ~TEventThread();  // ends the thread
  TEventThread(const TEventThread&) = delete;
  TEventThread& operator=(const TEventThread&) = delete;

  // Owning thread only, from here on.
  // Starts the thread unless it runs; throws std::system_error when it cannot.
  void Start();
  // Begins waiting for events of the device and returns the number of this watch. The device is
  // its descriptor; on Windows its HANDLE, or for a network port the event object that its
  // socket signals.
  std::uint64_t Watch(std::intptr_t device, bool network = false);
  // Stops waiting on the device, releases a hand-over in progress, and waits (within the close
  // bound) until the thread has let go of the device. Nothing when not watching.
  void Release();

 private:
  void Run();  // the platform's wait for line events
  void Wake();
  bool Deliver(const std::function<void()>& handler, std::stop_token stop);

  EventPump& pump_;
  Handlers handlers_;
  std::optional<WakeFd> wake_;  // made by Start
  std::thread thread_;
  int handlerDepth_ = 0;  // owning thread: inside one of our handlers

  std::mutex mutex_;
  std::condition_variable noticed_changed_;
  bool quit_ = false;
  bool watching_ = false;
  bool noticed_ = true;  // the thread has seen that it no longer watches
  std::intptr_t fd_ = -1;
  bool network_ = false;  // fd_ is a network port's event object (Windows)
  std::uint64_t watch_ = 0;
  std::stop_source stop_;  // per watch: releases a hand-over that was not taken up yet
};

}  // namespace qrv
