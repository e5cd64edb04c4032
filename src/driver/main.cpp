// The executable: everything else lives in the library.
#include "driver/driver.h"

int main(int argc, char** argv) { dehamperMain(argc, argv); }
