#pragma once

#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "common/result.h"

namespace lomira {

// The installation's anonymous identity. Fields in the order they are written.
struct UserInfo {
  std::string uuid;
  std::string install_time;
  std::string version;
  std::string platform;
  std::string arch;

  bool operator==(const UserInfo&) const = default;
};

Json to_json(const UserInfo& info);
// The five keys are required strings; other keys are ignored; nothing may follow the object.
Result<UserInfo> user_info_from_text(const std::string& text);

// A fresh identity: random UUID v4, install time now, this build's version, OS and architecture.
UserInfo create_new_user_info(const Clock& clock);

// The identity store, holding the record and the path of user_info.json. Shared behind one
// lock that is never held together with another lock or across network access.
class UserInfoManager {
 public:
  // Loads user_info.json from the data directory `data_dir` (which exists), or creates it
  // with a fresh identity (never replacing one another process has just created). A file
  // that can't be parsed gives a fresh identity in memory only; the first save keeps that
  // file aside as user_info.json.broken-{local time}. Errors are fatal start-up errors with
  // the system's description.
  static Result<UserInfoManager> create(const std::filesystem::path& data_dir, const Clock& clock);

  UserInfo get_user_info() const { return user_info_; }
  void set_version(std::string version) { user_info_.version = std::move(version); }
  // Writes user_info.json through replace_file, and only when its content changes.
  Status save_user_info();
  Status update_system_info(std::string platform, std::string arch);
  const std::filesystem::path& file_path() const { return file_path_; }

 private:
  UserInfoManager(UserInfo info, std::filesystem::path file_path, std::string file_text, bool unreadable,
                  Clock clock)
      : user_info_(std::move(info)),
        file_path_(std::move(file_path)),
        file_text_(std::move(file_text)),
        unreadable_content_(unreadable),
        clock_(std::move(clock)) {}

  UserInfo user_info_;
  std::filesystem::path file_path_;
  // The file's content as last read or written.
  std::string file_text_;
  bool unreadable_content_;
  Clock clock_;
};

}  // namespace lomira
