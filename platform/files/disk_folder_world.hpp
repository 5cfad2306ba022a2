#pragma once
// A world for the file-system contract in a folder of the system's real
// disk, laid out and looked at through std::filesystem, beside the
// realisation under test.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/file_system_contract.hpp"

namespace pitboard {

class DiskFolderWorld : public World {
 public:
  void addFolder(const std::string& path) override {
    std::filesystem::create_directories(root_ / path);
  }
  void addFile(const std::string& path, const std::string& bytes) override {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << bytes;
  }
  std::optional<std::string> contents(const std::string& path) override {
    std::ifstream in(root_ / path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::vector<std::string> entries(const std::string& folder) override {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path root() const { return root_; }

 protected:
  // The folder, made by the system's own world.
  std::filesystem::path root_;
};

}  // namespace pitboard
