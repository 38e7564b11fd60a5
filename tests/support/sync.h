// Waiting between threads in tests: always on a condition, with a bound
// that only keeps a fault from hanging the suite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Only a bound against hanging the suite on a fault, never a measure.
constexpr auto kPatience = std::chrono::seconds(60);

// A one-shot event that can be waited for with a bound.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(fMutex);
    fSet = true;
    fChanged.notify_all();
  }
  bool WaitFor(std::chrono::seconds bound = kPatience) {
    std::unique_lock<std::mutex> lock(fMutex);
    return fChanged.wait_for(lock, bound, [&] { return fSet; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fSet;
  }

 private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  bool fSet = false;
};

// What happened, in order, from any thread.
class Log {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(fMutex);
    fEntries.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fEntries;
  }
  // Only the entries that start with `prefix`.
  std::vector<std::string> Of(const std::string& prefix) {
    std::vector<std::string> some;
    for (const std::string& entry : Entries())
      if (entry.compare(0, prefix.size(), prefix) == 0) some.push_back(entry);
    return some;
  }

 private:
  std::mutex fMutex;
  std::vector<std::string> fEntries;
};
