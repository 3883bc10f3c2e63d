#include "host/app.h"

int main(int argc, char** argv) { return mobris::runHost(argc, argv); }
