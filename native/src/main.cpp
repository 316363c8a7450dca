#include "desktop/run.h"

int main() {
  lomira::run();
  return 0;
}
