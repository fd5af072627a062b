#pragma once
// Counts the allocations of the whole test binary made through the global
// operator new while an AllocationCount is alive.

namespace quorvantis::ui::test_support {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  long count() const;
};

}  // namespace quorvantis::ui::test_support
