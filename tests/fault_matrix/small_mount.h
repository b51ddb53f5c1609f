// A small tmpfs mounted for one test: a folder that is read-only or full,
// as a data or output folder on a real disk can be.  Mounting needs root
// (the tests run as root); elsewhere the test is skipped with the reason.
#pragma once

#include <filesystem>
#include <string>

namespace phylab::testing {

class SmallMount {
 public:
  enum class State { read_only, full };

  // Mounts at `where` (created), with `subfolder` made inside it before the
  // mount turns read-only or fills up.  mounted() false with a reason when
  // the system refused.
  SmallMount(const std::filesystem::path& where, State state, const std::string& subfolder);
  ~SmallMount();
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return where_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace phylab::testing
