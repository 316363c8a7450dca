/*
 * Checks how tasks are read and written: task_from_json and tasks_from_json over strictly parsed
 * JSON, tasks_from_text reading the list straight from text, and the writers to_json,
 * tasks_to_file_text and tasks_to_compact_text. The reader tests pin required keys, null versus
 * absent, unsigned 32-bit counts, duplicate keys and the exact error text. A large table and a
 * sweep of single-byte edits require the direct text reader to match the document path on every
 * input. The writer tests pin key order, which keys are written and when, byte-exact layouts and
 * round trips through both readers.
 */
#include <gtest/gtest.h>

#include "common/strict_json.h"
#include "task/task.h"

namespace lomira {
namespace {

// A task with only the required keys; `patch` is spliced in after "user".
std::string task_text(const std::string& patch = "", const std::string& schedule = R"({"type":"daily","time":"08:00"})") {
  // The schedule is spliced in raw, so callers can pass non-objects, null or invalid schedules.
  return R"({"id":"m","name":"n","command":"c","category":"k","schedule":)" + schedule +
         R"(,"status":"停止","last_run_time":"","user":"u")" + patch + "}";
}

// A parse error is returned unchanged, so some expected errors are the JSON library's own
// messages.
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
  // Eleven keys: the eight required ones plus terminal_mode, is_running and
  // windows_use_powershell, which are always written; unset optional strings are left out.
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
  // The search would match a lastRunTime key in the output, showing the unknown key was not kept.
  EXPECT_EQ(dump_json(to_json(*task), -1).value().find("astRunTime"), std::string::npos);
}

TEST(TaskReader, CountsTakeNonNegativeIntegersUpTo32Bits) {
  // 4294967295 is the largest u32, and "-0" reads as zero; an unfamiliar type string and an empty
  // time are accepted.
  auto task = read_task(task_text("", R"({"type":"N天","time":"","days":4294967295,"remaining_count":0,"count":-0})"));
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(task->schedule.days, 4294967295u);
  EXPECT_EQ(task->schedule.count, 0u);
  EXPECT_EQ(task->schedule.remaining_count, 0u);  // zero is a value, not "absent"
  EXPECT_EQ(to_json(*task)["schedule"]["remaining_count"], 0);
}

TEST(TaskReader, CountsBuiltInMemoryFromSignedIntegersAreReadByValue) {
  // Counts from Json built in memory are range-checked by value: -1 is below zero, and 1<<32 =
  // 4294967296 is one past the largest u32.
  EXPECT_EQ(read_count(Json(3)).value(), 3u);
  EXPECT_EQ(read_count(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_count(Json(std::int64_t{1} << 32)).error(), "invalid value: integer `4294967296`, expected u32");
}

struct BadInput {
  std::string text;
  std::string error;  // expected error, or its beginning when it ends with "…"
};

// gtest prints a parameter with this, so failures show the offending input text.
void PrintTo(const BadInput& b, std::ostream* os) { *os << b.text; }

class TaskReaderRejects : public testing::TestWithParam<BadInput> {};

TEST_P(TaskReaderRejects, WithTheProblemNamed) {
  auto task = read_task(GetParam().text);
  ASSERT_FALSE(task);
  std::string expected = GetParam().error;
  // "…" is three bytes in UTF-8, so its byte length is removed, not one character.
  if (expected.ends_with("…")) {
    expected.resize(expected.size() - std::string("…").size());
    EXPECT_TRUE(task.error().starts_with(expected)) << task.error();
  } else {
    EXPECT_EQ(task.error(), expected);
  }
}

// Floats are refused even when integral (2.0, 1e2); parse errors are matched only by prefix, for
// text cut at 40 characters and for trailing junk.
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
        BadInput{task_text(R"(,"env":["A=1"])"), "invalid type: sequence, expected a map"},
        BadInput{task_text(R"(,"env":{"A":1})"), "invalid type: integer `1`, expected a string"},
        BadInput{task_text(R"(,"env":{"A":"1","A":"2"})"), "duplicate field `A`"},
        BadInput{task_text(R"(,"retries":{"count":2})"), "missing field `delay_sec`"},
        BadInput{task_text(R"(,"retries":3)"), "invalid type: integer `3`, expected struct Retries"},
        BadInput{task_text(R"(,"timeout_sec":-5)"), "invalid value: integer `-5`, expected u32"},
        BadInput{"[]", "invalid type: sequence, expected struct Task"},
        BadInput{task_text().substr(0, 40), "[json.exception.parse_error.101] …"},
        BadInput{task_text() + " x", "[json.exception.parse_error.101] …"}));

TEST(TaskListReader, OneBadTaskOrANonArrayFailsTheWholeList) {
  // Surrounding whitespace is accepted; one bad element, a non-array, or empty text fails the
  // whole list.
  EXPECT_TRUE(tasks_from_text(" [" + task_text() + "] \n"));
  EXPECT_EQ(tasks_from_text("[" + task_text() + ",{}]").error(), "missing field `id`");
  EXPECT_EQ(tasks_from_text("{}").error(), "invalid type: map, expected a sequence");
  EXPECT_FALSE(tasks_from_text(""));
}

// The list is read straight from its text; the document readers are the reference it must
// agree with on every text: the same tasks, or the same refusal.
Result<std::vector<Task>> read_through_document(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return fail(json.error());
  return tasks_from_json(*json);
}

void expect_same_reading(std::string_view text) {
  auto direct = tasks_from_text(text);
  auto reference = read_through_document(text);
  // On a mismatch, prints whichever of the two readers produced an error.
  ASSERT_EQ(direct.ok(), reference.ok()) << text << "\n" << (direct ? reference.error() : direct.error());
  // Agreement means equal task lists, or the exact same error text.
  if (direct) EXPECT_EQ(*direct, *reference) << text;
  else EXPECT_EQ(direct.error(), reference.error()) << text;
}

TEST(TaskListReader, ReadsEveryTextAsTheDocumentReadersDo) {
  const std::string task = task_text();
  const std::string schedule_start = R"({"type":"daily","time":"08:00")";
  // The inputs mix accepted and refused texts; the test requires only that both readers agree on
  // each one.
  for (const std::string& text : std::vector<std::string>{
           "[]", " \t\r\n[ \n] \n", "[" + task + "," + task + "]",
           // escapes, decoded the same way, in values and in keys (which then name the field)
           "[" + task_text(R"(,"terminate_command":"\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00\u0000")") + "]",
           "[" + task_text(R"(,"\u0069d":"x")") + "]",  // "id" a second time
           R"([{"\u0069d":"m","name":"n","command":"c","category":"k","schedule":{"type":"daily","time":"08:00"},"status":"s","last_run_time":"","user":"u"}])",
           "[" + task_text(R"(,"x":"\ud800")") + "]", "[" + task_text(R"(,"x":"\udc00")") + "]",
           "[" + task_text(R"(,"x":"\ud800\u0041")") + "]", "[" + task_text(R"(,"x":"\u12")") + "]",
           "[" + task_text(R"(,"x":"\x")") + "]", "[" + task_text(R"(,"x":"\uD83D\uDE00")") + "]",
           // raw bytes: UTF-8 of every length, and what is not UTF-8 or must be escaped
           "[" + task_text(",\"x\":\"é中😀\x7f\"") + "]", "[" + task_text(",\"x\":\"\xff\"") + "]",
           "[" + task_text(",\"x\":\"\xed\xa0\x80\"") + "]", "[" + task_text(",\"x\":\"\xc0\xaf\"") + "]",
           "[" + task_text(",\"x\":\"a\tb\"") + "]", "[" + task_text(",\"x\":\"\x1f\"") + "]",
           std::string("[") + task_text(",\"x\":\"a") + '\0' + "\"}]", std::string("[]") + '\0',
           "\xef\xbb\xbf[]",  // a byte-order mark
           // optional fields null or absent, required ones null
           "[" + task_text(R"(,"next_run_time":null,"terminate_command":null,"terminal_mode":null,"is_running":true)",
                           schedule_start + R"(,"days":null,"count":0,"remaining_count":4294967295})") + "]",
           R"([{"id":null,"name":"n","command":"c","category":"k","schedule":{"type":"daily","time":"08:00"},"status":"s","last_run_time":"","user":"u"}])",
           "[" + task_text("", "null") + "]", "[" + task_text(R"(,"terminal_mode":0)") + "]",
           // counts: only integers of 32 bits without sign ("-0" is zero)
           "[" + task_text("", schedule_start + R"(,"days":-0})") + "]", "[" + task_text("", schedule_start + R"(,"days":-1})") + "]",
           "[" + task_text("", schedule_start + R"(,"days":01})") + "]", "[" + task_text("", schedule_start + R"(,"days":1.0})") + "]",
           "[" + task_text("", schedule_start + R"(,"days":1e0})") + "]", "[" + task_text("", schedule_start + R"(,"days":4294967296})") + "]",
           "[" + task_text("", schedule_start + R"(,"days":99999999999999999999})") + "]",
           "[" + task_text("", schedule_start + R"(,"days":-})") + "]",
           // unknown keys: any value, but still no key twice, at any depth
           "[" + task_text(R"(,"extra":{"a":[1,-2,true,false,null,"s",{}],"b":{"c":[]}},"more":-0)") + "]",
           "[" + task_text(R"(,"extra":1.5e300,"big":123456789012345678901234567890)") + "]",
           "[" + task_text(R"(,"extra":1e999)") + "]",
           "[" + task_text(R"(,"extra":1,"extra":2)") + "]", "[" + task_text(R"(,"extra":{"a":1,"a":2})") + "]",
           "[" + task_text(R"(,"extra":[{"a":1,"b":{"a":1}}])") + "]", "[" + task_text(R"(,"extra":[1,])") + "]",
           "[" + task_text(R"(,"extra":)" + std::string(100, '[') + std::string(100, ']')) + "]",
           "[" + task_text(R"(,"extra":tru)") + "]", "[" + task_text(R"(,"extra":nul)") + "]",
           // run options: an object of strings, a nested record, each optional
           "[" + task_text(R"(,"timeout_sec":30,"cwd":"/tmp","env":{"A":"x y","\u0042":"=\"q\""},"retries":{"count":2,"delay_sec":5})") + "]",
           "[" + task_text(R"(,"timeout_sec":null,"cwd":null,"env":null,"retries":null)") + "]",
           "[" + task_text(R"(,"env":{})") + "]", "[" + task_text(R"(,"env":{"A":"1","A":"2"})") + "]",
           "[" + task_text(R"(,"env":{"A":"1","\u0041":"2"})") + "]", "[" + task_text(R"(,"env":{"A":1})") + "]",
           "[" + task_text(R"(,"env":{"A":null})") + "]", "[" + task_text(R"(,"env":["A"])") + "]",
           "[" + task_text(R"(,"env":{"A":"1",})") + "]", "[" + task_text(R"(,"env":{"A"})") + "]",
           "[" + task_text(R"(,"retries":{"count":2})") + "]", "[" + task_text(R"(,"retries":{"delay_sec":1,"count":0,"x":1})") + "]",
           "[" + task_text(R"(,"retries":{"count":1,"delay_sec":1,"count":2})") + "]", "[" + task_text(R"(,"retries":[])") + "]",
           // structure
           "[" + task + ",]", "[" + task + "] x", "[" + task + "][]", "[" + task, "{}", "[1]", "[[]]", "", " ",
           "[" + task_text(",") + "]", "[" + task.substr(0, task.size() - 1) + ",}]",
       })
    expect_same_reading(text);
}

// Every field set, with every kind of character the writer treats specially.
Task full_task() {
  // Every field is set, including run-state flags, so the writers' full key order can be checked.
  Task t;
  t.id = "t1";
  t.name = "备份/日志";
  t.command = "echo \"hi\"\\\n\b\f\r\t\x01\x1f\x7f";
  t.category = "默认";
  // The writer's order maps these to days=3, weekly_day=2, hours=1, minutes=5, count=4 and
  // remaining_count=0.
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

// Reads the required-keys text; value() assumes that text always parses.
Task minimal_task() { return read_task(task_text()).value(); }

TEST(TaskListReader, ReadsEveryDamagedFileAsTheDocumentReadersDo) {
  Task t = full_task();
  t.name = "中文 \"引号\" \\ 😀";
  // The name adds quotes, a backslash and a four-byte character to the compact layout.
  const std::string compact = dump_json(to_json(std::vector<Task>{t, minimal_task()}), -1).value();
  const std::string file = tasks_to_file_text({minimal_task()}).value();
  for (const std::string& text : {compact, file}) {
    expect_same_reading(text);
    // Each byte is deleted once and replaced by each of 11 characters, so a text of length L gives
    // 12L+1 comparisons, in both layouts.
    for (std::size_t i = 0; i < text.size(); ++i) {
      expect_same_reading(text.substr(0, i) + text.substr(i + 1));
      for (char c : {'"', '\\', ',', '{', ']', '0', '-', ' ', '\n', '\x80', '\0'}) {
        std::string changed = text;
        changed[i] = c;
        expect_same_reading(changed);
      }
    }
  }
}

// Optional keys are written only when set, in the fixed order shown here.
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
  // An empty list is written as "[]" with no newline.
  EXPECT_EQ(tasks_to_file_text({}).value(), "[]");
  // Two-space indentation; the minimal task leaves out unset optional keys but keeps all three
  // booleans.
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
  // The name adds a quote, a backslash and a newline, which must survive the round trip.
  t.name = "引号\" 反斜杠\\ 换行\n 中文";
  auto back = tasks_from_text(tasks_to_file_text({t, minimal_task()}).value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<Task>{t, minimal_task()}));
}

// The optional keys newer versions add are written only when set, and read back by both readers.
TEST(TaskWriter, CatchUpAndNotifyAreWrittenOnlyWhenSet) {
  Task t = minimal_task();
  // Neither key appears while unset.
  EXPECT_EQ(tasks_to_compact_text({t}).value().find("catch_up"), std::string::npos);
  EXPECT_EQ(tasks_to_compact_text({t}).value().find("notify"), std::string::npos);
  t.schedule.catch_up = true;
  t.notify = "always";
  const std::string text = tasks_to_file_text({t}).value();
  EXPECT_NE(text.find(R"("catch_up": true)"), std::string::npos);
  EXPECT_NE(text.find(R"("notify": "always")"), std::string::npos);
  // Both the direct reader and the document reader give back the same task.
  EXPECT_EQ(tasks_from_text(text).value(), std::vector<Task>{t});
  EXPECT_EQ(tasks_from_json(Json::parse(text)).value(), std::vector<Task>{t});
}

// How a script runs: a time limit, a folder, an environment and retries, each written only
// when set, in the order given, and read back by both readers; a name that is no shell name
// is still written as JSON text (the store refuses it, not the file).
TEST(TaskWriter, RunOptionsAreWrittenOnlyWhenSet) {
  Task t = minimal_task();
  for (const char* key : {"timeout_sec", "cwd", "env", "retries"})
    EXPECT_EQ(tasks_to_compact_text({t}).value().find(key), std::string::npos) << key;
  t.timeout_sec = 30;
  t.cwd = "/srv/备份 dir";
  // env keys are written in insertion order (Z, A, EQ), not sorted, and a name containing a quote
  // is still escaped as JSON text.
  t.env = TaskEnv{{"Z", "with spaces"}, {"A", "\"quoted\" 'too'"}, {"EQ", "a=b=c"}, {"bad\"name", ""}};
  t.retries = Retries{3, 60};
  const std::string text = tasks_to_file_text({t}).value();
  EXPECT_NE(text.find(R"("timeout_sec": 30,
    "cwd": "/srv/备份 dir",
    "env": {
      "Z": "with spaces",
      "A": "\"quoted\" 'too'",
      "EQ": "a=b=c",
      "bad\"name": ""
    },
    "retries": {
      "count": 3,
      "delay_sec": 60
    })"),
            std::string::npos)
      << text;
  EXPECT_EQ(tasks_from_text(text).value(), std::vector<Task>{t});
  EXPECT_EQ(tasks_from_json(Json::parse(text)).value(), std::vector<Task>{t});
  // The file text equals the document dumped with indent 2.
  EXPECT_EQ(text, dump_json(to_json(std::vector<Task>{t}), 2).value());
}

TEST(TaskWriter, FileTextIsTheIndentedDocument) {
  Task t = full_task();
  t.name.clear();
  // Every ASCII byte from 1 to 127 goes into the name, so each one's escaping is compared.
  for (int c = 1; c < 0x80; ++c) t.name += static_cast<char>(c);
  // A literal backslash-u sequence must stay text, not be read as an escape.
  t.command = "αβγ 中文 😀 \\u0041";
  t.category = std::string(17, 'a') + "\n" + std::string(8, 'b') + "\\";
  t.user = "12345678\x1f";
  // Only type and time are set, so the schedule is written with just those two keys.
  t.schedule = {"", ""};
  EXPECT_EQ(tasks_to_file_text({t, minimal_task(), t}).value(), dump_json(to_json(std::vector<Task>{t, minimal_task(), t}), 2).value());
}

TEST(TaskWriter, CompactListIsTheCompactDocument) {
  Task t = full_task();
  t.name.clear();
  for (int c = 1; c < 0x80; ++c) t.name += static_cast<char>(c);
  t.command = "αβγ 中文 😀 \\u0041";
  Task bare = minimal_task();
  bare.schedule = {"", ""};
  // Covers an empty list, one task, and four tasks with repeats.
  for (const std::vector<Task>& tasks : {std::vector<Task>{}, {t}, {t, minimal_task(), bare, t}})
    EXPECT_EQ(tasks_to_compact_text(tasks).value(), dump_json(to_json(tasks), -1).value());
}

TEST(TaskWriter, TextThatIsNotUtf8IsASerialisationError) {
  Task t = minimal_task();
  // A lone 0xff byte is not UTF-8, so writing the file fails instead of producing text.
  t.name = "\xff";
  EXPECT_FALSE(tasks_to_file_text({t}));
}

}  // namespace
}  // namespace lomira
