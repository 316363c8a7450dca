#include "identity/user_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <iostream>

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
  if (auto is_object = expect_record(*json, "struct UserInfo"); !is_object) return fail(is_object.error());
  UserInfo info;
  auto read = read_required_texts(*json, {{"uuid", &info.uuid},
                                          {"install_time", &info.install_time},
                                          {"version", &info.version},
                                          {"platform", &info.platform},
                                          {"arch", &info.arch}});
  if (!read) return fail(read.error());
  return info;
}

UserInfo create_new_user_info(const Clock& clock) {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return UserInfo{text, local_time_text(clock), build::version, platform::target_os(), platform::target_arch()};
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
    auto text = dump_json(to_json(fresh), 2);
    if (!text) return fail("无法序列化用户信息: " + text.error());
    // Of processes starting together on a fresh installation, the first to create the file
    // sets the identity; the others read it below.
    auto failed = replace_file(file_path, *text, Replace::only_new);
    if (!failed) return UserInfoManager(std::move(fresh), std::move(file_path), std::move(text).value(), false, clock);
    if (failed->failed_open || failed->errnum != EEXIST)
      return fail((failed->failed_open ? "无法创建用户信息文件: " : "无法写入用户信息文件: ") + failed->text);
  }

  ReadFileError err{};
  auto text = read_whole_file(file_path, &err);
  if (!text) return fail((err.failed_open ? "无法打开用户信息文件: " : "无法读取用户信息文件: ") + text.error());
  if (!is_valid_utf8(*text)) return fail("无法读取用户信息文件: stream did not contain valid UTF-8");
  auto info = user_info_from_text(*text);
  // A damaged identity is replaced in memory; the start-up refresh keeps the file aside and
  // writes the new one.
  const bool unreadable = !info;
  return UserInfoManager(info ? std::move(info).value() : create_new_user_info(clock), std::move(file_path),
                         std::move(text).value(), unreadable, clock);
}

Status UserInfoManager::save_user_info() {
  auto text = dump_json(to_json(user_info_), 2);
  if (!text) return fail("无法序列化用户信息: " + text.error());
  if (*text == file_text_) return ok();
  if (unreadable_content_) {
    // The file that could not be read is kept before the new identity replaces it.
    std::filesystem::path copy = file_path_;
    copy += ".broken-" + format_local(clock_.now(), clock_.zone, "%Y%m%d-%H%M%S");
    if (auto failed = replace_file(copy, file_text_))
      return fail("无法打开用户信息文件: could not keep a copy of the unreadable file: " + failed->text);
    std::cerr << "[警告] user_info.json 无法解析，原文件已另存为: " << copy.string() << std::endl;
    unreadable_content_ = false;
  }
  if (auto failed = replace_file(file_path_, *text))
    return fail((failed->failed_open ? "无法打开用户信息文件: " : "无法写入用户信息文件: ") + failed->text);
  file_text_ = std::move(text).value();
  return ok();
}

Status UserInfoManager::update_system_info(std::string platform, std::string arch) {
  user_info_.platform = std::move(platform);
  user_info_.arch = std::move(arch);
  return save_user_info();
}

}  // namespace lomira
