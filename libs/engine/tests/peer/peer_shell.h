#pragma once
// Running a peer program through the shell and reading what it prints.

#include <array>
#include <cstdio>
#include <string>

namespace qv_peer {

// Standard output of a shell command; empty when it cannot be started.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
    pclose(p);
  }
  return out;
}

}  // namespace qv_peer
