#pragma once
// A channel that carries one value from a worker thread to the UI thread.
// The sender may be dropped unsent (the receiver then sees Closed); a send
// to a receiver that is gone is dropped without a word.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace quorvantis::platform {

template <class T>
class OneShot {
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (!slot_) return;
      std::lock_guard lock(slot_->mutex);
      slot_->sender_gone = true;
    }
    void send(T value) && {
      auto slot = std::move(slot_);
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(value);
      slot->sender_gone = true;
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  struct Waiting {};
  struct Closed {};

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    // The value once sent (handed out once), Closed when the sender went
    // without sending or the value was taken.
    std::variant<Waiting, Closed, T> try_take() {
      std::lock_guard lock(slot_->mutex);
      if (slot_->value) {
        T v = std::move(*slot_->value);
        slot_->value.reset();
        return v;
      }
      if (slot_->sender_gone) return Closed{};
      return Waiting{};
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  static std::pair<Sender, Receiver> make() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
  }
};

}  // namespace quorvantis::platform
