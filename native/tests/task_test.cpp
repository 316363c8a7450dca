#include <gtest/gtest.h>

#include "common/strict_json.h"
#include "task/task.h"

namespace lomira {
namespace {

// A task with only the required keys; `patch` is spliced in after "user".
std::string task_text(const std::string& patch = "", const std::string& schedule = R"({"type":"daily","time":"08:00"})") {
  return R"({"id":"m","name":"n","command":"c","category":"k","schedule":)" + schedule +
         R"(,"status":"停止","last_run_time":"","user":"u")" + patch + "}";
}

Result<Task> read_task(const std::string& text) {
  auto json = parse_json_strict(text);
  if (!json) return fail(json.error());
  return task_from_json(*json);
}

TEST(TaskReader, RequiredKeysOnlyGiveDefaultsAndWriteBackElevenKeys) {
  auto task = read_task(task_text());
  ASSERT_TRUE(task) << task.error();
  EXPECT_FALSE(task->terminal_mode);
  EXPECT_FALSE(task->is_running);
  EXPECT_FALSE(task->windows_use_powershell);
  EXPECT_FALSE(task->next_run_time);
  EXPECT_FALSE(task->terminate_command);
  EXPECT_EQ(task->schedule, (Schedule{"daily", "08:00"}));
  Json back = to_json(*task);
  EXPECT_EQ(back.size(), 11u);
  EXPECT_EQ(back["schedule"].size(), 2u);
}

TEST(TaskReader, NullOptionalIsAbsentAndUnknownKeysAreIgnored) {
  auto task = read_task(task_text(R"(,"terminate_command":null,"next_run_time":null,"lastRunTime":"x","nextRunTime":1)",
                                  R"({"type":"daily","time":"08:00","days":null,"count":null,"extra":[1]})"));
  ASSERT_TRUE(task) << task.error();
  EXPECT_FALSE(task->terminate_command);
  EXPECT_FALSE(task->next_run_time);
  EXPECT_FALSE(task->schedule.days);
  EXPECT_EQ(dump_json(to_json(*task), -1).value().find("astRunTime"), std::string::npos);
}

TEST(TaskReader, CountsTakeNonNegativeIntegersUpTo32Bits) {
  auto task = read_task(task_text("", R"({"type":"N天","time":"","days":4294967295,"remaining_count":0,"count":-0})"));
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(task->schedule.days, 4294967295u);
  EXPECT_EQ(task->schedule.count, 0u);
  EXPECT_EQ(task->schedule.remaining_count, 0u);  // zero is a value, not "absent"
  EXPECT_EQ(to_json(*task)["schedule"]["remaining_count"], 0);
}

TEST(TaskReader, CountsBuiltInMemoryFromSignedIntegersAreReadByValue) {
  EXPECT_EQ(read_count(Json(3)).value(), 3u);
  EXPECT_EQ(read_count(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_count(Json(std::int64_t{1} << 32)).error(), "invalid value: integer `4294967296`, expected u32");
}

struct BadInput {
  std::string text;
  std::string error;  // expected error, or its beginning when it ends with "…"
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.text; }

class TaskReaderRejects : public testing::TestWithParam<BadInput> {};

TEST_P(TaskReaderRejects, WithTheProblemNamed) {
  auto task = read_task(GetParam().text);
  ASSERT_FALSE(task);
  std::string expected = GetParam().error;
  if (expected.ends_with("…")) {
    expected.resize(expected.size() - std::string("…").size());
    EXPECT_TRUE(task.error().starts_with(expected)) << task.error();
  } else {
    EXPECT_EQ(task.error(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskReaderRejects,
    testing::Values(
        BadInput{R"({"id":"m","name":"n","command":"c","category":"k","schedule":{"type":"daily","time":"08:00"},"status":"s","last_run_time":""})",
                 "missing field `user`"},
        BadInput{task_text("", R"({"type":"daily"})"), "missing field `time`"},
        BadInput{task_text(R"(,"id":"again")"), "duplicate field `id`"},
        BadInput{task_text("", R"({"type":"daily","time":"1","days":1,"days":2})"), "duplicate field `days`"},
        BadInput{R"({"id":"m","name":"n","command":"c","category":"k","schedule":{"type":"daily","time":"08:00"},"status":"s","last_run_time":null,"user":"u"})",
                 "invalid type: null, expected a string"},
        BadInput{task_text(R"(,"terminal_mode":"yes")"), R"(invalid type: string "yes", expected a boolean)"},
        BadInput{task_text("", R"({"type":"daily","time":"08:00","days":-1})"), "invalid value: integer `-1`, expected u32"},
        BadInput{task_text("", R"({"type":"daily","time":"08:00","days":1.5})"), "invalid type: floating point `1.5`, expected u32"},
        BadInput{task_text("", R"({"type":"daily","time":"08:00","days":1e2})"), "invalid type: floating point …"},
        BadInput{task_text("", R"({"type":"daily","time":"08:00","days":2.0})"), "invalid type: floating point …"},
        BadInput{task_text("", R"({"type":"daily","time":"08:00","count":4294967296})"),
                 "invalid value: integer `4294967296`, expected u32"},
        BadInput{task_text("", R"({"type":"daily","time":"08:00","days":"3"})"), R"(invalid type: string "3", expected u32)"},
        BadInput{task_text("", "[]"), "invalid type: sequence, expected struct Schedule"},
        BadInput{"[]", "invalid type: sequence, expected struct Task"},
        BadInput{task_text().substr(0, 40), "[json.exception.parse_error.101] …"},
        BadInput{task_text() + " x", "[json.exception.parse_error.101] …"}));

TEST(TaskListReader, OneBadTaskOrANonArrayFailsTheWholeList) {
  EXPECT_TRUE(tasks_from_text(" [" + task_text() + "] \n"));
  EXPECT_EQ(tasks_from_text("[" + task_text() + ",{}]").error(), "missing field `id`");
  EXPECT_EQ(tasks_from_text("{}").error(), "invalid type: map, expected a sequence");
  EXPECT_FALSE(tasks_from_text(""));
}

// Every field set, with every kind of character the writer treats specially.
Task full_task() {
  Task t;
  t.id = "t1";
  t.name = "备份/日志";
  t.command = "echo \"hi\"\\\n\b\f\r\t\x01\x1f\x7f";
  t.category = "默认";
  t.schedule = {"N天", "09:30", 3, 2, 1, 5, 4, 0};
  t.status = "运行";
  t.last_run_time = "2025-03-01 09:05:07";
  t.next_run_time = "2025-03-04T09:30:00+0800";
  t.user = "me";
  t.terminate_command = "pkill x";
  t.terminal_mode = true;
  t.windows_use_powershell = true;
  return t;
}

Task minimal_task() { return read_task(task_text()).value(); }

TEST(TaskWriter, CompactLayoutIsByteExact) {
  EXPECT_EQ(dump_json(to_json(full_task()), -1).value(),
            R"({"id":"t1","name":"备份/日志","command":"echo \"hi\"\\\n\b\f\r\t\u0001\u001f)"
            "\x7f"
            R"(","category":"默认","schedule":{"type":"N天","time":"09:30","days":3,"weekly_day":2,"hours":1,)"
            R"("minutes":5,"count":4,"remaining_count":0},"status":"运行","last_run_time":"2025-03-01 09:05:07",)"
            R"("next_run_time":"2025-03-04T09:30:00+0800","user":"me","terminate_command":"pkill x",)"
            R"("terminal_mode":true,"is_running":false,"windows_use_powershell":true})");
}

TEST(TaskWriter, FileLayoutIsByteExact) {
  EXPECT_EQ(tasks_to_file_text({}).value(), "[]");
  EXPECT_EQ(tasks_to_file_text({full_task(), minimal_task()}).value(),
            R"([
  {
    "id": "t1",
    "name": "备份/日志",
    "command": "echo \"hi\"\\\n\b\f\r\t\u0001\u001f)"
            "\x7f"
            R"(",
    "category": "默认",
    "schedule": {
      "type": "N天",
      "time": "09:30",
      "days": 3,
      "weekly_day": 2,
      "hours": 1,
      "minutes": 5,
      "count": 4,
      "remaining_count": 0
    },
    "status": "运行",
    "last_run_time": "2025-03-01 09:05:07",
    "next_run_time": "2025-03-04T09:30:00+0800",
    "user": "me",
    "terminate_command": "pkill x",
    "terminal_mode": true,
    "is_running": false,
    "windows_use_powershell": true
  },
  {
    "id": "m",
    "name": "n",
    "command": "c",
    "category": "k",
    "schedule": {
      "type": "daily",
      "time": "08:00"
    },
    "status": "停止",
    "last_run_time": "",
    "user": "u",
    "terminal_mode": false,
    "is_running": false,
    "windows_use_powershell": false
  }
])");
}

TEST(TaskWriter, WhatIsWrittenReadsBackUnchanged) {
  Task t = full_task();
  t.name = "引号\" 反斜杠\\ 换行\n 中文";
  auto back = tasks_from_text(tasks_to_file_text({t, minimal_task()}).value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<Task>{t, minimal_task()}));
}

TEST(TaskWriter, FileTextIsTheIndentedDocument) {
  Task t = full_task();
  t.name.clear();
  for (int c = 1; c < 0x80; ++c) t.name += static_cast<char>(c);
  t.command = "αβγ 中文 😀 \\u0041";
  t.category = std::string(17, 'a') + "\n" + std::string(8, 'b') + "\\";
  t.user = "12345678\x1f";
  t.schedule = {"", ""};
  EXPECT_EQ(tasks_to_file_text({t, minimal_task(), t}).value(), dump_json(to_json(std::vector<Task>{t, minimal_task(), t}), 2).value());
}

TEST(TaskWriter, TextThatIsNotUtf8IsASerialisationError) {
  Task t = minimal_task();
  t.name = "\xff";
  EXPECT_FALSE(tasks_to_file_text({t}));
}

}  // namespace
}  // namespace lomira
