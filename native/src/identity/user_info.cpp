/*
 * Keeps the installation's identity record in user_info.json. create either writes a fresh record
 * with a create-only write or reads the file already there, and the manager remembers the file's
 * text as last read or written so that save_user_info skips writes that would change nothing. A
 * file that does not parse gives a fresh record in memory and sets a flag; the first save whose
 * text differs copies the old content aside, then clears the flag. update_system_info changes two
 * fields and saves the same way.
 */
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
#include "platform/target.h"

namespace lomira {
namespace {

// How a failure on user_info.json is told.
constexpr std::string_view kFileName = "用户信息文件";
// The two verb sets differ only in the opening word, so a failure while creating the file is
// reported as a creation rather than an open.
constexpr FileVerbs kVerbs{"无法打开", "无法读取", "无法写入"};
constexpr FileVerbs kCreatingVerbs{"无法创建", "无法读取", "无法写入"};

}  // namespace

// The five fields are written under the same keys user_info_from_text reads back.
Json to_json(const UserInfo& info) {
  Json j = Json::object();
  j["uuid"] = info.uuid;
  j["install_time"] = info.install_time;
  j["version"] = info.version;
  j["platform"] = info.platform;
  j["arch"] = info.arch;
  return j;
}

// The first failure (bad JSON, not a record, a key missing or not text) is returned, so no
// half-filled record escapes.
Result<UserInfo> user_info_from_text(const std::string& text) {
  LOMIRA_TRY(const Json json, parse_json_strict(text));
  LOMIRA_TRY_STATUS(expect_record(json, "struct UserInfo"));
  UserInfo info;
  LOMIRA_TRY_STATUS(read_required_texts(json, {{"uuid", &info.uuid},
                                               {"install_time", &info.install_time},
                                               {"version", &info.version},
                                               {"platform", &info.platform},
                                               {"arch", &info.arch}}));
  return info;
}

UserInfo create_new_user_info(const Clock& clock) {
  uuid_t raw;
  uuid_generate_random(raw);
  // uuid_unparse_lower writes 36 characters and a terminating NUL, hence 37 bytes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return UserInfo{text, local_time_text(clock), build::version, platform::target_os(), platform::target_arch()};
}

Result<UserInfoManager> UserInfoManager::create(const std::filesystem::path& data_dir, const Clock& clock) {
  auto file_path = data_dir / "user_info.json";

  struct stat st;
  // Only a missing entry takes the creation path. Any other lstat failure, or an existing entry (a
  // dangling link too, since lstat does not follow it), falls through to the read, which reports a
  // real error.
  if (::lstat(file_path.c_str(), &st) != 0 && errno == ENOENT) {
    UserInfo fresh = create_new_user_info(clock);
    auto text = dump_json(to_json(fresh), 2);
    if (!text) return fail("无法序列化用户信息: " + text.error());
    // Of processes starting together on a fresh installation, the first to create the file
    // sets the identity; the others read it below.
    auto written = replace_file(file_path, *text, Replace::only_new);
    // The manager starts with the text just written, so its first save is skipped unless the
    // record changed since.
    if (written) return UserInfoManager(std::move(fresh), std::move(file_path), std::move(text).value(), false, clock);
    // Only EEXIST reported past the open step lets the code go on and read the file another
    // process created. Every other failure is reported with the creating verbs.
    if (written.failure().step == FileStep::open || written.failure().cause.errnum != EEXIST)
      return file_error(kFileName, written.failure(), kCreatingVerbs);
  }

  auto text = read_text_file(file_path);
  if (!text) return file_error(kFileName, text.failure(), kVerbs);
  auto info = user_info_from_text(*text);
  // A damaged identity is replaced in memory; the start-up refresh keeps the file aside and
  // writes the new one.
  const bool unreadable = !info;
  // file_text_ keeps the damaged text even when parsing fails, so save_user_info can copy it
  // aside.
  return UserInfoManager(info ? std::move(info).value() : create_new_user_info(clock), std::move(file_path),
                         std::move(text).value(), unreadable, clock);
}

Status UserInfoManager::save_user_info() {
  auto text = dump_json(to_json(user_info_), 2);
  if (!text) return fail("无法序列化用户信息: " + text.error());
  // An unchanged record leaves the file untouched, so repeated saves cost no disk write.
  if (*text == file_text_) return ok();
  if (unreadable_content_) {
    // The file that could not be read is kept before the new identity replaces it.
    std::filesystem::path copy = file_path_;
    // The suffix is the local time written as year, month and day digits, a dash, then hour,
    // minute and second digits.
    copy += ".broken-" + format_local(clock_.now(), clock_.zone, "%Y%m%d-%H%M%S");
    if (auto copied = replace_file(copy, file_text_); !copied)
      return fail("无法打开用户信息文件: could not keep a copy of the unreadable file: " + copied.failure().cause.text);
    std::cerr << "[警告] user_info.json 无法解析，原文件已另存为: " << copy.string() << std::endl;
    // The flag is cleared only after the copy is written, so a failed copy leaves it set and the
    // next save tries again.
    unreadable_content_ = false;
  }
  if (auto written = replace_file(file_path_, *text); !written) return file_error(kFileName, written.failure(), kVerbs);
  // file_text_ changes only after a successful write, so after a failed write the next save
  // compares against the old text and writes again.
  file_text_ = std::move(text).value();
  return ok();
}

Status UserInfoManager::update_system_info(std::string platform, std::string arch) {
  user_info_.platform = std::move(platform);
  user_info_.arch = std::move(arch);
  return save_user_info();
}

}  // namespace lomira
