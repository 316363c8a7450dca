// The task readers of commands.json and of imported files: any text either fails with a
// message or gives tasks that the file writer writes and the reader reads back unchanged.
#include "fuzz_check.h"
#include "task/task.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lomira;
  auto tasks = tasks_from_text(fuzz::text_of(data, size));
  if (!fuzz::accepted(tasks)) return 0;
  auto text = tasks_to_file_text(*tasks);
  fuzz::check(text.ok(), "tasks that were read can be written");
  auto again = tasks_from_text(*text);
  fuzz::check(again.ok() && *again == *tasks, "written tasks read back the same");
  return 0;
}
