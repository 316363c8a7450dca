#include "app/run.h"

int main() {
  lomira::run();
  return 0;
}
