#include "identity/user_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>

#include "build_settings.h"
#include "common/files.h"
#include "common/strict_json.h"
#include "platform/dirs.h"
#include "platform/target.h"

namespace lomira {

Json to_json(const UserInfo& info) {
  Json j = Json::object();
  j["uuid"] = info.uuid;
  j["install_time"] = info.install_time;
  j["version"] = info.version;
  j["platform"] = info.platform;
  j["arch"] = info.arch;
  return j;
}

Result<UserInfo> user_info_from_text(const std::string& text) {
  auto json = parse_json_strict(text);
  if (!json) return fail(json.error());
  if (!json->is_object()) return fail("invalid type: " + describe_json_value(*json) + ", expected struct UserInfo");
  UserInfo info;
  for (auto [key, field] : {std::pair{"uuid", &info.uuid}, {"install_time", &info.install_time},
                            {"version", &info.version}, {"platform", &info.platform}, {"arch", &info.arch}}) {
    auto it = json->find(key);
    if (it == json->end()) return fail(std::string("missing field `") + key + "`");
    auto value = read_text(*it);
    if (!value) return fail(value.error());
    *field = std::move(value).value();
  }
  return info;
}

UserInfo create_new_user_info(const Clock& clock) {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return UserInfo{text, local_time_text(clock), build::version, platform::target_os(), platform::target_arch()};
}

// Creates or truncates the file and writes the record; `open_error` and `write_error`
// are the texts each failing step is reported with.
static Status write_user_info(const std::filesystem::path& path, const UserInfo& info, const char* open_error,
                              const char* write_error) {
  auto text = dump_json(to_json(info), 2);
  if (!text) return fail("无法序列化用户信息: " + text.error());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return fail(std::string(open_error) + ": " + sys_error(errno));
  int err = write_all(fd.get(), *text);
  if (err == 0) err = fd.close();
  if (err != 0) return fail(std::string(write_error) + ": " + sys_error(err));
  return ok();
}

Result<UserInfoManager> UserInfoManager::create(const std::optional<std::filesystem::path>& data_base_dir,
                                                const Clock& clock) {
  if (!data_base_dir) return fail("无法获取数据目录");
  const auto data_dir = *data_base_dir / build::product_name;
  if (int err = platform::create_directories(data_dir); err != 0)
    return fail("无法创建应用数据目录: " + sys_error(err));
  auto file_path = data_dir / "user_info.json";

  struct stat st;
  if (::lstat(file_path.c_str(), &st) != 0 && errno == ENOENT) {
    UserInfo fresh = create_new_user_info(clock);
    if (auto written = write_user_info(file_path, fresh, "无法创建用户信息文件", "无法写入用户信息文件"); !written)
      return fail(written.error());
    return UserInfoManager(std::move(fresh), std::move(file_path));
  }

  ReadFileError err{};
  auto text = read_whole_file(file_path, &err);
  if (!text)
    return fail(std::string(err.failed_open ? "无法打开用户信息文件: " : "无法读取用户信息文件: ") +
                sys_error(err.errnum));
  if (!is_valid_utf8(*text)) return fail("无法读取用户信息文件: stream did not contain valid UTF-8");
  auto info = user_info_from_text(*text);
  // A damaged identity is replaced in memory; the start-up refresh writes it back.
  return UserInfoManager(info ? std::move(info).value() : create_new_user_info(clock), std::move(file_path));
}

Status UserInfoManager::save_user_info() {
  return write_user_info(file_path_, user_info_, "无法打开用户信息文件", "无法写入用户信息文件");
}

Status UserInfoManager::update_system_info(std::string platform, std::string arch) {
  user_info_.platform = std::move(platform);
  user_info_.arch = std::move(arch);
  return save_user_info();
}

}  // namespace lomira
