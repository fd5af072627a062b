#include "quorvantis/io/pixels.h"

#include <unistd.h>

#include <algorithm>

namespace quorvantis::io::pixels {

std::size_t processors() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return 1;
  return std::min<std::size_t>(static_cast<std::size_t>(n), 32);
}

std::vector<Range> bands_for(std::size_t n, std::size_t p) {
  std::vector<Range> out;
  if (n == 0) return out;
  p = std::max<std::size_t>(p, 1);
  const std::size_t s = std::max<std::size_t>(1, n / p + (n % p != 0 ? 1 : 0));
  for (std::size_t begin = 0; begin < n; begin += s) out.push_back(Range{begin, std::min(n, begin + s)});
  return out;
}

}  // namespace quorvantis::io::pixels
