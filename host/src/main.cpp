/*
 * Prepares signals and descriptors before run, which ends the process itself.
 */
#include "host/app.h"

int main(int argc, char** argv) {
  host::prepare_process();
  host::run(argc, argv);
}
