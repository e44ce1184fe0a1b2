#include "driver/driver.h"

int main(int argc, char** argv) { return kestrane::run_translator(argc, argv); }
