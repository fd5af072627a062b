#pragma once
// An immutable block shared by every copy of the records that hold it (an
// ICC profile, raw PSD data, an embedded file, a lookup table). Copies share
// the block by one more reference; it is never changed in place, only
// replaced whole. Records compare blocks by content, so two records read
// from the same bytes are equal whichever block each holds.
//
// It converts to and from std::shared_ptr<const T> for code that hands the
// block on. Thread rule: as std::shared_ptr; the content is read-only.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvantis::base {

template <class T>
class SharedBlock {
 public:
  using element_type = const T;

  SharedBlock() = default;
  SharedBlock(std::nullptr_t) {}
  SharedBlock(std::shared_ptr<const T> p) : p_(std::move(p)) {}
  template <class U>
    requires std::is_convertible_v<U*, const T*>
  SharedBlock(std::shared_ptr<U> p) : p_(std::move(p)) {}

  explicit operator bool() const { return p_ != nullptr; }
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  const T* get() const { return p_.get(); }
  const std::shared_ptr<const T>& ptr() const { return p_; }
  operator const std::shared_ptr<const T>&() const { return p_; }
  void reset() { p_.reset(); }
  long use_count() const { return p_.use_count(); }

  // Both absent, the same block, or blocks holding equal content.
  friend bool operator==(const SharedBlock& a, const SharedBlock& b) {
    if (a.p_ == b.p_) return true;
    if (!a.p_ || !b.p_) return false;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const SharedBlock& a, std::nullptr_t) { return !a.p_; }

 private:
  std::shared_ptr<const T> p_;
};

}  // namespace quorvantis::base
