// The task readers of commands.json and of imported files: any text either fails with a
// message or gives tasks that the file writer writes and the reader reads back unchanged;
// and the list read straight from the text is what the document readers read.
#include "common/strict_json.h"
#include "fuzz_check.h"
#include "task/task.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  const auto input = fuzz::text_of(data, size);
  auto tasks = tasks_from_text(input);
  auto json = parse_json_strict(input);
  auto reference = json ? tasks_from_json(*json) : Result<std::vector<Task>>(fail(json.error()));
  fuzz::check(tasks.ok() == reference.ok(), "both readers take the same texts");
  if (!tasks) {
    fuzz::check(!tasks.error().empty(), "a refusal says why");
    fuzz::check(tasks.error() == reference.error(), "both readers refuse with the same text");
    return 0;
  }
  fuzz::check(*tasks == *reference, "both readers read the same tasks");
  auto text = tasks_to_file_text(*tasks);
  fuzz::check(text.ok(), "tasks that were read can be written");
  auto again = tasks_from_text(*text);
  fuzz::check(again.ok() && *again == *tasks, "written tasks read back the same");
  return 0;
}
