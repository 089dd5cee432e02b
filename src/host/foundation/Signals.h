// Signals as readable events: a loop that polls learns of them through a descriptor and handles
// them in its own time, never inside a handler.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/foundation/FileDescriptor.h"

namespace zelto::foundation {

class SignalWatch {
 public:
  // Whether a call that a caught signal interrupts is restarted (so that, say, a child ending
  // never interrupts a write) or fails with EINTR (so that a stop is never kept waiting).
  enum class Interrupted { restart, fail };

  // Catches `signals` for the life of the object, restoring what was there before when it
  // ends. Handlers rather than a blocked mask, because libraries may have started threads that
  // would not share the mask. SIGCHLD is caught for children that end, not those that stop.
  // Nothing, with the reason in *error, when the descriptor cannot be made. One watch at a time
  // per signal: a newer one takes the signal over until it ends.
  static std::unique_ptr<SignalWatch> create(std::initializer_list<int> signals,
                                             Interrupted interrupted, std::string* error);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable when a signal has arrived.
  int descriptor() const { return readEnd_.get(); }
  // The signals that arrived since the last call, in order, each as often as it was caught.
  // Never blocks.
  std::vector<int> take();

 private:
  SignalWatch() = default;
  struct Previous;
  std::vector<int> signals_;
  std::unique_ptr<Previous[]> previous_;
  FileDescriptor readEnd_;
  FileDescriptor writeEnd_;
};

// Ignores a signal for the life of the object (SIGPIPE, so that a closed reader is an error to
// handle rather than the end of the process), then restores what was there before.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal);
  ~IgnoredSignal();
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int signal_;
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

}  // namespace zelto::foundation
